#pragma once

// Shaped-run drawing for synthetic bold: a run in a registered face lighter than the weight its style asks for,
// shaped into positioned glyphs and recorded either as one synthetic-bold glyph run (upright) or as the glyph
// outlines filled and stroked (slanted for synthetic italic). The stroke is painted in the fill colour. The
// caller lays the run's text over the shapes invisibly, so the page keeps the text.

#include <string_view>

#include "core/canvas.h"
#include "core/pt.h"
#include "core/text_style.h"
#include "sfnt/run_flags.h"

namespace quirewell::font {
class FontRegistry;
}

namespace quirewell::flowable {

// Draws `text` shaped in `font_name` with `flags`, the pen at x and the baseline one font size below y.
// `stroke_width` is the synthetic-bold stroke (negative counts as 0); `shear` 0 draws upright, any other value
// (NaN included) draws sheared outlines. True when the run could be shaped (an empty result records nothing);
// false, with nothing recorded, when it could not.
bool draw_shaped_run(core::Canvas& canvas, const font::FontRegistry& registry, const core::TextStyle& style,
                     std::string_view font_name, core::Pt x, core::Pt y, std::string_view text, sfnt::RunFlags flags,
                     core::Pt stroke_width, float shear);

}  // namespace quirewell::flowable
