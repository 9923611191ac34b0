#pragma once

// The text of one line in visual order: which lines need bidirectional reordering, and the runs a reordered
// line is drawn as. Line painting (analyze_bidi_paragraph in paragraph_paint.h) draws these runs one after the
// other from the line's x; qw-probe prints them.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/canvas.h"
#include "core/pt.h"
#include "core/text_style.h"
#include "flowable/text_line.h"

namespace quirewell::flowable {

// The CSS unicode-bidi values, as TextStyle::unicode_bidi stores them.
enum class UnicodeBidi : std::uint8_t { Normal = 0, Embed = 1, Isolate = 2, BidiOverride = 3, IsolateOverride = 4,
                                        Plaintext = 5 };

// Whether a line of `text` in `style` takes the bidirectional path. With unicode-bidi normal and a left-to-right
// direction only a text holding a character of class AL, R, RLE, RLI or RLO does (ASCII is recognised from its
// bytes); in every other case any non-empty text does.
bool line_takes_bidi_path(const core::TextStyle& style, std::string_view text);

// One run of a line as drawing receives it: its characters (explicit formatting characters U+202A..U+202E and
// U+2066..U+2069 removed, never empty) and its direction, absent on the plain path.
struct LineRun {
    std::string text;
    std::optional<bool> rtl;
    std::uint8_t level = 0;  // after rule L1; 0 on the plain path
};

// The runs of one line, left to right. The plain path gives the whole text as one run without a direction (an
// empty text too). A line that the analysis cuts into several paragraphs (after U+2029 or another separator)
// gives the runs of each paragraph in turn, so no text is lost.
std::vector<LineRun> bidi_line_runs(const core::TextStyle& style, std::string_view text);

// Draws the line's runs from (x, y) onwards, each through layout_inline_runs with its direction, the pen moving
// by each run's text_run_width; the plain path is one call with the whole text and no direction.
void draw_line_in_visual_order(const ParagraphText& paragraph, core::Canvas& canvas, core::Pt x, core::Pt y,
                               std::string_view text);

// Whether a justified line is painted whole from its start side instead of spread: it takes the bidirectional
// path (spreading it word by word or character by character would draw its right-to-left words in logical
// order, or their letters one by one).
bool justified_line_painted_whole(const core::TextStyle& style, std::string_view text);

}  // namespace quirewell::flowable
