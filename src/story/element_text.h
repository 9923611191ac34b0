#pragma once
// Element text and attribute values for the converters: the text of an element subtree (a br as U+2028, style
// and script left out), one attribute by name, numeric width and height attributes in CSS pixels, and the two
// rewrites of an inline element's items (atomic inline boxes, inline background bands).
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/geometry.h"
#include "core/pt.h"
#include "flowable/flowable.h"
#include "html_dom/dom.h"
#include "story/story.h"
#include "style/computed_style.h"

namespace quirewell::story {

// Appends the text of `node`'s subtree to `out`: texts in document order, U+2028 for a br, nothing from style or
// script elements (tags compared ignoring ASCII case).
void append_element_text(const html_dom::DomNode& node, std::string& out);

// The subtree's text normalised for `mode`, trimmed where white space collapses.
std::string normalized_element_text(const html_dom::DomNode& node, style::WhiteSpace mode);

// A copy of the value of the first attribute whose name equals `name` ignoring ASCII case; none for a node that
// is not an element or has no such attribute.
std::optional<std::string> element_attribute(const html_dom::DomNode& node, std::string_view name);

// A width or height attribute of img or svg in CSS pixels, as points: trailing "px" removed (repeatedly), the
// rest trimmed and read as a number; none when absent or unreadable. A non-finite product gives 0.
std::optional<core::Pt> parse_html_length_attribute(std::optional<std::string_view> value);

// A numeric SVG filter attribute in CSS pixels, as points: `default_value` when absent; none when the text is not
// a finite number.
std::optional<core::Pt> parse_px_number_or_default(std::optional<std::string_view> value, float default_value);

// Every item becomes an inline item aligned by `align`, its other fields kept (inline-block and the other
// atomic inline boxes).
std::vector<StoryItem> to_atomic_inline_items(std::vector<StoryItem> items, InlineVerticalAlign align);

// The values of the background band an inline element paints behind its text.
struct InlineBackgroundBand {
    flowable::BreakProperties break_properties;
    core::Pt content_height;  // raised to 0 when negative
    core::Pt vertical_offset;
    core::Color color;
    bool snap_to_css_pixels = false;
};

// Wraps every item's flowable in an InlineBackgroundFlowable with `band`. Every item must be inline: a block item
// is an internal fault.
std::vector<StoryItem> wrap_inline_backgrounds(std::vector<StoryItem> items, const InlineBackgroundBand& band);

}  // namespace quirewell::story
