#include "flowable/text_line.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "core/text.h"
#include "flowable/layout_span.h"
#include "flowable/small_caps.h"
#include "font/fallback.h"
#include "font/measure.h"
#include "font/registry.h"
#include "font/standard_fonts.h"

namespace quirewell::flowable {

namespace {

// Defined with resolve_font_chain below.
const FontChain& remembered_chain(const font::FontRegistry* registry, const core::TextStyle& style);

constexpr std::string_view kWidthCounts = "layout.text.width";

std::size_t count_chars(std::string_view text) {
    std::size_t n = 0;
    for (std::size_t pos = 0; pos < text.size(); pos += core::decode_utf8_at(text, pos).length) ++n;
    return n;
}

sfnt::RunFlags run_flags(bool kerning, bool ligatures) {
    return {kerning ? sfnt::Kerning::On : sfnt::Kerning::Off, ligatures ? sfnt::Ligatures::On : sfnt::Ligatures::Off};
}

font::CodeRanges to_code_ranges(const std::optional<core::SharedUnicodeRanges>& ranges) {
    if (!ranges) return nullptr;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> out;
    out.reserve(ranges->ranges().size());
    for (const core::UnicodeRange& r : ranges->ranges()) out.emplace_back(r.first, r.last);
    return std::make_shared<const std::vector<std::pair<std::uint32_t, std::uint32_t>>>(std::move(out));
}

// Text measured with the chain and the spacing, before the cache and the tab and soft-hyphen rules.
core::Pt measure_plain(const ParagraphText& paragraph, std::string_view text) {
    const core::TextStyle& style = paragraph.style;
    core::Pt width;
    if (const font::FontRegistry* registry = paragraph.font_registry.get()) {
        // Nothing below resolves another chain, so the remembered one stays in place while it is read.
        const FontChain& chain = remembered_chain(registry, style);
        // Text wholly in a registered primary (no range list on it) is one run in it, whatever the fallbacks: it is
        // measured by the face index the chain carries, with no name looked up again.
        if (chain.primary_face && (chain.ranges.empty() || !chain.ranges[0]) &&
            font::registered_font_covers_text(registry->fonts()[*chain.primary_face], text)) {
            width = font::measure_registered_text_width(*registry, *chain.primary_face, style.font_size, text,
                                                        run_flags(style.kerning, style.standard_ligatures));
            return apply_letter_spacing(style, width, text);
        }
        bool any_range = false;
        for (const auto& r : chain.ranges) any_range = any_range || r.has_value();
        if (any_range) {
            width = measure_fallback_runs_with_ranges(*registry, chain.primary, chain.fallbacks, chain.ranges,
                                                      style.font_size, text, style.kerning, style.standard_ligatures);
        } else if (!chain.fallbacks.empty()) {
            width = measure_fallback_runs(*registry, chain.primary, chain.fallbacks, style.font_size, text,
                                          style.kerning, style.standard_ligatures);
        } else {
            // A primary that is not registered draws the characters it lacks in a registered face that has them
            // (chain_font_runs, as the drawing does): text beyond ASCII is measured run by run in those faces.
            const bool ascii = std::all_of(text.begin(), text.end(),
                                           [](char c) { return static_cast<unsigned char>(c) < 0x80; });
            if (ascii || registry->fonts().empty()) {
                width = measure_text_width_with_flags(*registry, *chain.primary, style.font_size, text, style.kerning,
                                                      style.standard_ligatures);
            } else {
                for (const font::FontRun& run : chain_font_runs(*registry, chain, text)) {
                    width = width + measure_text_width_with_flags(*registry, *run.font, style.font_size, run.text,
                                                                  style.kerning, style.standard_ligatures);
                }
            }
        }
    } else {
        width = font::estimate_text_width(style.font_size, text);
    }
    return apply_letter_spacing(style, width, text);
}

// Each piece between tabs measured on its own; a tab moves to the next stop, a whole stop from a stop.
core::Pt measure_with_tabs(const ParagraphText& paragraph, std::string_view text) {
    const core::Pt space = text_run_width(paragraph, " ");
    const std::int64_t tab = resolve_tab_size(paragraph.style, space).thousandths();
    core::Pt pos;
    std::size_t start = 0;
    bool first = true;
    while (true) {
        const std::size_t end = text.find('\t', start);
        const std::string_view piece = text.substr(start, end == std::string_view::npos ? text.size() - start
                                                                                          : end - start);
        if (!first && tab > 0) {
            const std::int64_t r = std::max<std::int64_t>(pos.thousandths(), 0) % tab;
            pos = pos + core::pt_from_milli(tab - r);
        }
        first = false;
        if (!piece.empty()) pos = pos + text_run_width(paragraph, piece);
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    return core::pt_max(pos, core::Pt{});
}

}  // namespace

std::optional<core::Pt> TextWidthCache::find(std::string_view text) const {
    for (const Entry& entry : entries_) {
        if (entry.length == text.size() && text_of(entry) == text) return entry.width;
    }
    return std::nullopt;
}

void TextWidthCache::insert(std::string_view text, core::Pt width) {
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
        if (it->length == text.size() && text_of(*it) == text) {
            live_bytes_ -= it->length;
            entries_.erase(it);
            break;
        }
    }
    const std::size_t held = entries_.size();
    if (held >= kTextWidthCacheEntries) {
        live_bytes_ -= entries_.front().length;
        entries_.erase(entries_.begin());
    }
    // Dead bytes are reclaimed once they outweigh the live ones, so the buffer stays within about twice the
    // texts it holds and each byte is copied a bounded number of times.
    if (chars_.size() > 2 * live_bytes_ + 256) compact();
    constexpr std::size_t kMaxOffset = 0xFFFFFFFFu;
    if (text.size() > kMaxOffset - chars_.size()) return;  // a text this long is measured again, never cached
    entries_.push_back(Entry{std::uint32_t(chars_.size()), std::uint32_t(text.size()), width});
    chars_.append(text);
    live_bytes_ += text.size();
}

void TextWidthCache::release() {
    std::vector<Entry>().swap(entries_);
    std::string().swap(chars_);
    live_bytes_ = 0;
}

void TextWidthCache::clear() {
    entries_.clear();
    chars_.clear();
    live_bytes_ = 0;
}

void TextWidthCache::compact() {
    std::string packed;
    packed.reserve(live_bytes_);
    for (Entry& entry : entries_) {
        const std::string_view text = text_of(entry);
        entry.offset = std::uint32_t(packed.size());
        packed.append(text);
    }
    chars_ = std::move(packed);
}

core::TextStyle& SharedTextStyle::edit() {
    if (!style_.unique()) style_ = CountedPtr<core::TextStyle>::make(*style_);
    return *style_;
}

const CountedPtr<core::TextStyle>& SharedTextStyle::default_style() {
    // Shared by every default-made holder and never changed: its count never drops to 1 while this holds it.
    static const CountedPtr<core::TextStyle> style = CountedPtr<core::TextStyle>::make();
    return style;
}

ParagraphText ParagraphText::make(ParagraphString text, core::TextStyle style, SharedFontRegistry registry) {
    ParagraphText p;
    p.text = std::move(text);
    p.style = std::move(style);
    p.font_registry = std::move(registry);
    return p;
}

ParagraphText ParagraphText::with_text_and_style(ParagraphString new_text, core::TextStyle new_style,
                                                 bool continuation_flag) const {
    ParagraphText p = make(std::move(new_text), std::move(new_style), font_registry);
    p.preserve_spaces = preserve_spaces;
    p.break_spaces = break_spaces;
    p.no_wrap = no_wrap;
    p.continuation = continuation_flag;
    p.synthetic_bold_stroke = synthetic_bold_stroke;
    return p;
}

namespace {

// The chains of the last few styles resolved on this thread, by everything a chain depends on. A chain is asked
// for on every measured and drawn text, resolving it looks names up in the registry several times, and the
// styles of a document share a handful of chains.
struct ChainMemoEntry {
    std::uint64_t registry_serial = 0;  // 0: unused
    std::size_t font_count = 0;
    std::uint16_t weight = 0;
    bool italic = false;
    core::SharedText family;
    std::vector<core::SharedText> fallbacks;
    std::vector<std::optional<core::SharedUnicodeRanges>> ranges;
    FontChain chain;

