#pragma once

// Text decorations of one run of text: where the overline, underline and line-through lie, how thick they are,
// and the two passes that paint them around the text (the overline and underline before it, the line-through
// over it). An underline thicker than one CSS pixel leaves out the places where glyph ink crosses it
// (text-decoration-skip-ink): it is drawn through an even-odd clip with a hole over each gap.
//
// Two families of defaults: a style built from CSS gets CSS-pixel rules (an automatic thickness of a tenth of
// the font size cut down to whole pixels, no line thinner than one pixel, no font consulted); a style made by
// program code gets a twentieth of the font size (at least 0.5 pt) and the primary face's post-table underline.
//
// Geometry is in the canvas's untransformed coordinates, y down, on whole thousandths of a point. The y a caller
// passes is the top of the run's em box; the baseline is one font size below it.

#include <optional>
#include <string_view>

#include "core/canvas.h"
#include "core/pt.h"
#include "core/text_style.h"
#include "paint/text_fonts.h"

namespace quirewell::paint {

enum class DecorationPhase : std::uint8_t {
    BeforeText,  // overline, then underline
    AfterText,   // line-through
};

// Where one run's three lines lie (centre y) and how thick they are.
struct DecorationGeometry {
    core::Pt overline_y, underline_y, line_through_y;
    core::Pt overline_thickness, underline_thickness, line_through_thickness;
};

// The geometry for a run whose em box top is y. The fonts are consulted only for a style not built from CSS
// (its primary face's underline position and thickness); null means none.
DecorationGeometry decoration_geometry(const core::TextStyle& style, const paint::TextFonts* fonts, core::Pt y);

// Whether the style sets any of the three decoration lines.
bool has_decoration_lines(const core::TextStyle& style);

// Paints one pass of the run's decorations from x over `width`. Nothing at all (not even a saved state) when
// width is 0 or less or no line is set. `text` (the decorated text) and the fonts are needed only for skip-ink;
// justified lines pass none. Each pass brackets its changes (stroke colour, line settings, clip) in a saved state.
void draw_text_decorations(core::Canvas& canvas, const core::TextStyle& style, const paint::TextFonts* fonts,
                           core::Pt x, core::Pt y, core::Pt width, std::optional<std::string_view> text,
                           DecorationPhase phase);

}  // namespace quirewell::paint
