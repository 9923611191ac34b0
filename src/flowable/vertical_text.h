#pragma once

// Vertical writing: which characters of a column stand upright and which are set sideways, how far an upright
// character advances down its column, and the drawing of a paragraph's columns.
//
// In the vertical modes every laid-out line of a paragraph is one column, one used line height (the pitch)
// wide. Upright characters (CJK under text-orientation mixed) stand one below the other, each advanced by the
// vertical metrics of the font that renders it (vhea/vmtx, falling back to the font's ascent and descent, then
// to the font size); every other run is drawn as horizontal text turned a quarter turn about the middle of its
// square. Font tables are read through their validated views: a truncated or overclaiming vhea/vmtx gives the
// fallback, never a read outside the table.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/canvas.h"
#include "core/pt.h"
#include "flowable/text_line.h"

namespace quirewell::flowable {

struct VerticalGlyphMetrics {
    core::Pt advance;   // down the column after the character; never below 1 pt
    core::Pt offset_y;  // added to the pen's y where the glyph is drawn
    core::Pt offset_x;  // added to the glyph's x, aligning its font's middle with the primary font's
};

// The vertical metrics of character `c` in the paragraph's style. Never fails: without a registry, a font, a
// glyph or vertical tables the font's ascent and descent are used, and without those (size, 0, 0).
VerticalGlyphMetrics vertical_glyph_metrics(const ParagraphText& paragraph, char32_t c);

struct CjkRun {
    std::uint8_t upright = 0;  // 1: every character stands upright; 0: the run is set sideways
    std::string text;          // never empty
};

// The text cut into maximal runs of upright or sideways characters, in text order (none for an empty text):
// sideways-rl/-lr make everything sideways; else text-orientation upright makes everything upright, sideways
// everything sideways, and mixed stands the CJK, Hangul, Yi, fullwidth and pictograph ranges upright.
std::vector<CjkRun> split_cjk_runs(const ParagraphText& paragraph, std::string_view text);

// Whether a character stands upright under text-orientation mixed.
bool is_upright_in_mixed(char32_t c);

// The length of one column's text: the advances of its upright characters plus the widths of its sideways runs.
core::Pt vertical_column_length(const ParagraphText& paragraph, std::string_view text);

// Draws the columns of a vertical paragraph (every line of `lines` is one column, laid out for a column length
// of `column_length`): from the right edge of the box x..x+width for vertical-rl and sideways-rl, from its left
// edge for vertical-lr and sideways-lr; every column starts at y0, except in sideways-lr, whose text reads
// bottom to top from y0 + column_length. Each upright character and each sideways run gets its text shadows
// (their copies decorated at `decoration_offset`, the paragraph's) and its text.
void draw_vertical_columns(const ParagraphText& paragraph, core::Canvas& canvas, core::Pt x, core::Pt y0,
                           core::Pt width, core::Pt column_length, const std::vector<std::string>& lines,
                           core::Pt decoration_offset);

}  // namespace quirewell::flowable