    bool matches(const font::FontRegistry& registry, const core::TextStyle& style, bool slanted) const {
        return registry_serial == registry.serial() && font_count == registry.fonts().size() &&
               weight == style.font_weight && italic == slanted && family == style.font_family &&
               fallbacks == style.fallback_families && ranges == style.family_unicode_ranges;
    }
};
constexpr std::size_t kChainMemoEntries = 8;

struct ChainMemo {
    std::array<ChainMemoEntry, kChainMemoEntries> entries;
    std::size_t next = 0;
};

FontChain resolve_font_chain_uncached(const font::FontRegistry* registry, const core::TextStyle& style);


// The remembered chain of the style: valid until this thread resolves another chain.
const FontChain& remembered_chain(const font::FontRegistry* registry, const core::TextStyle& style) {
    const bool italic = style.font_style.kind != core::FontStyleKind::Normal;
    thread_local ChainMemo memo;
    for (const ChainMemoEntry& entry : memo.entries) {
        if (entry.registry_serial != 0 && entry.matches(*registry, style, italic)) return entry.chain;
    }
    ChainMemoEntry& slot = memo.entries[memo.next];
    memo.next = (memo.next + 1) % kChainMemoEntries;
    slot.registry_serial = 0;  // unused until every key field is in place (an allocation may fail half-way)
    slot.chain = resolve_font_chain_uncached(registry, style);
    slot.font_count = registry->fonts().size();
    slot.weight = style.font_weight;
    slot.italic = italic;
    slot.family = style.font_family;
    slot.fallbacks = style.fallback_families;
    slot.ranges = style.family_unicode_ranges;
    slot.registry_serial = registry->serial();
    return slot.chain;
}

}  // namespace

FontChain resolve_font_chain(const font::FontRegistry* registry, const core::TextStyle& style) {
    if (registry == nullptr) return resolve_font_chain_uncached(registry, style);
    return remembered_chain(registry, style);
}

namespace {

FontChain resolve_font_chain_uncached(const font::FontRegistry* registry, const core::TextStyle& style) {
    const bool italic = style.font_style.kind != core::FontStyleKind::Normal;
    FontChain chain;
    chain.primary = font::resolve_font_variant(registry, style.font_family.shared(), style.font_weight, italic);
    chain.fallbacks.reserve(style.fallback_families.size());
    for (const core::SharedText& family : style.fallback_families) {
        chain.fallbacks.push_back(font::resolve_font_variant(registry, family.shared(), style.font_weight, italic));
    }
    const std::size_t fonts = 1 + chain.fallbacks.size();
    chain.ranges.assign(style.family_unicode_ranges.begin(),
                        style.family_unicode_ranges.begin() +
                            std::ptrdiff_t(std::min(fonts, style.family_unicode_ranges.size())));
    chain.ranges.resize(fonts);
    if (registry == nullptr) return chain;

    // A family that is not registered but names a standard font's metric twin ("Times New Roman", "Arial": the
    // generic families expand to them) stands in for a face the document does not have. While a registered face
    // follows later in the list it is passed over, so `serif` reaches a registered "DejaVu Serif" instead of the
    // unembedded Times-Roman; a standard font named as such ("Helvetica") keeps its place.
    std::size_t last_registered = fonts;
    for (std::size_t i = fonts; i-- > 0;) {
        const font::SharedName& name = i == 0 ? chain.primary : chain.fallbacks[i - 1];
        if (registry->index_of(*name)) {
            last_registered = i;
            break;
        }
    }
    FontChain kept;
    for (std::size_t i = 0; i < fonts; ++i) {
        const font::SharedName& name = i == 0 ? chain.primary : chain.fallbacks[i - 1];
        const auto face = registry->index_of(*name);
        if (!face && !font::is_standard_font_name(*name)) continue;
        if (!face && last_registered != fonts && i < last_registered) {
            const core::SharedText& asked = i == 0 ? style.font_family : style.fallback_families[i - 1];
            if (!font::is_standard_font_name(asked.str())) continue;
        }
        if (!kept.primary) {
            kept.primary = name;
            kept.primary_face = face;
        } else {
            kept.fallbacks.push_back(name);
        }
        kept.ranges.push_back(chain.ranges[i]);
    }
    if (!kept.primary) {
        kept.primary = std::make_shared<const std::string>(core::kDefaultFontFamily);
        kept.ranges.assign(1, std::nullopt);
    }
    return kept;
}

}  // namespace

std::optional<font::SharedName> primary_font_of_style(const font::FontRegistry* registry,
                                                      const core::TextStyle& style) {
    if (registry == nullptr) return std::nullopt;
    return remembered_chain(registry, style).primary;
}

std::optional<std::string> strip_soft_hyphens(std::string_view text) {
    constexpr std::string_view kSoftHyphen = "\xC2\xAD";
    if (text.find(kSoftHyphen) == std::string_view::npos) return std::nullopt;
    std::string out;
    out.reserve(text.size());
    std::size_t start = 0;
    for (std::size_t at; (at = text.find(kSoftHyphen, start)) != std::string_view::npos; start = at + 2) {
        out.append(text.substr(start, at - start));
    }
    out.append(text.substr(start));
    return out;
}

std::vector<font::FontRun> split_chain_font_runs(const font::FontRegistry& registry, const FontChain& chain,
                                                 std::string_view text) {
    std::vector<font::CodeRanges> code_ranges;
    bool any_range = false;
    for (const auto& r : chain.ranges) any_range = any_range || r.has_value();
    // Text wholly in the registered primary is one run in it: the face index the chain carries answers that
    // without looking the primary's name up again.
    if (!any_range && chain.primary && chain.primary_face &&
        font::registered_font_covers_text(registry.fonts()[*chain.primary_face], text)) {
        return {font::FontRun{std::string(text), chain.primary}};
    }
    if (any_range) {
        code_ranges.reserve(chain.ranges.size());
        for (const auto& r : chain.ranges) code_ranges.push_back(to_code_ranges(r));
    }
    return font::split_font_runs(registry, chain.primary, chain.fallbacks, code_ranges, text);
}

std::vector<font::FontRun> chain_font_runs(const font::FontRegistry& registry, const FontChain& chain,
                                           std::string_view text) {
    // A chain that found its primary registered carries its face: such a text never takes this road.
    if (chain.primary_face || !chain.primary || text.empty()) return split_chain_font_runs(registry, chain, text);
    bool any_range = false;
    for (const auto& r : chain.ranges) any_range = any_range || r.has_value();
    const bool ascii =
        std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    if (!any_range && ascii && registry.lookup(*chain.primary) == nullptr) {
        const std::string standard = font::normalize_font_name(*chain.primary);
        const bool covered = std::all_of(text.begin(), text.end(), [&](char c) {
            return font::standard_font_covers(standard, static_cast<unsigned char>(c));
        });
        if (covered) return {font::FontRun{std::string(text), chain.primary}};
    }
    return split_chain_font_runs(registry, chain, text);
}

core::Pt measure_text_width_with_flags(const font::FontRegistry& registry, std::string_view font_name, core::Pt size,
                                       std::string_view text, bool kerning, bool ligatures) {
    return font::measure_text_width_fast_first(registry, font_name, size, text, run_flags(kerning, ligatures));
}

core::Pt measure_fallback_runs_with_ranges(const font::FontRegistry& registry, const font::SharedName& primary,
                                           std::span<const font::SharedName> fallbacks,
                                           std::span<const std::optional<core::SharedUnicodeRanges>> ranges,
                                           core::Pt size, std::string_view text, bool kerning, bool ligatures) {
    std::vector<font::CodeRanges> code_ranges;
    code_ranges.reserve(ranges.size());
    for (const auto& r : ranges) code_ranges.push_back(to_code_ranges(r));
    core::Pt total;
    for (const font::FontRun& run : font::split_font_runs(registry, primary, fallbacks, code_ranges, text)) {
        total = total + measure_text_width_with_flags(registry, *run.font, size, run.text, kerning, ligatures);
    }
    return total;
}

core::Pt measure_fallback_runs(const font::FontRegistry& registry, const font::SharedName& primary,
                               std::span<const font::SharedName> fallbacks, core::Pt size, std::string_view text,
                               bool kerning, bool ligatures) {
    return measure_fallback_runs_with_ranges(registry, primary, fallbacks, {}, size, text, kerning, ligatures);
}

core::Pt apply_letter_spacing(const core::TextStyle& style, core::Pt width, std::string_view text) {
    core::Int128 milli = width.thousandths();
    if (style.letter_spacing != core::Pt{}) {
        const std::size_t n = count_chars(text);
        if (n > 1) milli += core::Int128(style.letter_spacing.thousandths()) * core::Int128(n - 1);
    }
    if (style.word_spacing != core::Pt{}) {
        std::size_t spaces = 0;
        for (char c : text) spaces += c == ' ' ? 1 : 0;
        milli += core::Int128(style.word_spacing.thousandths()) * core::Int128(spaces);
    }
    return core::pt_max(core::pt_from_milli(milli), core::Pt{});
}

core::Pt resolve_tab_size(const core::TextStyle& style, core::Pt space_advance) {
    float multiple = 8.0f;
    if (const auto* number = std::get_if<core::TabSize::Number>(&style.tab_size.value)) {
        if (std::isfinite(number->value)) multiple = std::max(number->value, 0.0f);
    } else if (const auto* length = std::get_if<core::TabSize::Length>(&style.tab_size.value)) {
        const core::Pt resolved = core::resolve_length(length->value, core::Pt{}, style.font_size,
                                                       style.root_font_size);
        return core::pt_max(resolved, core::Pt{});
    }
    const float product = multiple * core::pt_to_f32(space_advance);
    if (!std::isfinite(product)) return core::Pt{};
    return core::pt_from_f32(product);
}

namespace {

// The small-caps runs measured one by one, a reduced run at the reduced size. The run copies have small caps
// switched off: a lowercase character whose uppercase is itself (U+00AA) would otherwise be split again and
// again at ever smaller sizes.
core::Pt measure_small_caps(const ParagraphText& paragraph, std::string_view text) {
    core::Pt total;
    for (SmallCapsRun& run : split_small_caps_runs(text)) {
        core::TextStyle style = paragraph.style;
        style.small_caps = false;
        if (run.reduced) style.font_size = small_caps_font_size(style.font_size);
        const ParagraphText part = paragraph.with_text_and_style(run.text, std::move(style), true);
        total = total + text_run_width(part, run.text);
    }
    return total;
}

}  // namespace

namespace {

// The widths of the paragraph a LayoutWidthsScope is open for on this thread (owner null: none is open).
struct LayoutWidths {
    const ParagraphText* owner = nullptr;
    TextWidthCache cache;
};
thread_local LayoutWidths t_layout_widths;

// Past this many bytes of texts the thread's cache gives its storage back when a scope ends instead of keeping it
// for the next layout (a long preserved line measures every prefix of itself).
constexpr std::size_t kKeptLayoutWidthBytes = std::size_t{1} << 16;

}  // namespace

LayoutWidthsScope::LayoutWidthsScope(const ParagraphText& paragraph) {
    LayoutWidths& widths = t_layout_widths;
    if (widths.owner != nullptr) return;
    widths.owner = &paragraph;
    active_ = true;
}

LayoutWidthsScope::~LayoutWidthsScope() {
    if (!active_) return;
    LayoutWidths& widths = t_layout_widths;
    widths.owner = nullptr;
    if (widths.cache.capacity_bytes() > kKeptLayoutWidthBytes) {
        widths.cache.release();
    } else {
        widths.cache.clear();
    }
}

core::Pt text_run_width(const ParagraphText& paragraph, std::string_view text) {
    if (std::optional<std::string> stripped = strip_soft_hyphens(text)) return text_run_width(paragraph, *stripped);
    // Scopes are opened only for paragraphs with a line cache: the words of inline text (none) skip the thread's
    // record, which costs a lookup on every call in a loaded module.
    TextWidthCache* own = nullptr;
    if (paragraph.line_cache) {
        LayoutWidths& layout_widths = t_layout_widths;
        if (layout_widths.owner == &paragraph) own = &layout_widths.cache;
    }
    auto with_cache = [&](auto&& fn) {
        if (own != nullptr) {
            fn(*own);
        } else {
            paragraph.width_cache->with(fn);
        }
    };
    std::optional<core::Pt> cached;
    with_cache([&](TextWidthCache& cache) { cached = cache.find(text); });
    if (cached) {
        record_layout_counts(kWidthCounts, {{"cache_hit", 1}});
        return *cached;
    }
    if (paragraph.style->small_caps && has_small_caps_lowercase(text)) {
        // Each run in its own size; the runs count their own hits and misses, so this total counts nothing.
        const core::Pt width = measure_small_caps(paragraph, text);
        with_cache([&](TextWidthCache& cache) { cache.insert(text, width); });
        return width;
    }
    const core::Pt width = text.find('\t') != std::string_view::npos ? measure_with_tabs(paragraph, text)
                                                                     : measure_plain(paragraph, text);
    with_cache([&](TextWidthCache& cache) { cache.insert(text, width); });
    record_layout_counts(kWidthCounts, {{"cache_miss", 1}});
    return width;
}

bool is_breaking_white_space(char32_t c) {
    // The ideographic space is a character of its CJK text, one em wide, after which a line may break as
    // between ideographs: taken as white space, it was set as a Latin space a quarter as wide.
    if (c == 0x00A0 || c == 0x2007 || c == 0x202F || c == 0x3000) return false;
    return core::is_unicode_white_space(c);
}

std::int64_t snap_milli_to_css_px(std::int64_t value) {
    const std::int64_t magnitude = value < 0 ? -value : value;
    const std::int64_t snapped = (magnitude + 375) / 750 * 750;
    return value < 0 ? -snapped : snapped;
}

}  // namespace quirewell::flowable
