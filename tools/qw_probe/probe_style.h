#pragma once

// Helpers shared by the style probes (css-cascade, css-computed): the sheet built from the optional built-in CSS
// and the document's, an element's style attribute, and the generated-box suffix of a selector argument.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "css_syntax/css_rules.h"
#include "style/stylesheet.h"
#include "style/selector_match.h"

namespace quirewell::probe {

// The built-in sheet (optional) first, then the document's; the author order threshold lies between them.
inline void build_probe_stylesheet(const std::string& css, const std::string* agent_css, style::Stylesheet& sheet,
                                   std::uint32_t& threshold) {
    style::BuildContext context;
    if (agent_css) style::build_stylesheet(css_syntax::parse_stylesheet_recovering(*agent_css, {}), sheet, context);
    threshold = sheet.next_source_order;
    style::build_stylesheet(css_syntax::parse_stylesheet_recovering(css, {}), sheet, context);
    style::index_stylesheet(sheet);
}

inline std::optional<std::string_view> inline_style_of(const style::ElementMatchInfo& e) {
    if (const std::string_view* s = e.attribute("style")) return *s;
    return std::nullopt;
}

// Takes a trailing "::before", "::after" or "::marker" off `selector` and names the generated box it asks for.
inline style::PseudoElement take_pseudo_element_suffix(std::string& selector) {
    const std::pair<std::string_view, style::PseudoElement> pseudos[] = {
        {"::before", style::PseudoElement::Before}, {"::after", style::PseudoElement::After},
        {"::marker", style::PseudoElement::Marker}};
    for (const auto& [suffix, pseudo] : pseudos) {
        if (selector.size() > suffix.size() && selector.ends_with(suffix)) {
            selector.resize(selector.size() - suffix.size());
            return pseudo;
        }
    }
    return style::PseudoElement::None;
}

}  // namespace quirewell::probe
