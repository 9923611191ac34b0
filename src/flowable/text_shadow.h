#pragma once

// Text shadows: each CSS text-shadow of a piece of paragraph text painted before the text itself, last listed
// first so the first ends on top. A sharp shadow is a copy of the text in the shadow's colour at its offset; a
// blurred one is a form holding such a copy, drawn through a blur filter whose opacity is the shadow's alpha.
// A copy carries the paragraph's decorations too, and is laid out by the same line drawing as the text, so it
// matches the text it shadows.
//
// A blurred shadow's form is named "text-shadow:{n}:{x}:{y}:{digest}": the canvas's command count, the shadow's
// position in thousandths, and a digest of the form's own commands, so two pages never share a name for
// different shadows.

#include <span>
#include <string_view>

#include "core/canvas.h"
#include "core/css_length.h"
#include "core/pt.h"
#include "flowable/paragraph.h"
#include "flowable/text_line.h"

namespace quirewell::flowable {

// The piece of a paragraph that shadows and coloured copies read: its text core and its decoration offset.
struct ShadowedText {
    const ParagraphText& paragraph;
    core::Pt decoration_offset;
};

// A shadow length against the paragraph's font size F and root font size R: ems and rems in single precision, a
// bare percentage 0, a percentage inside calc() of F; keywords 0.
core::Pt resolve_shadow_length(const core::TextStyle& style, const core::CssLength& length);

// Draws `text` at (x, y) in `color` at `opacity` (above 1 counts as 1), with the paragraph's decorations over
// `width`, inside a saved state. Nothing at all for an opacity of 0.001 or less.
void draw_text_run_in_color(const ShadowedText& text_of, core::Canvas& canvas, float opacity, core::Pt x, core::Pt y,
                            std::string_view text, core::Pt width, core::Color color);

// Paints the text shadows of `text` drawn at (x, y) with measured width `width`. Nothing for an empty text or
// no shadows.
void draw_text_shadows(const ShadowedText& text_of, core::Canvas& canvas, core::Pt x, core::Pt y,
                       std::string_view text, core::Pt width);

// As draw_text_shadows for the words of a run among inline elements, each piece at x + its placed offset; the
// decorations of each copy run once over `width`.
void draw_placed_text_shadows(const ShadowedText& text_of, core::Canvas& canvas, core::Pt x, core::Pt y,
                              std::string_view text, std::span<const PlacedPiece> pieces, core::Pt width);

}  // namespace quirewell::flowable
