#pragma once

// CSS text-emphasis marks: a small "•" at half the line's font size centred above (or below) every character of a
// line painted whole that is neither white space nor a control character, in the emphasis colour. Justified
// lines painted word by word or character by character get no marks.

#include <string_view>

#include "core/canvas.h"
#include "core/pt.h"
#include "core/text_style.h"

namespace quirewell::paint {

// Whether a character goes without a mark: C0 and C1 controls, the space, DEL, and the white-space characters
// U+00A0, U+1680, U+2000..U+200A, U+2028, U+2029, U+202F, U+205F and U+3000 (U+200B gets one).
bool skips_emphasis_mark(char32_t c);

// The mark's offset from the line's text y (negative: above) and its width, for font size s, in thousandths.
struct EmphasisGeometry {
    std::int64_t mark_size = 0;  // m = s / 2, halves away from zero
    std::int64_t dy = 0;
};
EmphasisGeometry emphasis_geometry(core::Pt font_size, bool under, bool css_pixels);

// What emphasis painting asks of the line it marks: the line's characters and the mark are measured and drawn
// by the layout's text road, so each mark centres on a character as the line measured it.
class EmphasisText {
public:
    virtual ~EmphasisText() = default;
    // The advance of one character of the line.
    virtual core::Pt advance(std::string_view character) const = 0;
    // Sets the mark up: `mark` set in `mark_style`. Called once, before mark_width and draw_mark.
    virtual void set_mark(std::string_view mark, core::TextStyle mark_style) = 0;
    // The mark's measured width.
    virtual core::Pt mark_width() const = 0;
    // Draws the mark with its em-box top left at (x, y).
    virtual void draw_mark(core::Canvas& canvas, core::Pt x, core::Pt y) const = 0;
};

// Draws the marks of `text`, painted whole from `aligned_x` with its em-box top at `text_y`, when the line's
// style asks for them: a saved state, the colour and size when they change, one mark per marked character.
void draw_emphasis_marks(EmphasisText& line, const core::TextStyle& style, core::Canvas& canvas, core::Pt aligned_x,
                         core::Pt text_y, std::string_view text);

}  // namespace quirewell::paint
