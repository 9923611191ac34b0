// Vertical character metrics and the upright/sideways segmentation of a column's text.

#include "flowable/vertical_text.h"

#include <algorithm>

#include "core/text.h"
#include "core/utf8.h"
#include "flowable/text_run.h"
#include "font/fallback.h"
#include "font/metrics.h"
#include "font/registry.h"
#include "sfnt_outline/outline.h"

namespace quirewell::flowable {

namespace {

// Measures how far characters move down a vertical column and decides which of them stand upright.
// Text is first cut into runs: a sideways run counts by its horizontal width, an upright one by
// the advance of each character. That advance comes from the vertical tables of the font that
// renders the character, else from its ascent and descent, else from the font size. Column
// painting uses the same splitting and metrics, so a change here moves measured lengths and
// painted glyphs together.
constexpr sfnt::Tag kMaxp = sfnt::make_tag("maxp");
constexpr sfnt::Tag kVhea = sfnt::make_tag("vhea");
constexpr sfnt::Tag kVmtx = sfnt::make_tag("vmtx");

// size × units ÷ units_per_em on thousandths, halves away from zero.
core::Pt scale_by_font(core::Pt size, std::int64_t units, std::int64_t units_per_em) {
    const core::Int128 product = core::Int128(size.thousandths()) * core::Int128(units);
    // Adding half the divisor to the magnitude, with both sides doubled to stay in integers,
    // rounds halves away from zero: 10500 × 1 ÷ 1000 gives (21000 + 1000) / 2000 = 11, and the
    // negative case gives -11.
    const core::Int128 magnitude = (product < 0 ? -product : product) * 2 + units_per_em;
    const core::Int128 q = magnitude / (2 * core::Int128(units_per_em));
    return core::pt_from_milli(product < 0 ? -q : q);
}

struct FontVertical {
    std::int64_t advance = 0;  // advanceHeight
    std::int64_t origin = 0;   // topSideBearing + yMax: the vertical origin above the baseline
    std::int64_t units_per_em = 1000;
};

// The glyph's vertical metrics from maxp, vhea, vmtx, head and its outline box; nothing when any of them is
// missing, short or does not hold the glyph (a vhea may claim more long metrics than vmtx holds).
std::optional<FontVertical> read_vertical(const font::RegisteredFont& face, std::uint16_t g) {
    const sfnt::SfntTableDirectory& dir = face.directory;
    const sfnt::BeBytes maxp = dir.table(kMaxp);
    if (!maxp.fits(4, 2) || g >= maxp.u16(4)) return std::nullopt;
    const sfnt::BeBytes vhea = dir.table(kVhea);
    const sfnt::BeBytes vmtx = dir.table(kVmtx);
    if (vhea.size() < 36 || vmtx.empty()) return std::nullopt;
    const std::size_t n = vhea.u16(34);
    if (n == 0) return std::nullopt;
    // Glyphs from n on share the advance of the last long record.
    const std::size_t long_index = std::min<std::size_t>(g, n - 1);
    const std::optional<std::uint16_t> advance = vmtx.get_u16(4 * long_index);
    // Long records take 4 bytes, with the bearing in the last 2; after them come bare 2-byte
    // bearings. With n = 3, glyph 5 takes its advance from byte 8 and its bearing from byte 12 + 4
    // = 16.
    const std::size_t bearing_at = g < n ? 4 * std::size_t(g) + 2 : 4 * n + 2 * (std::size_t(g) - n);
    const std::optional<std::int16_t> bearing = vmtx.get_i16(bearing_at);
    if (!advance || !bearing) return std::nullopt;
    thread_local std::vector<sfnt_outline::OutlineSegment> segments;  // reused: one outline per upright character
    segments.clear();
    const std::optional<sfnt_outline::GlyphRect> box = sfnt_outline::glyph_outline(dir, g, segments);
    if (!box) return std::nullopt;
    return FontVertical{*advance, std::int64_t(*bearing) + box->y_max, sfnt::units_per_em_of(dir)};
}

VerticalGlyphMetrics from_ascent_descent(const font::FontRegistry& registry, std::string_view family, core::Pt size) {
    const auto found = font::font_ascent_descent_at_size(registry, family, size);
    if (!found) return {size, core::Pt{}, core::Pt{}};
    const core::Pt total = found->first + found->second;
    const core::Pt overflow = core::pt_max(core::Pt{}, total - size);
    // A font taller than its size is drawn half the excess higher: at 10 pt with ascent 9 and
    // descent 3, the advance is 12 and offset_y is -1.
    return {total, core::pt_from_milli(-half_milli(overflow.thousandths())), core::Pt{}};
}

VerticalGlyphMetrics unsnapped_metrics(const ParagraphText& paragraph, char32_t c) {
    const core::TextStyle& style = paragraph.style;
    const core::Pt size = style.font_size;
    const font::FontRegistry* registry = paragraph.font_registry.get();
    if (registry == nullptr) return {size, core::Pt{}, core::Pt{}};
    const FontChain chain = resolve_font_chain(registry, style);
    std::string one;
    core::append_utf8(one, std::uint32_t(c));
    const std::vector<font::FontRun> runs = split_chain_font_runs(*registry, chain, one);
    if (runs.empty()) return {size, core::Pt{}, core::Pt{}};
    // One character was split, so the first run names the font that renders it, which may be a
    // fallback rather than the primary.
    const std::string_view family = *runs.front().font;
    const font::RegisteredFont* face = registry->lookup(family);
    if (face == nullptr) return from_ascent_descent(*registry, family, size);
    const std::optional<std::uint16_t> glyph = face->cmap.glyph(std::uint32_t(c));
    if (!glyph) return from_ascent_descent(*registry, family, size);
    const std::optional<FontVertical> v = read_vertical(*face, *glyph);
    if (!v) return from_ascent_descent(*registry, family, size);

    // The pen marks the top of the character, hence the size taken off the scaled origin: an
    // origin of 880 in 1000 units at 10 pt gives 8.8 - 10 = -1.2 pt.
    VerticalGlyphMetrics out{scale_by_font(size, v->advance, v->units_per_em),
                             scale_by_font(size, v->origin, v->units_per_em) - size, core::Pt{}};
    const auto own = font::font_ascent_descent_at_size(*registry, family, size);
    if (!own) return {size, core::Pt{}, core::Pt{}};
    const auto primary = font::font_ascent_descent_at_size(*registry, *chain.primary, size);
    if (!primary) return out;
    // Half of ascent minus descent is how far a font's middle lies above its baseline. Own 8.8 and
    // 1.2 give 3.8, primary 9 and 3 give 3, so offset_x is 0.8 pt.
    const std::int64_t m1 = half_milli((own->first - own->second).thousandths());
    std::int64_t m2 = half_milli((primary->first - primary->second).thousandths());
    if (style.from_computed_style) {
        const std::int64_t a = px_nearest_milli(primary->first.thousandths()) / 750;
        const std::int64_t d = px_nearest_milli(primary->second.thousandths()) / 750;
        const std::int64_t diff = a - d;
        // Halves toward negative infinity, which plain integer division would not do below zero: a
        // difference of 5 pixels gives 2, and -3 gives -2.
        m2 = 750 * (diff >= 0 ? diff / 2 : -((-diff + 1) / 2));
    }
    out.offset_x = core::pt_from_milli(m1 - m2);
    return out;
}

}  // namespace

VerticalGlyphMetrics vertical_glyph_metrics(const ParagraphText& paragraph, char32_t c) {
    VerticalGlyphMetrics m = unsnapped_metrics(paragraph, c);
    if (paragraph.style->from_computed_style) m.advance = core::pt_from_milli(px_nearest_milli(m.advance.thousandths()));
    // Must follow the snapping, which can round a small advance to 0. The minimum itself is off
    // the pixel grid: 750 becomes 1000.
    if (m.advance.thousandths() < 1000) m.advance = core::Pt::from_int(1);
    return m;
}

bool is_upright_in_mixed(char32_t c) {
    struct Range {
        char32_t first, last;
    };
    static constexpr Range kUpright[] = {
        {0x1100, 0x11FF},  {0x2E80, 0x318F},  {0x31A0, 0x31EF}, {0x3200, 0x4DBF}, {0x4E00, 0xA4CF},
        {0xA960, 0xA97F},  {0xAC00, 0xD7FF},  {0xFE10, 0xFE1F}, {0xFE30, 0xFE4F}, {0xFF01, 0xFF60},
        {0xFFE0, 0xFFE6},  {0x1F000, 0x1FAFF}, {0x20000, 0x3FFFF},
    };
    // The early exit needs the ranges ascending and disjoint; one added out of order could be
    // missed. 0x3190 fails at the third range, which starts at 0x31A0.
    for (const Range& r : kUpright) {
        if (c < r.first) return false;
        if (c <= r.last) return true;
    }
    return false;
}

std::vector<CjkRun> split_cjk_runs(const ParagraphText& paragraph, std::string_view text) {
    const core::TextStyle& style = paragraph.style;
    std::vector<CjkRun> runs;
    for (std::size_t pos = 0; pos < text.size();) {
        const core::DecodedChar d = core::decode_utf8_at(text, pos);
        bool upright = false;
        // Tested before the orientation, so upright text-orientation has no effect in these modes.
        // The test depends on the numeric order of the enumerators.
        if (std::uint8_t(style.writing_mode) > 2) {
            upright = false;
        } else if (style.text_orientation == core::TextOrientation::Upright) {
            upright = true;
        } else if (style.text_orientation == core::TextOrientation::Mixed) {
            upright = is_upright_in_mixed(d.code_point);
        }
        if (runs.empty() || runs.back().upright != std::uint8_t(upright)) {
            runs.push_back(CjkRun{std::uint8_t(upright), std::string()});
        }
        // Copies the source bytes instead of encoding the code point again, so the runs joined
        // together give back the text.
        runs.back().text.append(text.substr(pos, d.length));
        pos += d.length;
    }
    return runs;
}

core::Pt vertical_column_length(const ParagraphText& paragraph, std::string_view text) {
    core::Pt length;
    for (const CjkRun& run : split_cjk_runs(paragraph, text)) {
        if (run.upright == 0) {
            length = length + text_run_width(paragraph, run.text);
            continue;
        }
        for (std::size_t pos = 0; pos < run.text.size();) {
            const core::DecodedChar d = core::decode_utf8_at(run.text, pos);
            // Adds the same advance by which drawing moves its pen. Two upright characters of 12
            // pt and a sideways run 11 pt wide make 35 pt.
            length = length + vertical_glyph_metrics(paragraph, d.code_point).advance;
            pos += d.length;
        }
    }
    return length;
}

}  // namespace quirewell::flowable
