#pragma once

// Painting a paragraph's text: a piece of a line in visual order with per-character font fallback, and a whole
// laid-out line in one of its three variants (whole, justified by characters, justified by words). Table cells
// and other text painters share the first two.
//
// The y handed to these operations is the top of the em box; the text commands land on the baseline below it.

#include <optional>
#include <string_view>

#include "core/canvas.h"
#include "core/pt.h"
#include "flowable/bidi_line.h"
#include "flowable/paragraph.h"
#include "flowable/text_line.h"

namespace quirewell::flowable {

// Draws one piece of text at the pen (x, y): soft hyphens removed, tabs expanded to stops measured from x, each
// font run of the style's chain drawn in its font (one character at a time when letter- or word-spacing is set
// and the font is registered); without a registry one string in the standard font of the style. `rtl` is absent
// for text drawn without bidi analysis, else the run's direction; a directed run's text is wrapped in U+202D or
// U+202E and U+202C.
void layout_inline_runs(const ParagraphText& paragraph, core::Canvas& canvas, Pt x, Pt y, std::string_view text,
                        std::optional<bool> rtl);

// Draws the text of one line in visual order at (x, y): the plain path (one layout_inline_runs call without a
// direction) unless the line needs bidirectional reordering; then its runs in visual order (bidi_line.h).
void analyze_bidi_paragraph(const ParagraphText& paragraph, core::Canvas& canvas, Pt x, Pt y,
                            std::string_view text);

// The emphasis marks of a line of `line_paragraph` painted whole from `aligned_x` (emphasis_marks.h), its
// characters measured with text_run_width and each mark drawn as a paragraph of its own in the mark's style.
void draw_emphasis_marks(const ParagraphText& line_paragraph, core::Canvas& canvas, Pt aligned_x, Pt text_y,
                         std::string_view text);

// One line to paint, as the drawing frame placed it.
struct PaintedLine {
    const LineRecord* record = nullptr;
    Pt x;          // the draw position's x
    Pt available;  // the draw's available width
    Pt aligned_x;  // x + alignment offset + the line's offset
    Pt text_y;     // baseline − the line's font size
    std::uint8_t align = 0;  // effective LineAlign code
};

// Paints one line with the line's paragraph (the first-line variant on line 0 when there is one): justified
// lines by characters or by words when their entry tests pass, every other line whole.
void paint_paragraph_line(const Paragraph& line_paragraph, core::Canvas& canvas, const PaintedLine& line);

}  // namespace quirewell::flowable
