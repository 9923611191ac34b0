#include "story/plain_inline.h"

#include <string>
#include <string_view>

#include "css_syntax/css_scan.h"
#include "story/inline_boxes.h"
#include "story/story_values.h"

namespace quirewell::story {

namespace {

bool is_replaced_or_rule(std::string_view name) {
    static constexpr std::string_view kNames[] = {"hr",    "img",   "svg",    "video",  "audio",
                                                  "embed", "input", "canvas", "iframe", "object"};
    for (std::string_view n : kNames)
        if (n == name) return true;
    return false;
}

// `path` ends with the match record of `element`; it is extended for each child examined below and restored.
bool plain_below(const html_dom::DomNode& element, const style::StyleContext& context,
                 const style::ElementMatchInfo& info, const style::ElementStyle& own,
                 style::AncestorRecords& path, bool beside_floated_media, const ElementStyler* styler) {
    const bool asked = styler != nullptr && styler->records_per_element();
    std::size_t next_record = 0;
    for (const html_dom::DomHandle& child : element.children()) {
        if (!child || !child->is_element()) continue;
        // The records list the element children in document order; a tree they do not follow is not flat.
        const style::ElementMatchInfo* found = asked ? styler->match_info(*child)
                                               : next_record < info.children.size() ? info.children[next_record++]
                                                                                     : nullptr;
        if (found == nullptr) return false;
        const style::ElementMatchInfo& record = *found;
        const std::string name = css_syntax::ascii_lower(child->local_name());
        if (record.tag != name) return false;
        const style::ElementStyle child_style =
            style::compute_element_style(context, record, &own, child->attribute("style"), path);
        const style::ComputedStyle& cs = *child_style.style;
        for (const auto& [attribute, value] : record.attributes) {
            if (attribute == "data-qw-a11y-only" && story::parse_truthy_attribute(value)) return false;
        }
        // A hidden child with content makes the content not flat: the flat road collects every descendant's
        // text, and would print the hidden text; the children road leaves the child out. One without child
        // nodes (a hidden img or br) has nothing to print on either road.
        if (cs.display == style::Display::None) {
            if (child->children().empty()) continue;
            return false;
        }
        if (name == "br") continue;
        if (beside_floated_media && is_floated_media(name, cs)) continue;
        if (is_replaced_or_rule(name)) return false;
        if (cs.display != style::Display::Inline && cs.display != style::Display::Contents) return false;
        if (!story::text_styles_equal(cs, *own.style)) return false;
        if (story::has_inline_box_decoration(cs) || cs.float_ != 0) return false;
        if (style::compute_derived_box_style(context, record, child_style, style::PseudoElement::Before)) return false;
        if (style::compute_derived_box_style(context, record, child_style, style::PseudoElement::After)) return false;
        path.push_back(&record);
        const bool plain = plain_below(*child, context, record, child_style, path, false, styler);
        path.pop_back();
        if (!plain) return false;
    }
    return true;
}

}  // namespace

bool is_plain_inline_content(const html_dom::DomNode& element, const style::StyleContext& context,
                             const style::ElementMatchInfo& info, const style::ElementStyle& own,
                             const style::AncestorRecords& path, bool beside_floated_media,
                             const ElementStyler* styler) {
    style::AncestorRecords open = path;
    return plain_below(element, context, info, own, open, beside_floated_media, styler);
}

bool is_floated_media(std::string_view name, const style::ComputedStyle& style) {
    return (name == "img" || name == "svg") && (style.float_ == 1 || style.float_ == 2) &&
           style.position == style::Position::Static;
}

}  // namespace quirewell::story
