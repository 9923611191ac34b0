#pragma once

// Text shadows of paragraph text: the paint module's shadows (paint/text_shadow.h) with each copy's glyphs drawn
// by the paragraph's own line drawing (visual order, font fallback) and its decorations found in the fonts the
// paragraph was measured in, so a copy matches the text it shadows.

#include <span>
#include <string_view>

#include "core/canvas.h"
#include "core/css_length.h"
#include "core/pt.h"
#include "flowable/paragraph.h"
#include "flowable/text_line.h"
#include "paint/text_shadow.h"

namespace quirewell::flowable {

// The piece of a paragraph that shadows and coloured copies read: its text core and its decoration offset.
struct ShadowedText {
    const ParagraphText& paragraph;
    core::Pt decoration_offset;
};

using paint::resolve_shadow_length;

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
