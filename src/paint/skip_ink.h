#pragma once

// Underline ink skipping: where the glyphs of a run put ink into the band of an underline, so the underline can
// leave those spans out. compute_decoration_gaps measures one shaped piece; collect_underline_gaps walks a run
// font run by font run (or character by character with letter- or word-spacing, or around CJK characters that
// skip-ink auto spares), then widens, cuts, sorts and merges the spans.
//
// Gap space: x in points from the start of the decorated text, y in points down from the baseline. Outline work
// is in double precision over single-precision inputs so that every platform finds the same thousandths.

#include <span>
#include <string_view>
#include <vector>

#include "core/pt.h"
#include "core/text_style.h"
#include "font/glyph_queries.h"
#include "paint/text_fonts.h"

namespace quirewell::paint {

// A span (start, end) of an underline left out.
struct DecorationGap {
    core::Pt start;
    core::Pt end;
    friend bool operator==(const DecorationGap&, const DecorationGap&) = default;
};

// Appends, for each glyph placed from `pen_x` along the baseline, the horizontal extent of its ink inside the band
// (band_top, band_bottom): crossings of the outline with the two edge lines and outline points (control points
// included) strictly inside, widened by half the bold stroke width. `skew` shears the glyph (x += skew × height).
void compute_decoration_gaps(std::vector<DecorationGap>& gaps, std::span<const font::ShapedGlyph> glyphs,
                             core::Pt font_size, core::Pt pen_x, core::Pt band_top, core::Pt band_bottom,
                             core::Pt bold_stroke_width, float skew);

// The CJK characters whose ink skip-ink auto leaves under the line.
bool is_cjk_char(char32_t c);

// The gaps of an underline of thickness t whose centre lies u below the baseline, for `text` in the style over
// `width`: disjoint, ascending, inside 0..width; empty for a line of one CSS pixel or less, skip-ink none, a
// vertical writing mode or an empty text.
std::vector<DecorationGap> collect_underline_gaps(const core::TextStyle& style, const paint::TextFonts& fonts,
                                                  std::string_view text, core::Pt width, core::Pt u, core::Pt t);

// The band of an underline: its extent shrunk by half a CSS pixel at each edge (top, bottom).
std::pair<core::Pt, core::Pt> underline_ink_band(core::Pt u, core::Pt t);
// Half of a thickness as the single-precision product t × 0.5, rounded to thousandths.
core::Pt half_thickness(core::Pt t);
// The shear of synthetic oblique for the style: 0.25 for italic, tan(clamped angle) for oblique, else 0.
float oblique_skew(const core::TextStyle& style);
// The gaps widened by min(t, 9.75 pt), cut to 0..width, sorted and merged.
std::vector<DecorationGap> clean_underline_gaps(std::vector<DecorationGap> gaps, core::Pt width, core::Pt t);

}  // namespace quirewell::paint
