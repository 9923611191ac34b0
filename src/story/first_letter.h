#pragma once
// ::first-letter and ::first-line of a text block set as one paragraph. The first letter (with the punctuation
// around it) leaves the paragraph's text and is drawn as the paragraph's drop cap: inline beside the first line
// without initial-letter, sunk over several lines with it. The first line's style travels with the paragraph
// and is applied where its line layout knows which words the first line holds.
#include <optional>
#include <string>
#include <string_view>

#include "flowable/paragraph.h"
#include "style/computed_cascade.h"

namespace quirewell::story {

// The first-letter part of `text` and the rest: white space before the letter is passed over, punctuation before
// and after it joins it, and the first other character is the letter. None when the text holds no letter.
struct FirstLetterSplit {
    std::string letter;  // from the start of the text up to the end of the first letter's trailing punctuation
    std::string rest;
};
std::optional<FirstLetterSplit> split_first_letter(std::string_view text);

// Applies the block's ::first-letter style (`first_letter`) and ::first-line style (`first_line`) to a
// paragraph holding the block's whole text in `style`, the text already transformed by the block's
// text-transform. A first letter whose style changes nothing of the text's look is not split off; a first-line
// style that changes nothing is not kept. The paragraph keeps its registry.
void apply_first_letter_and_line(flowable::Paragraph& paragraph, const style::ComputedStyle& style,
                                 const style::ComputedStyle* first_letter, const style::ComputedStyle* first_line);

// The style a text of an inline element (`own`) takes on its block's first formatted line: each property the
// ::first-line rule (`line`, styled under the block's `block`) can set takes the line's value where the element
// has the block's own (it inherits it), and keeps its own where it sets one (a <b>'s weight, a link's colour).
style::ComputedStyle first_line_text_style(const style::ComputedStyle& own, const style::ComputedStyle& block,
                                           const style::ComputedStyle& line);
// Whether `line` changes anything first_line_text_style takes from it.
bool first_line_restyles(const style::ComputedStyle& block, const style::ComputedStyle& line);

// How far a first letter set on the first line (not sunk) raises that line's top: the letter's inline box, its
// line height centred on its glyphs, standing above the line's own. 0 without such a letter.
core::Pt first_letter_line_growth(const flowable::Paragraph& paragraph);

}  // namespace quirewell::story
