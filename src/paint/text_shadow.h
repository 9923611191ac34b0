#pragma once

// Text shadows: each CSS text-shadow of a piece of text painted before the text itself, last listed first so the
// first ends on top. A sharp shadow is a copy of the text in the shadow's colour at its offset; a blurred one is a
// form holding such a copy, drawn through a blur filter whose opacity is the shadow's alpha. A copy carries the
// text's decorations too, and its glyphs are drawn by the caller's own text drawing (a callback), so it matches
// the text it shadows.
//
// A blurred shadow's form is named "text-shadow:{n}:{x}:{y}:{digest}": the canvas's command count, the shadow's
// position in thousandths, and a digest of the form's own commands, so two pages never share a name for
// different shadows.

#include <string_view>

#include "core/canvas.h"
#include "core/css_length.h"
#include "core/pt.h"
#include "core/text_style.h"
#include "paint/function_ref.h"
#include "paint/text_fonts.h"

namespace quirewell::paint {

// What shadows and coloured copies read of a piece of text: its style, the fonts its decorations find their ink
// in (null: none) and its decoration offset below the text's y.
struct ShadowedText {
    const core::TextStyle& style;
    const TextFonts* fonts = nullptr;
    core::Pt decoration_offset;
};

// Draws the glyphs of the text with the canvas given at a position (x, y); the caller's text drawing.
using DrawTextAt = FunctionRef<void(core::Canvas&, core::Pt, core::Pt)>;

// A shadow length against the text's font size F and root font size R: ems and rems in single precision, a
// bare percentage 0, a percentage inside calc() of F; keywords 0.
core::Pt resolve_shadow_length(const core::TextStyle& style, const core::CssLength& length);

// Draws `text` at (x, y) in `color` at `opacity` (above 1 counts as 1), with its decorations over `width`,
// inside a saved state. Nothing at all for an opacity of 0.001 or less.
void draw_text_in_color(const ShadowedText& text_of, core::Canvas& canvas, float opacity, core::Pt x, core::Pt y,
                        std::string_view text, core::Pt width, core::Color color, DrawTextAt draw_text);

// Paints the text shadows of `text` drawn at (x, y) with measured width `width`. Nothing for an empty text or
// no shadows.
void draw_text_shadows(const ShadowedText& text_of, core::Canvas& canvas, core::Pt x, core::Pt y,
                       std::string_view text, core::Pt width, DrawTextAt draw_text);

}  // namespace quirewell::paint
