#pragma once

// Widths of the words of plain paragraphs, remembered across paragraphs by this thread. Line filling measures
// every word of every paragraph, and most words recur across a document in the same face and size; each new
// paragraph has fresh width caches of its own, so without this every paragraph measured its words through every
// cache layer again. A word is remembered only when it was measured in the paragraph's primary face alone
// (covered by it, no tab, no soft hyphen, no small caps, no unicode-range on the primary), where its width
// depends on nothing but the face, the size, the kerning and ligature switches and the letter and word spacing:
// those make the key, so a remembered width is the width text_run_width gives.

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

#include "core/pt.h"
#include "flowable/text_line.h"

namespace quirewell::flowable {

struct WordWidthContext;

// The memo of words measured like `paragraph`'s (null when its words may take another road: no registry, small
// caps, a primary that is not registered or has a unicode-range list). The reference is valid until this thread's
// next call; a copy shares the context, which the memo may drop later while the holder keeps using it alone.
const std::shared_ptr<WordWidthContext>& word_width_context(const ParagraphText& paragraph);
// text_run_width(paragraph, word), remembered in `context` when the word is measured in the primary face alone.
// `context` must come from word_width_context(paragraph).
core::Pt remembered_word_width(WordWidthContext& context, const ParagraphText& paragraph, std::string_view word);

// A word's width and, where it has one, the shaped advance (font units) it adds to a line put together from
// shaped words, which lets a line's width be summed from its words (summed_line_width) instead of measured again.
struct RememberedWord {
    core::Pt width;
    std::int64_t units = 0;
    bool summable = false;  // `units` holds the word's shaped advance
    bool any_glyph = false;
};
// remembered_word_width with the word's shaped advance.
RememberedWord remembered_word(WordWidthContext& context, const ParagraphText& paragraph, std::string_view word);
// text_run_width(paragraph, text) for a text of remembered summable words joined by single spaces whose advances
// add up to `units` (`any_glyph`: one of them has a glyph); nothing where the text is measured another way.
std::optional<core::Pt> summed_line_width(const WordWidthContext& context, const ParagraphText& paragraph,
                                          std::string_view text, std::int64_t units, bool any_glyph);
// Lets go of this thread's memo (and the registries it holds).
void release_word_width_memo();

}  // namespace quirewell::flowable
