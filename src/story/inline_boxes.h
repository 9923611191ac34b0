#pragma once

// Inline elements that are boxes of their own in the line: a background, borders, padding or margins make the
// element an InlineBoxDecoration (flowable/inline_box_paint.h) that its items point at.

#include <memory>
#include <vector>

#include "flowable/inline_box_paint.h"
#include "story/story.h"
#include "style/computed_cascade.h"

namespace quirewell::story {

// Whether an inline element with `style` paints something of its own or takes room with its edges.
bool has_inline_box_decoration(const style::ComputedStyle& style);

// The element's decoration: its painting values, resolved edges and font content area. Null when it has none.
std::shared_ptr<flowable::InlineBoxDecoration> inline_box_decoration(const style::ComputedStyle& style,
                                                                     const flowable::SharedFontRegistry& fonts);

// Puts the inline items of an element's content inside `box`: items without a box get it, the outermost box of
// the others gets it as its parent; the first inline item starts the box and the last one ends it.
void attach_inline_box(std::vector<StoryItem>& items, const std::shared_ptr<flowable::InlineBoxDecoration>& box);

}  // namespace quirewell::story
