#pragma once
// Text among inline content. The line layout of an inline formatting context breaks lines only between its
// items, so the text of one text node becomes a paragraph per word, with a collapsible space wherever the
// normalised text has a space: the words then break across lines like the text of one paragraph, and the
// spaces at the edges of a text node meet the items of the inline elements around it. Every item is marked
// for reading order as inline content.
#include <string_view>
#include <vector>

#include "core/text_style.h"
#include "flowable/collapsible_space_flowable.h"
#include "flowable/inline_layout.h"
#include "flowable/text_line.h"
#include "story/story.h"
#include "style/computed_style.h"

namespace quirewell::story {

// The metrics of one space set in `style` (width, line height, baselines, x-height, font ascent and descent),
// for the collapsible spaces between inline pieces. Never fails.
flowable::CollapsibleSpaceMetrics measure_inline_text_item(const core::TextStyle& style,
                                                           const flowable::SharedFontRegistry& fonts);

// While one is open on a thread (they nest), the texts converted there reuse the word paragraph of a style
// whose text was converted shortly before, instead of making it again; the last one to close lets go of them.
// A story build holds one.
class WordPrototypeScope {
public:
    WordPrototypeScope();
    ~WordPrototypeScope();
    WordPrototypeScope(const WordPrototypeScope&) = delete;
    WordPrototypeScope& operator=(const WordPrototypeScope&) = delete;
};

// The inline items of the text of one text node whose element is styled `style`, each aligned by `align` and
// marked by mark_reading_layout; empty for text that normalises to nothing. Where white space wraps at spaces
// (normal, pre-line) each word is a paragraph of its own (role "Span", no text indent) with one collapsible
// space between two words and at either edge that had white space, and a pre-line line feed is a forced line
// break; elsewhere the text is one paragraph (pre, pre-wrap, break-spaces and preserve-spaces keep their spaces
// in it, nowrap keeps its words on one line). text-transform applies to the text before it is cut.
// `owner`, when given and holding `style`, lets an open WordPrototypeScope find the style's word paragraph by
// the record instead of comparing values.
std::vector<story::StoryItem> convert_text_nodes(std::string_view text, const style::ComputedStyle& style,
                                                 flowable::InlineVerticalAlign align,
                                                 const flowable::SharedFontRegistry& fonts,
                                                 const style::SharedComputedStyle* owner = nullptr);

// Text that touches other text without white space between them ("a<b>b</b>c": the two sides of an element
// seam) forms one word: each run of two or more such inline text items becomes one inline item holding a
// formatting context of their own that never wraps, so the line layout cannot break inside the word. Runs that
// meet at a character where lines may break without a space (CJK ideographs and kana) are left as they are.
std::vector<story::StoryItem> keep_touching_text_together(std::vector<story::StoryItem> items);

// Each item's flowable inside a MetaFlowable carrying ("qw.reading.layout", "block") for a block item or
// ("qw.reading.layout", "inline") for an inline one; order, forms and the other fields are kept. The two pair
// lists are built once and shared by every marker.
std::vector<story::StoryItem> mark_reading_layout(std::vector<story::StoryItem> items);

}  // namespace quirewell::story
