/*
 * Parses declaration lists into SpecifiedStyle records and packs such records into compact blocks
 * that share their memory. apply_declaration_text sends each declaration through
 * parse_property_value_text, which replaces viewport units by points before dispatch_property
 * writes the style. DeclarationBlock then stores just the groups that differ from their unset
 * value in one reference-counted allocation, and unpack builds a full record from it. Packing,
 * destroying, comparing and unpacking all expand QW_SPECIFIED_GROUPS, so they visit the groups in
 * the same order; the offset table depends on that.
 */
#include "style/specified_style.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstddef>
#include <memory>
#include <new>

#include "css_syntax/css_scan.h"
#include "css_syntax/value_tokens.h"
#include "style/property_border.h"
#include "style/property_dispatch.h"

namespace quirewell::style {

using css_syntax::ascii_lower;
using css_syntax::trim_unicode;

// Compares each group, as a base subobject of the style, with its unset constant and stops at the
// first difference. A group absent from QW_SPECIFIED_GROUPS would go unnoticed here and would not
// be packed either.
bool SpecifiedStyle::is_empty() const {
#define QW_SPECIFIED_UNSET(Type, accessor) \
    if (!(static_cast<const Type&>(*this) == kUnsetSpecifiedGroup<Type>)) return false;
    QW_SPECIFIED_GROUPS(QW_SPECIFIED_UNSET)
#undef QW_SPECIFIED_UNSET
    return true;
}

namespace {

// One alignment for the allocation, the header and each group. The static_asserts in the
// constructor check that no stored type needs more, and release must pass the same value to
// operator delete.
constexpr std::size_t kPackedAlign = alignof(std::max_align_t);

// Rounds n up to a multiple of a, which must not be zero: with a = 16, 20 becomes 32 and 32 stays
// 32.
constexpr std::size_t align_up(std::size_t n, std::size_t a) { return (n + a - 1) / a * a; }

template <typename Type>
bool group_is_set(const SpecifiedStyle& style) {
    return !(static_cast<const Type&>(style) == kUnsetSpecifiedGroup<Type>);
}

}  // namespace

// Keeps only the declarations and reverts; the other border fields are rebuilt by replaying them
// in restore_stored_form.
StoredBorders to_stored_form(const SpecifiedBorders& borders) {
    return StoredBorders{borders.border_declarations, borders.border_reverts};
}

void restore_stored_form(const StoredBorders& stored, SpecifiedStyle& out) {
    // The replay sets revert-layer flags as the declarations did; the record keeps the flags it had.
    const SpecifiedRevertFlags flags = out;
    // The replay has to start from unset borders, or values already in the record would mix with
    // the replayed ones.
    static_cast<SpecifiedBorders&>(out) = SpecifiedBorders{};
    replay_border_declarations(stored.border_declarations, stored.border_reverts, out);
    static_cast<SpecifiedRevertFlags&>(out) = flags;
}

// Works in three passes over the groups: find which are set, add up their sizes, then copy them.
// The mask has one bit per group, so SpecifiedGroup values must stay below 64.
DeclarationBlock::DeclarationBlock(const SpecifiedStyle& style) {
    static_assert(alignof(Packed) <= kPackedAlign);
    std::uint64_t mask = 0;
    unsigned count = 0;
#define QW_SPECIFIED_MASK(Type, accessor)                               \
    static_assert(alignof(StoredForm<Type>) <= kPackedAlign);           \
    if (group_is_set<Type>(style)) {                                    \
        mask |= std::uint64_t(1) << unsigned(SpecifiedGroup::accessor); \
        ++count;                                                        \
    }
    QW_SPECIFIED_GROUPS(QW_SPECIFIED_MASK)
#undef QW_SPECIFIED_MASK
    if (count == 0) return;
    // The offsets, one per present group, follow the Packed header directly, and the first group
    // starts at the next aligned position. If Packed took 16 bytes and three groups were set, 16 +
    // 12 = 28 would round up to 32 for an alignment of 16. Stored sizes of 40, 8 and 24 would then
    // give offsets 32, 80 and 96 and a total of 128.
    const std::size_t header = align_up(sizeof(Packed) + sizeof(std::uint32_t) * count, kPackedAlign);
    std::size_t size = header;
#define QW_SPECIFIED_SIZE(Type, accessor) \
    if (mask >> unsigned(SpecifiedGroup::accessor) & 1) size += align_up(sizeof(StoredForm<Type>), kPackedAlign);
    QW_SPECIFIED_GROUPS(QW_SPECIFIED_SIZE)
#undef QW_SPECIFIED_SIZE
    std::byte* bytes = static_cast<std::byte*>(::operator new(size, std::align_val_t(kPackedAlign)));
    Packed* packed = new (bytes) Packed;
    packed->mask = mask;
    packed->size = std::uint32_t(size);
    std::uint32_t* offsets = reinterpret_cast<std::uint32_t*>(packed + 1);
    // Groups are copied in group order; a copy that throws (an allocation) destroys the ones already made.
    std::size_t at = header;
    // Raised only after a group's constructor has returned, so a group whose copy throws is not
    // counted and will not be destroyed.
    unsigned made = 0;
    try {
#define QW_SPECIFIED_COPY(Type, accessor)                                                   \
    if (mask >> unsigned(SpecifiedGroup::accessor) & 1) {                                   \
        new (bytes + at) StoredForm<Type>(to_stored_form(static_cast<const Type&>(style))); \
        offsets[made++] = std::uint32_t(at);                                                \
        at += align_up(sizeof(StoredForm<Type>), kPackedAlign);                             \
    }
        QW_SPECIFIED_GROUPS(QW_SPECIFIED_COPY)
#undef QW_SPECIFIED_COPY
    } catch (...) {
        // Only the first `made` present groups exist: clear the bits of the rest before releasing.
        std::uint64_t kept = 0;
        unsigned seen = 0;
        // Keeps the lowest set bits, which are the finished groups only if the macro list runs in
        // ascending bit order. With mask 10110 in binary and two groups made, kept becomes 00110.
        for (unsigned bit = 0; bit < 64 && seen < made; ++bit) {
            if (mask >> bit & 1) {
                kept |= std::uint64_t(1) << bit;
                ++seen;
            }
        }
        packed->mask = kept;
        // The destructor does not run for an object whose constructor throws, so the block is
        // attached and released by hand before the exception goes on.
        packed_ = packed;
        release();
        throw;
    }
    packed_ = packed;
}

DeclarationBlock::DeclarationBlock(const DeclarationBlock& other) noexcept : packed_(other.packed_) {
    // Relaxed order is enough, because the other block already holds a reference that keeps the
    // memory alive during the increment.
    if (packed_) packed_->references.fetch_add(1, std::memory_order_relaxed);
}

DeclarationBlock& DeclarationBlock::operator=(const DeclarationBlock& other) noexcept {
    // The new reference is taken before the old one is dropped. On self-assignment the reverse
    // order could free the memory that is about to be shared.
    if (other.packed_) other.packed_->references.fetch_add(1, std::memory_order_relaxed);
    release();
    packed_ = other.packed_;
    return *this;
}

DeclarationBlock& DeclarationBlock::operator=(DeclarationBlock&& other) noexcept {
    // Without this test, moving a block onto itself would release its memory and leave it empty.
    if (this != &other) {
        release();
        packed_ = std::exchange(other.packed_, nullptr);
    }
    return *this;
}

DeclarationBlock::~DeclarationBlock() { release(); }

void DeclarationBlock::release() noexcept {
    Packed* packed = std::exchange(packed_, nullptr);
    // fetch_sub returns the count before the decrement, so 1 marks the last owner, who goes on to
    // destroy the groups. The acquire-release order makes the other owners' earlier accesses
    // happen before that destruction.
    if (packed == nullptr || packed->references.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
    std::byte* bytes = reinterpret_cast<std::byte*>(packed);
    // Counts present groups, not group numbers, because the offset table has no entry for an
    // absent group. If bits 1 and 4 are set, their offsets are in slots 0 and 1.
    unsigned slot = 0;
#define QW_SPECIFIED_DESTROY(Type, accessor)                                                        \
    if (packed->mask >> unsigned(SpecifiedGroup::accessor) & 1)                                    \
        std::destroy_at(std::launder(reinterpret_cast<StoredForm<Type>*>(bytes + offsets_of(packed)[slot++])));
    QW_SPECIFIED_GROUPS(QW_SPECIFIED_DESTROY)
#undef QW_SPECIFIED_DESTROY
    packed->~Packed();
    ::operator delete(bytes, std::align_val_t(kPackedAlign));
}

// Starts from a default record and restores group by group. Restoring the borders replays
// declarations, but puts back the revert flags it found, so flags unpacked earlier are not
// disturbed.
SpecifiedStyle DeclarationBlock::unpack() const {
    SpecifiedStyle out;
#define QW_SPECIFIED_UNPACK(Type, accessor) restore_stored_form(accessor(), out);
    QW_SPECIFIED_GROUPS(QW_SPECIFIED_UNPACK)
#undef QW_SPECIFIED_UNPACK
    return out;
}

bool operator==(const DeclarationBlock& a, const DeclarationBlock& b) {
    // Covers copies that share memory and two empty blocks. Blocks packed separately can still be
    // equal, so they are compared group by group.
    if (a.packed_ == b.packed_) return true;
#define QW_SPECIFIED_EQUAL(Type, accessor) \
    if (!(a.accessor() == b.accessor())) return false;
    QW_SPECIFIED_GROUPS(QW_SPECIFIED_EQUAL)
#undef QW_SPECIFIED_EQUAL
    return true;
}

bool apply_mask_origin_list(std::string_view value, SpecifiedStyle& style) {
    auto list = parse_box_keyword_list(value);
    // An empty list means the value did not parse; the style then keeps its earlier mask origin
    // and the caller is told by false.
    if (list.empty()) return false;
    style.mask_origin = std::move(list);
    return true;
}

bool apply_mask_repeat_list(std::string_view value, SpecifiedStyle& style) {
    auto list = parse_background_repeat_list(value);
    if (list.empty()) return false;
    style.mask_repeat = std::move(list);
    return true;
}

namespace {

constexpr std::string_view kViewportUnits[] = {"vw",  "vh",  "vmin",  "vmax",  "svw", "svh", "svmin", "svmax",
                                               "lvw", "lvh", "lvmin", "lvmax", "dvw", "dvh", "dvmin", "dvmax"};

bool is_word_byte(char c) {
    return css_syntax::is_ascii_alpha(c) || css_syntax::is_ascii_digit(c) || c == '-' || c == '_';
}

// The viewport length a unit refers to: the width, the height, the smaller or the larger of the two.
float viewport_base(std::string_view unit, core::Pt width, core::Pt height) {
    const char axis = unit[unit.size() - 1];
    core::Pt base;
    // The min and max units are tested first, since their last letter is neither w nor h and would
    // otherwise select the height. The leading s, l or d has no effect: svw, lvw and dvw all give
    // the width, as vw does.
    if (unit.ends_with("min")) base = core::pt_min(width, height);
    else if (unit.ends_with("max")) base = core::pt_max(width, height);
    else base = axis == 'w' ? width : height;
    // The raw value is scaled by 2 to the power -32, so a raw value of 3 times 2 to the power 32
    // yields 3 points.
    return float(double(base.raw()) * 0x1p-32);
}

// Whether the value holds a viewport unit name anywhere (any ASCII case); allocates nothing. Every viewport unit
// contains "vw", "vh", "vmin" or "vmax", so looking for "v" followed by "w", "h" or "m" finds them all.
bool mentions_viewport_unit(std::string_view value) {
    for (std::size_t i = 0; i + 1 < value.size(); ++i) {
        if ((value[i] | 0x20) != 'v') continue;
        const char next = char(value[i + 1] | 0x20);
        if (next == 'w' || next == 'h' || next == 'm') return true;
    }
    return false;
}

}  // namespace

// Each round of the loop copies a quoted string whole, replaces a number with a viewport unit, or
// copies a single byte, so text that is not rewritten comes through unchanged.
std::string rewrite_viewport_lengths(std::string_view value, core::Pt width, core::Pt height) {
    if (!mentions_viewport_unit(value)) return std::string(value);
    std::string out;
    out.reserve(value.size() + 16);
    std::size_t i = 0;
    while (i < value.size()) {
        const char c = value[i];
        if (c == '"' || c == '\'') {
            // Text in quotes such as "5vw" must not be rewritten. A backslash skips two bytes so
            // that an escaped quote does not end the string. That step can pass the end of the
            // value, as can a missing closing quote, hence the clamp below.
            std::size_t j = i + 1;
            while (j < value.size() && value[j] != c) j += value[j] == '\\' ? 2 : 1;
            j = std::min(j + 1, value.size());
            out.append(value.substr(i, j - i));
            i = j;
            continue;
        }
        const bool starts_number = css_syntax::is_ascii_digit(c) ||
                                   (c == '.' && i + 1 < value.size() && css_syntax::is_ascii_digit(value[i + 1]));
        // A digit that continues a name or a longer number does not start a new one, so the 5 in
        // "col5vw" is left alone.
        if (starts_number && (i == 0 || !is_word_byte(value[i - 1]))) {
            std::size_t j = i;
            while (j < value.size() && css_syntax::is_ascii_digit(value[j])) ++j;
            if (j + 1 < value.size() && value[j] == '.' && css_syntax::is_ascii_digit(value[j + 1])) {
                ++j;
                while (j < value.size() && css_syntax::is_ascii_digit(value[j])) ++j;
            }
            if (j < value.size() && (value[j] == 'e' || value[j] == 'E')) {
                // An "e" belongs to the number only if digits follow, after an optional sign.
                // "1e3vw" is read as 1e3 with unit vw, while in "1em" the e stays with the unit.
                std::size_t k = j + 1;
                if (k < value.size() && (value[k] == '+' || value[k] == '-')) ++k;
                if (k < value.size() && css_syntax::is_ascii_digit(value[k])) {
                    while (k < value.size() && css_syntax::is_ascii_digit(value[k])) ++k;
                    j = k;
                }
            }
            std::size_t u = j;
            while (u < value.size() && css_syntax::is_ascii_alpha(value[u])) ++u;
            const std::string unit = css_syntax::ascii_lower(value.substr(j, u - j));
            bool is_viewport = false;
            // The whole run of letters must equal a known unit, so "5vwx" is not taken for 5vw.
            for (auto v : kViewportUnits) is_viewport = is_viewport || unit == v;
            if (is_viewport) {
                const float n = css_syntax::parse_css_float(value.substr(i, j - i)).value_or(0.0f);
                // The number is a percentage of the base length: 50vw at a width of 600 points
                // gives 600 * 50 / 100, written as 300.000000pt.
                const float length = viewport_base(unit, width, height) * n / 100.0f;
                // Large enough for any finite float: at most 39 digits before the point, the
                // point, 6 decimals and a sign make 47 characters.
                char buf[64];
                const auto r = std::to_chars(buf, buf + sizeof buf, double(length), std::chars_format::fixed, 6);
                out.append(buf, r.ptr);
                out.append("pt");
                i = u;
                continue;
            }
        }
        out.push_back(c);
        ++i;
    }
    return out;
}

void parse_property_value_text(const css_syntax::CssDeclaration& declaration, SpecifiedStyle& style,
                               core::Pt viewport_width, core::Pt viewport_height) {
    // Values without viewport units go to the dispatcher as they are, which spares them the string
    // copy.
    if (!mentions_viewport_unit(declaration.value)) {
        (void)dispatch_property(declaration.name, declaration.value, style);
        return;
    }
    const std::string value = rewrite_viewport_lengths(declaration.value, viewport_width, viewport_height);
    (void)dispatch_property(declaration.name, value, style);
}

// Returns the normal declarations in first and the important ones in second. Within each,
// declarations are applied in list order, so a later one is dispatched over the result of an
// earlier one.
std::pair<SpecifiedStyle, SpecifiedStyle> apply_declaration_text(const std::vector<css_syntax::CssDeclaration>& list,
                                                                 core::Pt viewport_width, core::Pt viewport_height) {
    std::pair<SpecifiedStyle, SpecifiedStyle> out;
    bool var_in[2] = {false, false};
    for (const auto& d : list)
        if (!d.important) parse_property_value_text(d, out.first, viewport_width, viewport_height);
    for (const auto& d : list)
        if (d.important) parse_property_value_text(d, out.second, viewport_width, viewport_height);
    // A full pass of its own, because a var() late in the list also affects the declarations
    // before it. Values are lower-cased first so that the spelling of var does not matter.
    for (const auto& d : list) {
        bool& flag = var_in[d.important ? 1 : 0];
        flag = flag || has_var(ascii_lower(d.value));
    }
    // One var() makes its whole importance group be kept as source. With "color: red; width:
    // var(--a); height: 1px !important", first receives both normal declarations and second none.
    // The copies hold the text as written, viewport units included.
    for (const auto& d : list)
        if (var_in[d.important ? 1 : 0]) (d.important ? out.second : out.first).var_source.push_back(d);
    return out;
}

// Uses the flag's numeric value as an index, so the names must stand in the order of the
// RevertFlag enumerators, and flag must be below kRevertFlagCount.
std::string_view revert_flag_name(RevertFlag flag) {
    static constexpr std::string_view kNames[] = {
        "color", "background-color", "width", "height", "box-sizing", "display", "visibility", "position", "float",
        "footnote-policy", "footnote-display", "clear", "z-index", "perspective", "direction", "unicode-bidi",
        "writing-mode", "text-orientation", "opacity", "filter", "backdrop-filter", "will-change", "mask",
        "clip-path", "clip", "box-shadow", "text-shadow", "text-decoration-line", "text-decoration-color",
        "text-decoration-thickness", "text-decoration-style", "text-decoration-skip-ink", "text-emphasis-style",
        "text-emphasis-color", "text-emphasis-position", "text-underline-offset", "text-underline-position",
        "text-overflow", "text-indent", "letter-spacing", "word-spacing", "tab-size", "text-align",
        "text-align-last", "text-justify", "text-transform", "white-space-collapse", "text-wrap-mode",
        "text-wrap-style", "vertical-align", "list-style-type", "list-style-image", "list-style-position",
        "word-break", "word-wrap", "line-break", "hyphens", "hyphenate-character", "mix-blend-mode", "isolation",
        "overflow-x", "overflow-y", "overflow-inline", "overflow-block", "outline-width", "outline-style",
        "outline-color", "outline-offset", "margin-top", "margin-right", "margin-bottom", "margin-left",
        "padding-top", "padding-right", "padding-bottom", "padding-left", "border-top-color", "border-right-color",
        "border-bottom-color", "border-left-color", "border-top-width", "border-right-width", "border-bottom-width",
        "border-left-width", "border-top-style", "border-right-style", "border-bottom-style", "border-left-style",
        "top", "right", "bottom", "left", "margin-inline-start", "margin-inline-end", "margin-block-start",
        "margin-block-end", "padding-inline-start", "padding-inline-end", "padding-block-start",
        "padding-block-end", "border-inline-start-color", "border-inline-end-color", "border-block-start-color",
        "border-block-end-color", "border-inline-start-width", "border-inline-end-width",
        "border-block-start-width", "border-block-end-width", "border-inline-start-style",
        "border-inline-end-style", "border-block-start-style", "border-block-end-style", "inset-inline-start",
        "inset-inline-end", "inset-block-start", "inset-block-end"};
    // Catches a name added or removed without its flag, but not two names in the wrong order.
    static_assert(std::size(kNames) == kRevertFlagCount);
    return kNames[std::size_t(flag)];
}

}  // namespace quirewell::style
