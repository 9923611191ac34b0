#pragma once
// The wrappers story building puts around the content of positioned, floated and clearing elements: each
// builder replaces an element's (or pseudo-element's) items by one block item holding the matching flowable.
#include <cstddef>
#include <vector>

#include "html_dom/dom.h"
#include "story/element_styler.h"
#include "story/story.h"
#include "style/computed_cascade.h"

namespace quirewell::story {

// Every builder takes the element's items (consumed) and its computed style. No items give no items. The wrapped
// child is the single item's flowable, or, for several items, one ContainerFlowable that groups them (visible
// when the element is, and marked as a wrapper box so that it splits and carries its positioned content as one
// unit). The returned item carries the style's flex-basis (none for auto, inherit and initial), grow and shrink,
// and the style's order for float and clear wrappers (0 for positioned ones). None of them fails.

// An AbsolutePositionedFlowable for position absolute or fixed: insets, width, height, z-index, the fixed flag
// and the local containing block flag (any grid line or start number given) from the style; text decoration is dropped from
// the content.
std::vector<StoryItem> make_absolute_positioned(std::vector<StoryItem> items, const style::ComputedStyle& style);

// A RelativePositionedFlowable with the style's insets, font sizes and z-index.
std::vector<StoryItem> make_relative_positioned(std::vector<StoryItem> items, const style::ComputedStyle& style);

// A FloatFlowable for float left (inline-start) or right (inline-end); any other float leaves the items as they
// are.
std::vector<StoryItem> make_float(std::vector<StoryItem> items, const style::ComputedStyle& style);

// A ClearFlowable for clear left, right or both; clear none leaves the items as they are.
std::vector<StoryItem> make_clear(std::vector<StoryItem> items, const style::ComputedStyle& style);

// Whether the element wraps its items in a relative box for a child image taller than itself: the element is
// not a flex or grid item, its overflow is visible, its position static and its height set and positive
// (percentages of 150 pt), and one of its img children (display not none, a set height resolved against the
// element's height) is taller. `own` is the element's style, `ancestors` the open ancestors' match records with the
// element's own last.
bool has_tall_image_child(const html_dom::DomNode& element, const style::ElementStyle& own,
                          const ElementStyler& styler, const style::AncestorRecords& ancestors);

// The wrappers of an element's block path, in order: absolute (position absolute or fixed), else relative
// (position relative, or `tall_image`), else float (not for flex and grid items); then clear (not for flex and
// grid items) on whatever came out.
std::vector<StoryItem> wrap_positioned_floated_cleared(std::vector<StoryItem> items, const style::ComputedStyle& style,
                                                       bool flex_or_grid_item, bool tall_image);

// Whether the item is a float (a FloatFlowable block item, perhaps inside metadata and clear wrappers).
bool is_float_item(const StoryItem& item);

// Moves the float items of an element's content (in document order) to the front of it, ahead of the inline
// content around them, so that the element's block places them at their sides instead of its lines carrying
// them as inline boxes. Returns how many floats were moved; the other items keep their order.
std::size_t hoist_float_items(std::vector<StoryItem>& content);

// Takes out of an element's content every float that follows something other than spaces and floats, leaving in
// its place an inline marker (flowable::FloatAnchorFlowable) numbered in document order from 0, and returns those
// floats in order, each carrying its marker's number: the element's block then places each one at the line where
// it stood. The floats in front of all content stay (they stand at the block's top).
std::vector<StoryItem> anchor_floats_after_content(std::vector<StoryItem>& content);

// Whether the item is such a marker.
bool is_float_anchor_item(const StoryItem& item);

// The wrapper of a ::before or ::after pseudo-element's items: absolute for position absolute or fixed,
// relative for relative; static and sticky leave the items as they are.
std::vector<StoryItem> wrap_positioned_pseudo_element(std::vector<StoryItem> items, const style::ComputedStyle& style);

}  // namespace quirewell::story
