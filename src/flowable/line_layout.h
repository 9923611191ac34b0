#pragma once

// Paragraph line layout: the lines of a ParagraphText at one available width, greedy, through the paragraph's
// line cache. A width below 1 pt lays out at exactly 1 pt. The white-space flags choose the filler: no_wrap keeps
// every newline-separated segment on one line; preserve_spaces keeps every space and fills character by
// character; otherwise white space collapses and lines fill word by word. Words that do not fit an empty line are
// split at soft hyphens, at their own hyphens, then between characters where the style allows it. No-break spaces
// never offer a break.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/pt.h"
#include "core/text_style.h"
#include "flowable/text_line.h"

namespace quirewell::flowable {

// The shared lines of the paragraph at `available_width`. Never fails.
SharedLineLayout layout_paragraph_text(const ParagraphText& paragraph, core::Pt available_width);
// The lines of a paragraph cut at one width, with what the rests cut from them need worked out once. A rest is a
// tail of these lines (CutTail, text_line.h): its text is a slice of `text`, its segment kinds a slice of `kinds`,
// and at the cut's width its lines are the cut's own from its first on, so a rest cut again on every page costs
// the page it prints, not what is left of the paragraph. Never changed once built.
struct CutLines {
    std::int64_t width_key = 0;
    SharedLineLayout lines;
    // The lines one a segment (joined at newlines), and where each starts in it (one entry more: the end + 1).
    // Shared with every rest, whose text is its tail.
    std::shared_ptr<const std::string> text;
    std::vector<std::size_t> text_begin;
    std::vector<std::uint8_t> kinds;            // each line's BreakKind
    std::vector<core::Pt> widest_from;          // the widest extent of the lines from i on (one entry more: 0)
    std::vector<std::uint8_t> soft_hyphen_from;  // whether a line from i on holds U+00AD (one entry more: 0)
    // Whether the rest from line i lays out at `width_key` to these lines: `keeps` and i >= `plain_from` (from there
    // on no line has an offset, a right inset or a drop, so each is one line again from the start of a line).
    bool keeps = false;
    std::size_t plain_from = 0;
    // Whether the lines join back into one flow (rewrap_flow): no wrapping and a line clamp keep them as they are,
    // and a word cut at a soft hyphen ends its line with the hyphen character while hyphenation is on.
    bool rewraps = false;
    bool hyphenates = false;
};

// The cut of `paragraph`'s lines at `width_key`: the text, kinds and extents of every line, and whether its rests
// keep them (none of an indent on every line, a drop cap, floats, a first-line style, a clamp or an ellipsis).
std::shared_ptr<const CutLines> cut_lines(const ParagraphText& paragraph, const SharedLineLayout& lines,
                                          std::int64_t width_key);
// Whether the rest from line `first` keeps the cut's lines at the cut's width, and whether it wraps its flow at
// other widths.
bool cut_keeps_lines(const CutLines& cut, std::size_t first);
bool cut_rewraps(const CutLines& cut, std::size_t first);
// The text of the rest from line `first` (its lines one a segment): a tail of the cut's text, shared with it.
ParagraphString cut_rest_text(const CutLines& cut, std::size_t first);
// The flow a rest wraps at another width than its cut's: its lines joined at the breaks between them, and the
// segment kinds of that text (no rewrap of its own).
std::pair<std::string, SharedParagraphTextRare> rewrap_flow(const RewrapText& rewrap);

// Consecutive lines of a paragraph at one width: a whole layout, or a rest's tail of the lines it was cut from
// (whose first line follows no forced break and every later one follows one, as they would laid out afresh from
// its text of one line a segment). Holds what it points into.
class LineSpan {
public:
    explicit LineSpan(SharedLineLayout layout);
    explicit LineSpan(const CutTail& tail);
    std::size_t size() const { return count_; }
    bool empty() const { return count_ == 0; }
    const LineRecord& operator[](std::size_t i) const { return lines_[i]; }
    const LineRecord* begin() const { return lines_; }
    const LineRecord* end() const { return lines_ + count_; }
    bool after_forced_break(std::size_t i) const { return tail_.cut ? i > 0 : lines_[i].after_forced_break; }
    // The rest's place in its cut, or null for a whole layout. A tail's lines have no drop.
    const CutTail* tail() const { return tail_.cut ? &tail_ : nullptr; }
    // The layout the lines are in: the whole layout, or the cut's lines for a tail.
    const SharedLineLayout& layout() const { return owner_; }
    // The widest extent of the lines (a lookup for a tail).
    core::Pt widest_extent() const;
    // A copy of the lines with the flags they have in this span.
    LineLayout copy() const;

private:
    SharedLineLayout owner_;
    CutTail tail_;
    const LineRecord* lines_ = nullptr;
    std::size_t count_ = 0;
};

// The lines of the paragraph at `available_width`: a rest's tail of its cut at the cut's width, else
// layout_paragraph_text's lines. Never fails.
LineSpan paragraph_lines(const ParagraphText& paragraph, core::Pt available_width);
// A copy of the lines a rest keeps at `width_key` (see paragraph_lines), or null when it keeps none there.
SharedLineLayout kept_line_layout(const ParagraphText& paragraph, std::int64_t width_key);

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
// The same with the room of each piece in turn: `width_of_piece(k)` for the k-th piece (its line's width).
std::vector<std::string> split_at_characters(const ParagraphText& paragraph, std::string_view word,
                                             const std::function<core::Pt(std::size_t)>& width_of_piece);
// Whether a line may break between the adjacent characters `a` and `b` of one word: always under word-break
// break-all or anywhere and line-break anywhere, never under keep-all, else where either is a CJK character,
// except after opening and before closing punctuation (and before small kana under line-break strict).
bool may_break_between_characters(const core::TextStyle& style, char32_t a, char32_t b);
// Whether a line may break after a question mark that `next` follows, as after the "?" of a URL's query
// ("search?" and "q=1"): not before what may not begin a line (closing brackets, "?" and "!", the separators
// , . : ; and /, quotation marks, a hyphen, a bar), nor before a combining mark.
bool may_break_after_question_mark(char32_t next);
// The end of the piece of `word` that starts at `start`: just after its next "-", or after its next "?" where a
// line may break, else the word's end.
std::size_t word_piece_end(std::string_view word, std::size_t start);
// Whether `word` may break between characters under the style's word-break and the layout's break-long-words.
bool word_may_break_between_characters(core::WordBreak word_break, std::string_view word, bool break_long_words);

}  // namespace quirewell::flowable
