/*
 * Gathers text and numbers from DOM nodes for the converters and rewrites lists of story items.
 * Text is first collected raw by a depth-first walk and only then normalised, so white space that
 * spans element borders is handled as one string. The length readers share one path: a
 * finite-number parse, then the conversion from CSS pixels to points. The item rewrites take their
 * list by value and hand it back, so a caller moves its list in.
 */
#include "story/element_text.h"

#include <cmath>
#include <utility>

#include "story/text_convert.h"
#include "core/result.h"
#include "core/text.h"
#include "story/decimal_number.h"
#include "flowable/inline_background_flowable.h"
#include "story/story_values.h"

namespace quirewell::story {

void append_element_text(const html_dom::DomNode& node, std::string& out) {
    // An explicit stack keeps deep documents off the call stack.
    std::vector<const html_dom::DomNode*> stack{&node};
    while (!stack.empty()) {
        const html_dom::DomNode* n = stack.back();
        stack.pop_back();
        if (n->kind() == html_dom::DomNodeKind::Text) {
            out += n->text();
            continue;
        }
        // Nodes that are neither text nor elements add nothing, and the walk does not go below
        // them.
        if (!n->is_element()) continue;
        const std::string& name = n->local_name();
        if (core::ascii_iequals(name, "br")) {
            out += "\xE2\x80\xA8";
            continue;
        }
        if (core::ascii_iequals(name, "style") || core::ascii_iequals(name, "script")) continue;
        // Pushed last to first, because the stack pops the newest entry: for children a, b the
        // walk pushes b, then a, and visits a first.
        for (auto it = n->children().rbegin(); it != n->children().rend(); ++it) stack.push_back(it->get());
    }
}

std::string normalized_element_text(const html_dom::DomNode& node, style::WhiteSpace mode) {
    std::string raw;
    append_element_text(node, raw);
    return story::normalize_whitespace(raw, mode, story::Trim::Ends);
}

std::optional<std::string> element_attribute(const html_dom::DomNode& node, std::string_view name) {
    if (!node.is_element()) return std::nullopt;
    // Only the local part of the attribute name is compared, and the first match in attribute
    // order wins.
    for (const auto& [key, value] : node.attributes())
        if (core::ascii_iequals(key.local_name, name)) return value;
    return std::nullopt;
}

namespace {

// A CSS pixel is 1/96 inch and a point 1/72 inch, hence the factor 0.75: 16 pixels are 12 points.
core::Pt css_pixels(float number) {
    const float points = number * 0.75f;
    return std::isfinite(points) ? core::pt_from_f32(points) : core::Pt{};
}

}  // namespace

std::optional<core::Pt> parse_html_length_attribute(std::optional<std::string_view> value) {
    if (!value) return std::nullopt;
    std::string_view text = *value;
    while (text.size() >= 2 && text.substr(text.size() - 2) == "px") text.remove_suffix(2);
    const std::optional<float> number = parse_finite_f32(core::trim_unicode_white_space(text), 0.0f);
    if (!number) return std::nullopt;
    return css_pixels(*number);
}

std::optional<core::Pt> parse_px_number_or_default(std::optional<std::string_view> value, float default_value) {
    // An absent attribute has to reach the parser as nullopt to get the default; text that is
    // present never falls back to it.
    const std::optional<float> number =
        parse_finite_f32(value ? std::optional(core::trim_unicode_white_space(*value)) : std::nullopt,
                               default_value);
    if (!number) return std::nullopt;
    return css_pixels(*number);
}

std::vector<StoryItem> to_atomic_inline_items(std::vector<StoryItem> items, InlineVerticalAlign align) {
    return set_items_vertical_align(std::move(items), align);
}

std::vector<StoryItem> wrap_inline_backgrounds(std::vector<StoryItem> items, const InlineBackgroundBand& band) {
    const core::Pt height = band.content_height < core::Pt{} ? core::Pt{} : band.content_height;
    for (StoryItem& item : items) {
        // A fault midway leaves no half-wrapped list with the caller, since the items already
        // wrapped are destroyed with the by-value parameter.
        if (item.form != StoryItem::Form::Inline)
            throw core::InternalFault(
                "internal error: entered unreachable code: simple inline backgrounds require inline layout fragments");
        item.flowable = std::make_unique<flowable::InlineBackgroundFlowable>(
            band.break_properties, std::move(item.flowable), height, band.vertical_offset, band.color,
            band.snap_to_css_pixels);
    }
    return items;
}

}  // namespace quirewell::story
