/*
 * Turns the text of box-related declarations, from display and sizes to container, flex and
 * string-set values, into typed fields of a SpecifiedStyle. A typical handler folds and trims the
 * text, looks it up in a keyword table or parses it, and writes to the record only once the whole
 * value is accepted, so false leaves earlier declarations standing. Some functions only return a
 * code or a value and leave the storing to their caller. Several fields are paired with a
 * RevertFlag: storing a value clears the flag, while a revert-layer that is recorded empties the
 * field and sets it. Stores overwrite what was there, so declarations must be applied in the order
 * they were written.
 */
#include "style/property_box.h"

#include <cmath>
#include <limits>

#include "css_syntax/css_scan.h"
#include "css_syntax/value_tokens.h"
#include "style/basic_values.h"
#include "style/page_rules.h"

namespace quirewell::style {

using core::CssLength;
using css_syntax::trim_unicode;

namespace {

// Maps display texts, including two-word forms in either order, to codes that index kDisplayNames.
// The two tables must change together: "inline flex" gives 17, and kDisplayNames[17] is
// "inline-flex". Prefixed box and ruby forms share the codes of block and inline, so the original
// spelling cannot be recovered from the code.
constexpr KeywordCode kDisplayTexts[] = {
    {"block", 0}, {"block ruby", 0}, {"ruby block", 0}, {"ruby", 0}, {"ruby-base", 0}, {"ruby-text", 0},
    {"ruby-base-container", 0}, {"ruby-text-container", 0}, {"-webkit-box", 0}, {"-moz-box", 0},
    {"block -webkit-box", 0}, {"block -moz-box", 0},
    {"flow-root", 1}, {"block flow-root", 1}, {"flow-root block", 1},
    {"inline", 2}, {"inline ruby", 2}, {"ruby inline", 2}, {"-webkit-inline-box", 2}, {"inline -webkit-box", 2},
    {"-moz-inline-box", 2}, {"inline -moz-box", 2},
    {"inline-block", 3},
    {"list-item", 4}, {"block list-item", 4}, {"list-item block", 4}, {"flow list-item", 4}, {"list-item flow", 4},
    {"inline list-item", 5}, {"list-item inline", 5},
    {"table", 6}, {"inline-table", 7}, {"table-row-group", 8}, {"table-header-group", 9},
    {"table-footer-group", 10}, {"table-row", 11}, {"table-cell", 12}, {"table-column-group", 13},
    {"table-column", 14}, {"table-caption", 15},
    {"flex", 16}, {"block flex", 16}, {"flex block", 16},
    {"inline-flex", 17}, {"inline flex", 17}, {"flex inline", 17},
    {"grid", 18}, {"block grid", 18}, {"grid block", 18},
    {"inline-grid", 19}, {"inline grid", 19}, {"grid inline", 19},
    {"none", 20}, {"contents", 21},
};

// Position is the code, so a new name goes at the end or all codes in kDisplayTexts after it must
// shift. The names are for output: entry 5, "inline-list-item", is not itself an input text, since
// the table above spells it "inline list-item".
constexpr std::string_view kDisplayNames[] = {
    "block", "flow-root", "inline", "inline-block", "list-item", "inline-list-item", "table", "inline-table",
    "table-row-group", "table-header-group", "table-footer-group", "table-row", "table-cell", "table-column-group",
    "table-column", "table-caption", "flex", "inline-flex", "grid", "inline-grid", "none", "contents",
};

// Returns a pointer into `s`, valid as long as the record lives, or nullptr for a name that is not
// a size property. The comparison is exact, so the name must already be lower case.
LengthField* size_field(std::string_view name, SpecifiedStyle& s) {
    if (name == "width") return &s.width;
    if (name == "height") return &s.height;
    if (name == "min-width") return &s.min_width;
    if (name == "max-width") return &s.max_width;
    if (name == "min-height") return &s.min_height;
    if (name == "max-height") return &s.max_height;
    if (name == "inline-size") return &s.inline_size;
    if (name == "block-size") return &s.block_size;
    if (name == "min-inline-size") return &s.min_inline_size;
    if (name == "max-inline-size") return &s.max_inline_size;
    if (name == "min-block-size") return &s.min_block_size;
    if (name == "max-block-size") return &s.max_block_size;
    return nullptr;
}

// Keeps a field either resolved or deferred but not both: writing one alternative resets the
// other. Without the reset, a width of 10pt declared after a deferred one would leave the old text
// beside the new length.
void store_length_field(LengthField& field, LengthValue value) {
    if (value.is_deferred()) {
        field.value.reset();
        field.deferred = std::move(std::get<1>(value.value));
    } else {
        field.value = std::move(std::get<0>(value.value));
        field.deferred.reset();
    }
}

// Ordered as the physical inset array, so store_inset_side can use side - 1 for both the field and
// its flag.
constexpr RevertFlag kInsetFlags[] = {RevertFlag::Top, RevertFlag::Right, RevertFlag::Bottom, RevertFlag::Left};
// The logical flag tables share one order: inline start, inline end, block start, block end. The
// logical field arrays are indexed the same way, so index 2 is block start in each of them.
constexpr RevertFlag kLogicalInsetFlags[] = {RevertFlag::InsetInlineStart, RevertFlag::InsetInlineEnd,
                                             RevertFlag::InsetBlockStart, RevertFlag::InsetBlockEnd};
constexpr RevertFlag kLogicalMarginFlags[] = {RevertFlag::MarginInlineStart, RevertFlag::MarginInlineEnd,
                                              RevertFlag::MarginBlockStart, RevertFlag::MarginBlockEnd};
constexpr RevertFlag kLogicalPaddingFlags[] = {RevertFlag::PaddingInlineStart, RevertFlag::PaddingInlineEnd,
                                               RevertFlag::PaddingBlockStart, RevertFlag::PaddingBlockEnd};

// Writes one logical margin or padding side. An empty optional means the side was not declared and
// leaves field and flag untouched, which lets the pair functions below set just one side. A family
// other than Margin goes to padding.
void store_logical_length(SpecifiedStyle& s, BoxFamily family, int index, std::optional<CssLength> v) {
    if (!v) return;
    auto& field = (family == BoxFamily::Margin ? s.margin_logical : s.padding_logical)[index];
    field.value = std::move(*v);
    field.deferred.reset();
    s.set_flag((family == BoxFamily::Margin ? kLogicalMarginFlags : kLogicalPaddingFlags)[index], false);
}

// The deferred counterpart of store_logical_length: it stores the text and drops the resolved
// length, so whichever of the two ran last decides the side.
void store_logical_text(SpecifiedStyle& s, BoxFamily family, int index, std::optional<DeferredSideText> v) {
    if (!v) return;
    auto& field = (family == BoxFamily::Margin ? s.margin_logical : s.padding_logical)[index];
    s.set_flag((family == BoxFamily::Margin ? kLogicalMarginFlags : kLogicalPaddingFlags)[index], false);
    field.deferred = std::move(*v);
    field.value.reset();
}

// Digits only (after one optional "+"), within the unsigned 32-bit range; nothing otherwise.
std::optional<std::uint32_t> unsigned_count(std::string_view t) {
    // A lone sign has no digits and is refused before the plus is stripped.
    if (t == "+" || t == "-") return std::nullopt;
    if (!t.empty() && t.front() == '+') t.remove_prefix(1);
    auto v = parse_plain_integer(t, 0, std::numeric_limits<std::uint32_t>::max());
    // A second sign is refused here: "++5" has become "+5" by now, and "-0" would otherwise lie
    // within the range that starts at 0. The empty check must come before front(), which needs at
    // least one character.
    if (!v || t.empty() || t.front() == '-' || t.front() == '+') return std::nullopt;
    return std::uint32_t(*v);
}

}  // namespace

// ---- display

std::uint8_t parse_display_keyword(std::string_view value) {
    // Reads only the display texts of the table, so inherit, initial and the other wide keywords
    // give kUnsetKeyword, as does an empty value. parse_display_property deals with those keywords
    // itself.
    const std::string folded = lower_trimmed(value);
    if (folded.empty()) return kUnsetKeyword;
    return lookup_keyword(folded, kDisplayTexts);
}

// A code beyond the table gives an empty view. The views refer to string literals, so the caller
// may keep them.
std::string_view display_keyword(std::uint8_t code) {
    return code < std::size(kDisplayNames) ? kDisplayNames[code] : std::string_view{};
}

// Handles the wide keywords first, as they are not in the table: unset and revert become the same
// code as initial, and revert-layer returns false with the record unchanged.
bool parse_display_property(SpecifiedStyle& style, std::string_view value) {
    const std::string folded = lower_trimmed(value);
    std::uint8_t code;
    if (folded == "inherit") code = kDisplayInherit;
    else if (folded == "initial" || folded == "unset" || folded == "revert") code = kDisplayInitial;
    else if (folded == "revert-layer") return false;
    else code = lookup_keyword(folded, kDisplayTexts);
    // Refuse before writing, so that an unknown text keeps the display set by an earlier
    // declaration.
    if (code == kUnsetKeyword) return false;
    style.display = code;
    style.set_flag(RevertFlag::Display, false);
    return true;
}

// ---- sizes

bool store_size_value(std::string_view name, LengthValue value, SpecifiedStyle& style) {
    LengthField* field = size_field(name, style);
    if (!field) return false;
    store_length_field(*field, std::move(value));
    // Among the size properties only width and height have a revert flag cleared here. A new value
    // must clear it, or the earlier revert-layer would still be on record beside the value.
    if (name == "width") style.set_flag(RevertFlag::Width, false);
    if (name == "height") style.set_flag(RevertFlag::Height, false);
    return true;
}

// Parses the sizing keywords itself and leaves other texts to parse_length_value with negatives
// disallowed. The name is checked first, so an unknown property returns false whatever its value.
bool parse_size_property(std::string_view name, std::string_view value, SpecifiedStyle& style) {
    LengthField* field = size_field(name, style);
    if (!field) return false;
    const std::string folded = lower_trimmed(value);
    // For width and height, revert-layer empties the field and raises the flag. The other sizes
    // have no flag in this code, so they record an Initial length instead.
    if (folded == "revert-layer") {
        if (name == "width" || name == "height") {
            *field = {};
            style.set_flag(name == "width" ? RevertFlag::Width : RevertFlag::Height, true);
            return true;
        }
        return store_size_value(name, LengthValue{CssLength{CssLength::Initial{}}}, style);
    }
    // The max- sizes differ in one keyword: none means no limit and is stored as Auto, while auto
    // itself is disallowed for them. For width, min-width and the rest it is the other way round.
    const bool is_max = name.starts_with("max-");
    std::optional<LengthValue> v;
    if (is_max && folded == "none") v = LengthValue{CssLength{CssLength::Auto{}}};
    else if (folded == "min-content") v = LengthValue{CssLength{CssLength::MinContent{}}};
    else if (folded == "max-content") v = LengthValue{CssLength{CssLength::MaxContent{}}};
    else if (folded == "fit-content") v = LengthValue{CssLength{CssLength::FitContent{}}};
    else v = parse_length_value(folded, is_max ? AllowAuto::No : AllowAuto::Yes, AllowNegative::No);
    if (!v) return false;
    return store_size_value(name, std::move(*v), style);
}

// Returns a keyword kind or width divided by height as a float. "16/9" gives about 1.778, and a
// single number such as "2" is divided by 1 and gives 2.
std::optional<AspectRatio> parse_aspect_ratio(std::string_view value) {
    std::string folded = lower_trimmed(value);
    if (folded == "inherit") return AspectRatio{AspectRatio::Kind::Inherit};
    if (folded == "initial") return AspectRatio{AspectRatio::Kind::Initial};
    if (folded == "auto") return AspectRatio{AspectRatio::Kind::Auto};
    std::string_view rest = folded;
    // In a combined value such as "auto 16/9" the leading auto is dropped and only the ratio is
    // kept. The bare "auto" has already returned above.
    if (rest.starts_with("auto ")) rest.remove_prefix(5);
    double first = 0, second = 1.0;
    const std::size_t slash = rest.find('/');
    if (slash == std::string_view::npos) {
        auto a = parse_decimal(rest);
        if (!a) return std::nullopt;
        first = *a;
    } else {
        const std::string_view tail = rest.substr(slash + 1);
        // Only one slash is allowed, so "4/3/2" is refused before any number is read.
        if (tail.find('/') != std::string_view::npos) return std::nullopt;
        auto a = parse_decimal(rest.substr(0, slash));
        auto b = parse_decimal(tail);
        if (!a || !b) return std::nullopt;
        first = *a;
        second = *b;
    }
    // Written as a negated comparison so that NaN is refused along with zero and negative terms;
    // it also keeps the division below from dividing by zero.
    if (!(first > 0) || !(second > 0)) return std::nullopt;
    const float ratio = float(first / second);
    // Two valid terms can still give a quotient too large for a float, which becomes infinite and
    // is refused.
    if (!std::isfinite(ratio)) return std::nullopt;
    return AspectRatio{AspectRatio::Kind::Ratio, ratio};
}

// ---- side stores

void store_inset_side(SpecifiedStyle& style, int side, LengthValue value) {
    if (side < 1 || side > 4) return;
    store_length_field(style.inset[side - 1], std::move(value));
    style.set_flag(kInsetFlags[side - 1], false);
}

// Logical sides count from 0, unlike the physical ones above: inline start, inline end, block
// start, block end. A side outside 0 to 3 is ignored.
void store_logical_inset_side(SpecifiedStyle& style, int side, LengthValue value) {
    if (side < 0 || side > 3) return;
    store_length_field(style.inset_logical[side], std::move(value));
    style.set_flag(kLogicalInsetFlags[side], false);
}

// Writes slots 0 and 1 of the chosen family. Pass nullopt for a side that was not declared; its
// earlier value and flag then stay.
void store_inline_side_lengths(SpecifiedStyle& s, BoxFamily f, std::optional<CssLength> start,
                               std::optional<CssLength> end) {
    store_logical_length(s, f, 0, std::move(start));
    store_logical_length(s, f, 1, std::move(end));
}

// Writes slots 2 and 3, the block sides, under the same rule for absent values.
void store_block_side_lengths(SpecifiedStyle& s, BoxFamily f, std::optional<CssLength> start,
                              std::optional<CssLength> end) {
    store_logical_length(s, f, 2, std::move(start));
    store_logical_length(s, f, 3, std::move(end));
}

void store_inline_side_texts(SpecifiedStyle& s, BoxFamily f, std::optional<DeferredSideText> start,
                             std::optional<DeferredSideText> end) {
    store_logical_text(s, f, 0, std::move(start));
    store_logical_text(s, f, 1, std::move(end));
}

void store_block_side_texts(SpecifiedStyle& s, BoxFamily f, std::optional<DeferredSideText> start,
                            std::optional<DeferredSideText> end) {
    store_logical_text(s, f, 2, std::move(start));
    store_logical_text(s, f, 3, std::move(end));
}

// Sends one value to one logical side. The side codes here are neither of the numberings above: 1
// is inline start, 2 inline end, 4 block start and 5 block end. Side 4, for example, is not inline
// but is a start, so the value goes to slot 2. Any other code, 3 included, does nothing.
void apply_logical_box_lengths(SpecifiedStyle& s, BoxFamily family, int side, LengthValue value) {
    const bool is_inline = side == 1 || side == 2;
    const bool is_start = side == 1 || side == 4;
    if (side != 1 && side != 2 && side != 4 && side != 5) return;
    if (value.is_deferred()) {
        std::optional<DeferredSideText> t = DeferredSideText{std::move(std::get<1>(value.value)), 1.0f};
        // The opposite side is passed as an empty optional, so setting margin-inline-start leaves
        // margin-inline-end as it was.
        std::optional<DeferredSideText> none;
        if (is_inline) store_inline_side_texts(s, family, is_start ? t : none, is_start ? none : t);
        else store_block_side_texts(s, family, is_start ? t : none, is_start ? none : t);
    } else {
        std::optional<CssLength> l = std::move(std::get<0>(value.value));
        std::optional<CssLength> none;
        if (is_inline) store_inline_side_lengths(s, family, is_start ? l : none, is_start ? none : l);
        else store_block_side_lengths(s, family, is_start ? l : none, is_start ? none : l);
    }
}

// ---- float, clear, position, z-index, overflow, visibility

bool parse_float_property(std::string_view value, SpecifiedStyle& style) {
    static constexpr KeywordCode kFloat[] = {{"none", 0},         {"left", 1},       {"right", 2},   {"footnote", 3},
                                             {"inline-start", 1}, {"inline-end", 2}, {"initial", 0}, {"unset", 0},
                                             {"revert", 0}};
    const std::uint8_t code = lookup_keyword(lower_trimmed(value), kFloat);
    if (code == kUnsetKeyword) return false;
    style.float_ = code;
    style.set_flag(RevertFlag::Float, false);
    return true;
}

// Uses the same codes as float for 0 to 2, but 3 means both here and footnote there, so the two
// fields cannot share one table.
bool parse_clear_property(std::string_view value, SpecifiedStyle& style) {
    static constexpr KeywordCode kClear[] = {{"none", 0},         {"left", 1},       {"right", 2},   {"both", 3},
                                             {"inline-start", 1}, {"inline-end", 2}, {"initial", 0}, {"unset", 0},
                                             {"revert", 0}};
    const std::uint8_t code = lookup_keyword(lower_trimmed(value), kClear);
    if (code == kUnsetKeyword) return false;
    style.clear = code;
    style.set_flag(RevertFlag::Clear, false);
    return true;
}

// Accepts a position keyword or running(name). The function form is tried first; if it does not
// hold exactly one word, control falls to the keyword lookup, which has no entry for it and
// refuses the value.
bool parse_position_property(std::string_view value, SpecifiedStyle& style) {
    const std::string_view trimmed = trim_unicode(value);
    if (auto tokens = css_syntax::tokenize_value_components(trimmed);
        tokens && tokens->size() == 1 && (*tokens)[0].is_function() &&
        css_syntax::ascii_iequals((*tokens)[0].text, "running")) {
        auto words = css_syntax::split_words_and_strings((*tokens)[0].args, css_syntax::Strings::Allowed);
        if (words && words->size() == 1) {
            const std::string_view word = trim_unicode((*words)[0]);
            if (!word.empty()) {
                // A running element is recorded as static with a name beside it, so code that
                // reads position must also look at running_name. The name is taken from the
                // unfolded text and keeps its case.
                style.position = 0;
                style.running_name = RunningName{std::make_shared<const std::string>(word)};
                style.set_flag(RevertFlag::Position, false);
                return true;
            }
        }
    }
    static constexpr KeywordCode kPosition[] = {{"static", 0},   {"relative", 1}, {"sticky", 2},
                                                {"absolute", 3}, {"fixed", 4},    {"initial", 0},
                                                {"unset", 0},    {"revert", 0}};
    const std::uint8_t code = lookup_keyword(lower_trimmed(value), kPosition);
    if (code == kUnsetKeyword) return false;
    style.position = code;
    // A plain keyword must clear the running name, or a running(header) declared earlier would
    // still apply beside position: absolute.
    style.running_name = RunningName{};
    style.set_flag(RevertFlag::Position, false);
    return true;
}

// Integers must fit a signed 32-bit value: 2147483647 is accepted and 2147483648 is refused, not
// clamped.
bool parse_z_index_property(std::string_view value, SpecifiedStyle& style) {
    const std::string folded = lower_trimmed(value);
    ZIndex z;
    if (folded == "auto" || folded == "initial" || folded == "unset" || folded == "revert") {
        z.kind = ZIndex::Kind::Auto;
    } else if (folded == "inherit") {
        z.kind = ZIndex::Kind::Inherit;
    } else {
        auto v = parse_plain_integer(folded, std::numeric_limits<std::int32_t>::min(),
                                     std::numeric_limits<std::int32_t>::max());
        if (!v) return false;
        z = {ZIndex::Kind::Integer, std::int32_t(*v)};
    }
    style.z_index = z;
    style.set_flag(RevertFlag::ZIndex, false);
    return true;
}

// Reads one axis. hidden, scroll and auto share code 1, so they cannot be told apart later; clip
// has its own code 2. Wide keywords are not in the table and give kUnsetKeyword.
std::uint8_t parse_overflow_keyword(std::string_view value) {
    static constexpr KeywordCode kOverflow[] = {
        {"visible", 0}, {"hidden", 1}, {"scroll", 1}, {"auto", 1}, {"clip", 2}};
    return lookup_keyword(lower_trimmed(value), kOverflow);
}

// One word serves both axes, two words are x then y: "hidden" gives {1, 1} and "visible clip"
// gives {0, 2}. One bad word refuses the whole value, and storing is left to the caller.
std::optional<std::pair<std::uint8_t, std::uint8_t>> parse_overflow_shorthand(std::string_view value) {
    const std::string folded = lower_trimmed(value);
    const auto words = css_syntax::split_unicode_words(folded);
    if (words.empty() || words.size() > 2) return std::nullopt;
    const std::uint8_t x = parse_overflow_keyword(words[0]);
    const std::uint8_t y = words.size() == 2 ? parse_overflow_keyword(words[1]) : x;
    if (x == kUnsetKeyword || y == kUnsetKeyword) return std::nullopt;
    return std::pair{x, y};
}

// Because visibility is an inherited property, unset shares code 3 with inherit, while initial and
// revert share 4. force-hidden is stored as hidden.
bool parse_visibility_property(std::string_view value, SpecifiedStyle& style) {
    if (is_revert_layer(value)) {
        // revert-layer leaves no code behind, only the flag; a later valid value sets the code and
        // clears the flag again.
        style.visibility = kUnsetKeyword;
        style.set_flag(RevertFlag::Visibility, true);
        return true;
    }
    static constexpr KeywordCode kVisibility[] = {{"visible", 0}, {"hidden", 1}, {"force-hidden", 1},
                                                  {"collapse", 2}, {"inherit", 3}, {"unset", 3},
                                                  {"initial", 4}, {"revert", 4}};
    const std::uint8_t code = lookup_keyword(lower_trimmed(value), kVisibility);
    if (code == kUnsetKeyword) return false;
    style.visibility = code;
    style.set_flag(RevertFlag::Visibility, false);
    return true;
}

// ---- fragmentation

namespace {

// Shared by break-before and break-after and their page-break- forms. The legacy name selects a
// smaller table in which always means 5, the code of page, whereas always under the modern name is
// 2. `v` is looked up as given, so the caller must have folded and trimmed it.
std::uint8_t break_between(std::string_view folded_name, std::string_view legacy, std::string_view v) {
    if (folded_name == legacy) {
        static constexpr KeywordCode kLegacy[] = {{"auto", 0},  {"avoid", 1},   {"always", 5}, {"left", 6},
                                                  {"right", 7}, {"initial", 0}, {"unset", 0}};
        return lookup_keyword(v, kLegacy);
    }
    static constexpr KeywordCode kBreak[] = {
        {"auto", 0},   {"avoid", 1},  {"always", 2},        {"all", 3},     {"avoid-page", 4},
        {"page", 5},   {"left", 6},   {"right", 7},         {"recto", 8},   {"verso", 9},
        {"avoid-column", 10}, {"column", 11}, {"avoid-region", 12}, {"region", 13}, {"initial", 0},
        {"unset", 0}};
    return lookup_keyword(v, kBreak);
}

}  // namespace

std::uint8_t parse_break_before_value(std::string_view name, std::string_view v) {
    return break_between(name, "page-break-before", v);
}

std::uint8_t parse_break_after_value(std::string_view name, std::string_view v) {
    return break_between(name, "page-break-after", v);
}

// The legacy name accepts only auto, avoid and the two wide keywords, so "page-break-inside:
// avoid-column" is refused while "break-inside: avoid-column" gives 3. The value must arrive
// folded.
std::uint8_t parse_break_inside_value(std::string_view name, std::string_view v) {
    if (name == "page-break-inside") {
        static constexpr KeywordCode kLegacy[] = {{"auto", 0}, {"avoid", 1}, {"initial", 0}, {"unset", 0}};
        return lookup_keyword(v, kLegacy);
    }
    static constexpr KeywordCode kInside[] = {{"auto", 0},         {"avoid", 1},        {"avoid-page", 2},
                                              {"avoid-column", 3}, {"avoid-region", 4}, {"initial", 0},
                                              {"unset", 0}};
    return lookup_keyword(v, kInside);
}

// Counts must be whole and at least 1. revert and revert-layer are recorded as Inherit, like
// unset, and no flag is involved. Every name other than "orphans" writes widows, so the caller
// must pass only these two names.
bool parse_orphans_widows_property(std::string_view name, std::string_view value, SpecifiedStyle& style) {
    const std::string folded = lower_trimmed(value);
    if (folded.empty()) return false;
    LineCount count;
    if (folded == "inherit" || folded == "unset" || folded == "revert" || folded == "revert-layer") {
        count.kind = LineCount::Kind::Inherit;
    } else if (folded == "initial") {
        count.kind = LineCount::Kind::Initial;
    } else {
        auto n = unsigned_count(folded);
        if (!n || *n == 0) return false;
        count.count = *n;
    }
    (name == "orphans" ? style.orphans : style.widows) = count;
    return true;
}

// unset is grouped with initial here, not with inherit as it is for visibility and direction.
bool parse_footnote_policy_property(std::string_view value, SpecifiedStyle& style) {
    static constexpr KeywordCode kPolicy[] = {{"auto", 0},    {"line", 1},  {"block", 2}, {"inherit", 3},
                                              {"initial", 4}, {"unset", 4}, {"revert", 4}};
    const std::uint8_t code = lookup_keyword(lower_trimmed(value), kPolicy);
    if (code == kUnsetKeyword) return false;
    style.footnote_policy = code;
    style.set_flag(RevertFlag::FootnotePolicy, false);
    return true;
}

bool parse_footnote_display(std::string_view value, SpecifiedStyle& style) {
    static constexpr KeywordCode kDisplay[] = {{"block", 0},   {"inline", 1}, {"compact", 2}, {"inherit", 3},
                                               {"initial", 4}, {"unset", 4},  {"revert", 4}};
    const std::uint8_t code = lookup_keyword(lower_trimmed(value), kDisplay);
    if (code == kUnsetKeyword) return false;
    style.footnote_display = code;
    style.set_flag(RevertFlag::FootnoteDisplay, false);
    return true;
}

// ---- columns and containers

std::optional<CssLength> parse_column_width_value(std::string_view value) {
    const std::string folded = lower_trimmed(value);
    if (folded == "auto" || folded == "initial" || folded == "unset" || folded == "revert")
        return CssLength{CssLength::Auto{}};
    if (folded == "inherit") return CssLength{CssLength::Inherit{}};
    auto v = parse_length_value(folded, AllowAuto::No, AllowNegative::No);
    if (!v || v->is_deferred()) return std::nullopt;
    CssLength& l = std::get<0>(v->value);
    // Zero passes the parser's ban on negatives but is no usable column width, so absolute, em and
    // rem lengths must be above 0.
    if (auto a = l.get_if<CssLength::Absolute>()) return a->value > core::Pt{} ? std::optional(l) : std::nullopt;
    if (auto e = l.get_if<CssLength::Em>()) return e->value > 0 ? std::optional(l) : std::nullopt;
    if (auto r = l.get_if<CssLength::Rem>()) return r->value > 0 ? std::optional(l) : std::nullopt;
    // The sign of these forms is not tested here, so they pass as they are. Any other kind of
    // length is refused.
    if (l.is<CssLength::Calc>() || l.is<CssLength::Clamped>() || l.is<CssLength::FontRelative>()) return l;
    return std::nullopt;
}

// Takes a count and a width in either order: "3 12em" and "12em 3" both give count 3 and width
// 12em. Both fields are written on success, so the part left out is reset to auto. Nothing is
// written until every part has been checked.
bool parse_columns_shorthand(std::string_view value, SpecifiedStyle& style) {
    const auto parts = css_syntax::split_css_components(value);
    if (parts.empty() || parts.size() > 2) return false;
    if (parts.size() == 1) {
        const std::string f = lower_trimmed(parts[0]);
        if (f == "auto" || f == "initial" || f == "unset" || f == "revert") {
            // The second member marks the count as automatic; the 1 stands beside it as the
            // number.
            style.column_count = ColumnCount{1, true};
            style.column_width = CssLength{CssLength::Auto{}};
            return true;
        }
    }
    std::optional<std::uint32_t> count;
    std::optional<CssLength> width;
    for (const auto& part : parts) {
        const std::string f = lower_trimmed(part);
        // auto adds nothing, so "auto 3" equals "3". Two autos leave both parts empty and the
        // value is refused at the end.
        if (f == "auto") continue;
        // The count is tried before the width, so a bare "0" is refused as a count and does not
        // reach the length parser. A second count, as in "2 3", or one above 256 also refuses the
        // value.
        if (auto n = unsigned_count(f)) {
            if (count || *n == 0 || *n > 256) return false;
            count = *n;
            continue;
        }
        auto w = parse_column_width_value(f);
        // parse_column_width_value accepts wide keywords as Auto or Inherit; inside a list of
        // parts they are not valid, so both results are refused here.
        if (!w || width || w->is<CssLength::Auto>() || w->is<CssLength::Inherit>()) return false;
        width = std::move(*w);
    }
    if (count) {
        style.column_count = ColumnCount{*count, false};
        style.column_width = width ? std::move(*width) : CssLength{CssLength::Auto{}};
        return true;
    }
    if (!width) return false;
    style.column_count = ColumnCount{1, true};
    style.column_width = std::move(*width);
    return true;
}

// Keywords are compared on the folded copy, but the names are taken from the trimmed original and
// keep their case. Several names may be given, separated by whitespace; an empty value gives
// nothing.
std::optional<ContainerName> parse_container_name(std::string_view value) {
    const std::string_view trimmed = trim_unicode(value);
    const std::string folded = css_syntax::ascii_lower(trimmed);
    if (folded == "none" || folded == "initial" || folded == "unset" || folded == "revert" ||
        folded == "revert-layer")
        return ContainerName{ContainerName::Kind::None, {}};
    if (folded == "inherit") return ContainerName{ContainerName::Kind::Inherit, {}};
    ContainerName out{ContainerName::Kind::Names, {}};
    for (auto word : css_syntax::split_unicode_words(trimmed)) out.names.emplace_back(word);
    if (out.names.empty()) return std::nullopt;
    return out;
}

std::uint8_t parse_container_type(std::string_view value) {
    static constexpr KeywordCode kType[] = {{"normal", 0},  {"inline-size", 1}, {"size", 2},   {"scroll-state", 3},
                                            {"inherit", 4}, {"initial", 5},     {"unset", 5},  {"revert", 5},
                                            {"revert-layer", 5}};
    return lookup_keyword(lower_trimmed(value), kType);
}

// Reads "name / type": "card / inline-size" stores the name card and type 1. The wide keywords are
// handled first because they set both fields at once, with 4 and 5 being the inherit and initial
// codes of parse_container_type.
bool parse_container_shorthand(std::string_view value, SpecifiedStyle& style) {
    const std::string_view trimmed = trim_unicode(value);
    const std::string folded = css_syntax::ascii_lower(trimmed);
    if (folded == "inherit") {
        style.container_name = ContainerName{ContainerName::Kind::Inherit, {}};
        style.container_type = 4;
        return true;
    }
    if (folded == "initial" || folded == "unset" || folded == "revert" || folded == "revert-layer") {
        style.container_name = ContainerName{ContainerName::Kind::None, {}};
        style.container_type = 5;
        return true;
    }
    const std::size_t slash = trimmed.find('/');
    const std::string_view name_part = trim_unicode(trimmed.substr(0, slash));
    if (auto name = parse_container_name(name_part)) style.container_name = std::move(*name);
    // Without a slash the type becomes 0, normal, so the shorthand overrides a container-type
    // declared before it.
    std::uint8_t type = 0;
    if (slash != std::string_view::npos) {
        const std::uint8_t t = parse_container_type(trimmed.substr(slash + 1));
        if (t != kUnsetKeyword) type = t;
    }
    style.container_type = type;
    return true;
}

// ---- replaced content and the rest

std::uint8_t parse_object_fit(std::string_view value) {
    static constexpr KeywordCode kFit[] = {{"fill", 0},       {"contain", 1}, {"cover", 2},     {"none", 3},
                                           {"scale-down", 4}, {"inherit", 5}, {"initial", 6},   {"unset", 6},
                                           {"revert", 6},     {"revert-layer", 6}};
    return lookup_keyword(lower_trimmed(value), kFit);
}

// Several keywords share a code: smooth and high-quality count as auto, crisp-edges as pixelated.
// unset goes with inherit here, whereas parse_object_fit puts it with initial.
std::uint8_t parse_image_rendering(std::string_view value) {
    static constexpr KeywordCode kRendering[] = {
        {"auto", 0},    {"smooth", 0},  {"high-quality", 0}, {"pixelated", 1}, {"crisp-edges", 1},
        {"inherit", 2}, {"unset", 2},   {"initial", 3},      {"revert", 3},    {"revert-layer", 3}};
    return lookup_keyword(lower_trimmed(value), kRendering);
}

// Stores none, inherit or a length. revert-layer instead empties the field and raises the flag,
// and returns early so that the common ending does not clear the flag again.
bool parse_perspective_property(std::string_view value, SpecifiedStyle& style) {
    const std::string folded = lower_trimmed(value);
    Perspective p;
    if (folded == "none" || folded == "initial" || folded == "unset" || folded == "revert") {
        p.kind = Perspective::Kind::None;
    } else if (folded == "inherit") {
        p.kind = Perspective::Kind::Inherit;
    } else if (folded == "revert-layer") {
        style.perspective.reset();
        style.set_flag(RevertFlag::Perspective, true);
        return true;
    } else {
        auto l = parse_length_or_zero(folded);
        if (!l) return false;
        p = {Perspective::Kind::Length, std::move(*l)};
    }
    style.perspective = std::move(p);
    style.set_flag(RevertFlag::Perspective, false);
    return true;
}

// Direction is inherited, so unset shares code 2 with inherit. revert-layer stores kUnsetKeyword
// with the flag raised, as visibility does.
bool parse_direction_property(std::string_view value, SpecifiedStyle& style) {
    const std::string folded = lower_trimmed(value);
    if (folded == "revert-layer") {
        style.direction = kUnsetKeyword;
        style.set_flag(RevertFlag::Direction, true);
        return true;
    }
    static constexpr KeywordCode kDirection[] = {{"ltr", 0},   {"rtl", 1},     {"inherit", 2},
                                                 {"unset", 2}, {"initial", 3}, {"revert", 3}};
    const std::uint8_t code = lookup_keyword(folded, kDirection);
    if (code == kUnsetKeyword) return false;
    style.direction = code;
    style.set_flag(RevertFlag::Direction, false);
    return true;
}

// Reads a size and an optional sink, with drop and raise as words. "3 2" gives size 3 and sink 2,
// "3 raise" gives sink 1, and "2.5" alone gives sink 2. No revert flag is used: revert-layer is
// stored as Normal.
bool parse_initial_letter_property(std::string_view value, SpecifiedStyle& style) {
    const std::string folded = lower_trimmed(value);
    if (folded == "normal" || folded == "initial" || folded == "unset" || folded == "revert" ||
        folded == "revert-layer") {
        style.initial_letter = InitialLetter{InitialLetter::Kind::Normal};
        return true;
    }
    if (folded == "inherit") {
        style.initial_letter = InitialLetter{InitialLetter::Kind::Inherit};
        return true;
    }
    // A rejected value drops an earlier initial-letter of the same record.
    auto reject = [&] {
        style.initial_letter.reset();
        return false;
    };
    std::optional<float> size;
    std::optional<std::uint32_t> sink;
    for (auto word : css_syntax::split_unicode_words(folded)) {
        // drop asks for the default sink, which is worked out from the size after the loop, so the
        // word itself changes nothing.
        if (word == "drop") continue;
        if (word == "raise") {
            sink = 1;
            continue;
        }
        auto n = parse_decimal(word);
        // The first number is the size and the second the sink; both must be at least 1. The
        // negated comparison refuses NaN too.
        if (!n || !(*n >= 1.0)) return reject();
        const float f = float(*n);
        if (!size) {
            size = f;
            continue;
        }
        if (sink) return reject();
        // The sink must be a whole number of lines, so "3 2.5" is refused. The tolerance equals
        // the spacing of floats just above 1.
        if (std::abs(double(f) - std::trunc(double(f))) > 0x1p-23) return reject();
        const double t = std::trunc(double(f));
        // Converting a double beyond the 32-bit range to an unsigned integer is undefined, so
        // large values are clamped before the cast.
        sink = t >= 4294967295.0 ? std::numeric_limits<std::uint32_t>::max() : std::uint32_t(t);
    }
    // A value of words alone, such as "drop" or "raise", has no size and is refused.
    if (!size) return reject();
    if (!sink) {
        const double t = std::floor(double(*size));
        sink = t >= 4294967295.0 ? std::numeric_limits<std::uint32_t>::max() : std::max<std::uint32_t>(1, std::uint32_t(t));
    }
    style.initial_letter = InitialLetter{InitialLetter::Kind::Size, *size, *sink};
    return true;
}

// ---- border spacing, flex factors, string-set

std::optional<std::array<CssLength, 2>> parse_border_spacing(std::string_view value) {
    const std::vector<CssLength> lengths = parse_length_list(value);
    if (lengths.empty()) return std::nullopt;
    return std::array<CssLength, 2>{lengths[0], lengths.size() > 1 ? lengths[1] : lengths[0]};
}

// Shared by callers that pass their own field; it is written only on success. Zero is allowed,
// negatives are not.
bool parse_flex_factor(std::string_view value, std::optional<float>& field) {
    auto n = parse_decimal(value);
    if (!n || *n < 0) return false;
    const float f = float(*n);
    // A number that fits a double may be too large for a float, such as 1e39, and NaN passes the
    // sign test above; both are stopped here.
    if (!std::isfinite(f)) return false;
    field = f;
    return true;
}

// Reads name and value pairs, the value being a string, attr(x) or content(). For example, title
// content(), part "One" gives two entries, the first of kind Content with empty text. Entries are
// collected apart and stored at the end, so an error in the last pair keeps the earlier
// string-set.
bool parse_string_set(std::string_view value, SpecifiedStyle& style) {
    const std::string folded = lower_trimmed(value);
    if (folded == "inherit") {
        style.string_set = StringSet{StringSet::Kind::Inherit, {}};
        return true;
    }
    if (folded == "none" || folded == "initial" || folded == "unset" || folded == "revert") {
        style.string_set = StringSet{StringSet::Kind::None, {}};
        return true;
    }
    auto tokens = css_syntax::tokenize_value_components(trim_unicode(value));
    if (!tokens) return false;
    std::vector<StringSetEntry> entries;
    std::size_t i = 0;
    const auto& t = *tokens;
    for (;;) {
        // Commas are skipped before each pair; any other delimiter refuses the value. The index
        // must stay in bounds, as the end of the tokens may follow a comma.
        while (i < t.size() && t[i].kind == css_syntax::ValueComponent::Kind::Delim) {
            if (!t[i].is_delim(',')) return false;
            ++i;
        }
        if (i >= t.size()) break;
        if (!t[i].is_ident()) return false;
        const std::string_view name = trim_unicode(t[i].text);
        // none is a keyword for the whole value, so it cannot also be the name of a string.
        if (name.empty() || css_syntax::ascii_iequals(name, "none")) return false;
        // Each name needs a value after it. The next statement then steps past that value, so the
        // loop resumes at a comma, the next name or the end.
        if (++i >= t.size()) return false;
        const auto& v = t[i++];
        StringSetEntry e{std::string(name), StringSetEntry::Kind::String, {}};
        if (v.is_string()) {
            e.text = v.text;
        } else if (v.is_function() && css_syntax::ascii_iequals(v.text, "attr")) {
            auto words = css_syntax::split_words_and_strings(v.args, css_syntax::Strings::Allowed);
            // attr() must hold exactly one non-empty word, the attribute name; a type or a
            // fallback after it is refused.
            if (!words || words->size() != 1 || (*words)[0].empty()) return false;
            e.kind = StringSetEntry::Kind::Attr;
            e.text = (*words)[0];
        } else if (v.is_function() && css_syntax::ascii_iequals(v.text, "content")) {
            const std::string_view arg = trim_unicode(v.args);
            // content() and content(text) mean the same and are stored alike with no text; any
            // other argument is refused.
            if (!arg.empty() && !css_syntax::ascii_iequals(arg, "text")) return false;
            e.kind = StringSetEntry::Kind::Content;
        } else {
            return false;
        }
        entries.push_back(std::move(e));
    }
    // A value that held no pairs, such as an empty text or a lone comma, is not a valid list.
    if (entries.empty()) return false;
    style.string_set = StringSet{StringSet::Kind::Entries, std::move(entries)};
    return true;
}

}  // namespace quirewell::style
