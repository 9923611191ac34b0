#pragma once

// A paragraph's drop cap painted from its resolved values: an optional background rectangle as wide as the cap's
// inset, from the cap's ascent above its baseline down to its descent below it, then the cap's text in its own
// colour and size, its glyphs drawn by the caller's text drawing. Painted once, for a horizontal paragraph,
// after the paragraph's opening markers and before its first line.

#include <optional>

#include "core/canvas.h"
#include "core/pt.h"
#include "core/text_style.h"
#include "paint/text_shadow.h"

namespace quirewell::paint {

struct DropCapPaint {
    core::Pt baseline;                      // the cap's baseline on the page
    core::Pt text_x;                        // where the cap's text starts
    core::Color color;                      // the cap's text colour
    core::Pt font_size;                     // and size
    std::optional<core::Color> background;  // a rectangle painted behind the cap
    float background_opacity = 1.0f;
    core::Pt inset;    // the rectangle's width
    core::Pt ascent;   // the cap font's ascent above the baseline (read only with a background)
    core::Pt descent;  // and its descent below it
};

// Paints the cap at draw position x: the background, then the text through `draw_text` at (text_x, baseline −
// font size), inside a saved state. Leaves the canvas's fill colour and font size at `after_color` and
// `after_font_size` (the paragraph's).
void paint_drop_cap(core::Canvas& canvas, core::Pt x, const DropCapPaint& cap, core::Color after_color,
                    core::Pt after_font_size, DrawTextAt draw_text);

}  // namespace quirewell::paint
