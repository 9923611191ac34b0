#pragma once

// Visual order of the boxes of one line of an inline formatting context. The inline layout places its boxes
// (words, spaces, inline blocks, images) left to right in logical order; a line holding right-to-left text, or
// any line of a right-to-left block, is drawn with its boxes in the order the bidirectional algorithm gives:
// the line's text (an object box counts as U+FFFC) is analysed at the block's level, each box takes the lowest
// level of its letters and digits (of all its characters when it has none), and the boxes are reversed level by
// level as rule L2 reverses characters. Inside a box the word's own drawing orders its characters.

#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "core/pt.h"
#include "core/text_style.h"

namespace quirewell::flowable {

struct InlineBidiBox {
    std::string_view text;  // a word's or a space's characters (borrowed); ignored for an object
    bool object = false;    // an inline block, an image or any other box that is not text
    core::Pt x;             // from the line start, as laid out
    core::Pt width;
};

// The x of each box (in the order given, which is the logical order) once the line is put in visual order, the
// boxes standing side by side from the leftmost box's x, each as wide as laid out; nothing when the line
// needs no reordering (a left-to-right block whose text holds no right-to-left character).
std::optional<std::vector<core::Pt>> inline_visual_positions(std::span<const InlineBidiBox> boxes,
                                                             core::Direction direction);

}  // namespace quirewell::flowable
