#pragma once
// Small operations the element walk and the converters call on every element or item: the vertical alignment
// of inline items, HTML attribute values, whether a child leaves its parent's text run unchanged, whether an
// element's children are inline content, and the counter step of an element (with the start value of counters
// reset as reversed(name)).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/pt.h"
#include "html_dom/dom.h"
#include "story/counters.h"
#include "story/element_styler.h"
#include "story/story.h"

namespace quirewell::story {

// The alignment an inline item of `style` carries. `font_size` is used only by sub and super (the caller
// chooses it: the parent's font size for an element's own alignment); a length is resolved against the line
// height (percentages) and the style's font sizes, and raises the item when positive.
InlineVerticalAlign resolve_inline_vertical_align(const style::ComputedStyle& style, core::Pt font_size);

// Gives every item `align`; block items become inline items with their other fields kept.
std::vector<StoryItem> set_items_vertical_align(std::vector<StoryItem> items, InlineVerticalAlign align);

// A numeric HTML attribute in CSS pixels, as points (× 0.75): none for a node that is not an element, a missing
// attribute, text that is not a number (units included), and negative, infinite or NaN values.
std::optional<core::Pt> numeric_attribute(const html_dom::DomNode& node, std::string_view name);

// A boolean attribute value: empty (after trimming), "1", "on", "yes" and "true" (any ASCII case) are true.
bool parse_truthy_attribute(std::string_view value);

// Whether a child styled `child` leaves the text run of its parent styled `parent` unchanged: the same text
// style and text switches, and no box of its own (no margin, padding, border, background, shadow, filter, clip,
// outline, transparency, transform, positioning, float, size or generated content).
bool text_styles_equal(const style::ComputedStyle& child, const style::ComputedStyle& parent);

// Whether `element` (styled `style`; `ancestors` are the match records its children are styled under, root first,
// the element's own last) holds inline content with something in it: text that survives white-space
// normalisation, a br, or inline-level children; a block-level child (or an hr, video, audio, embed, canvas,
// iframe or object) makes the answer false.
bool style_element_subtree(const html_dom::DomNode& element, const ElementStyler& styler,
                           const style::ElementStyle& style, const style::AncestorRecords& ancestors);

// The counter step of an element: counters reset as reversed(name) start at the count of the increments below
// them (reversed_counter_start), then every counter property is applied to `state`. Returns the names the
// element instantiated, for CssCounters::remove when the element ends.
std::vector<std::string> apply_element_counters(const html_dom::DomNode& element, const ElementStyler& styler,
                                                const style::ElementStyle& style,
                                                const style::AncestorRecords& ancestors,
                                                GeneratedContentState& state);

// The result of counting a reversed counter's increments over an element's subtree.
struct ReversedCounterWalk {
    std::int32_t value = 0;  // the negated increments summed (32-bit, saturating)
    std::int32_t first = 0;  // the most recent non-zero negated increment met
    bool ended = false;      // a counter-set of the counter ended the walk
};

// Walks `element` (its own values, ::before, its element children recursively, ::after) and sums the negated
// increments of counter `name`; a descendant that resets the counter starts a counter of its own and adds
// nothing, a counter-set of it ends the walk. `first_call` marks the element that resets the counter.
ReversedCounterWalk reversed_counter_start(std::string_view name, const html_dom::DomNode& element,
                                           const ElementStyler& styler, const style::ElementStyle& style,
                                           const style::AncestorRecords& ancestors,
                                           bool first_call);

// The texts as a JSON array of strings: ["a","b"]; an empty list gives [].
std::string json_string_array(const std::vector<std::string>& texts);

// Whether one of `words` equals `keyword` byte for byte.
bool word_list_contains(const std::vector<std::string>& words, std::string_view keyword);

}  // namespace quirewell::story
