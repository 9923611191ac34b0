#pragma once

// Paragraph line layout: the lines of a ParagraphText at one available width, greedy, through the paragraph's
// line cache. A width below 1 pt lays out at exactly 1 pt. The white-space flags choose the filler: no_wrap keeps
// every newline-separated segment on one line; preserve_spaces keeps every space and fills character by
// character; otherwise white space collapses and lines fill word by word. Words that do not fit an empty line are
// split at soft hyphens, at their own hyphens, then between characters where the style allows it. No-break spaces
// never offer a break.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "core/pt.h"
#include "core/text_style.h"
#include "flowable/text_line.h"

namespace quirewell::flowable {

// The shared lines of the paragraph at `available_width`. Never fails.
SharedLineLayout layout_paragraph_text(const ParagraphText& paragraph, core::Pt available_width);
// How many of the paragraph layouts a thread laid out last stay alive without a reader (a paragraph's line
// cache does not keep its layouts alive), and how many lines they may hold between them (the newest two stay
// whatever their size).
inline constexpr std::size_t kRetainedLineLayouts = 1024;
inline constexpr std::size_t kRetainedLines = std::size_t{1} << 12;
// Empties the calling thread's slots of word layouts (paragraphs without a line cache) and lets go of its recent
// paragraph layouts and of its remembered word widths; the layouts live on only with their readers.
void release_word_line_layouts();
// A copy of every line's text at `width`.
std::vector<std::string> paragraph_line_texts(const ParagraphText& paragraph, core::Pt width);
// `text` shortened so that it followed by "…" fits `available_width` (unchanged when it fits already).
std::string fit_with_ellipsis(const ParagraphText& paragraph, std::string_view text, core::Pt available_width);
// `text` with the text-transform applied through the full Unicode case mappings (capitalize title-cases the
// first character after a space, tab or line feed).
std::string apply_text_transform(std::string_view text, TextTransform transform);

// The word splitters: each returns the pieces of `word` that fit `available_width`, or nothing when it declines.
std::optional<std::vector<std::string>> split_at_soft_hyphens(const ParagraphText& paragraph, std::string_view word,
                                                              core::Pt available_width);
std::optional<std::vector<std::string>> split_at_hyphens(const ParagraphText& paragraph, std::string_view word,
                                                         core::Pt available_width);
// Never declines; at least one piece.
std::vector<std::string> split_at_characters(const ParagraphText& paragraph, std::string_view word,
                                             core::Pt available_width);
// Whether a line may break between the adjacent characters `a` and `b` of one word: always under word-break
// break-all or anywhere and line-break anywhere, never under keep-all, else where either is a CJK character,
// except after opening and before closing punctuation (and before small kana under line-break strict).
bool may_break_between_characters(const core::TextStyle& style, char32_t a, char32_t b);
// Whether `word` may break between characters under the style's word-break and the layout's break-long-words.
bool word_may_break_between_characters(core::WordBreak word_break, std::string_view word, bool break_long_words);

}  // namespace quirewell::flowable
