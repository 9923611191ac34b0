/*
 * Small helpers for reading SVG names, references and rectangles out of a parsed XML document.
 * They keep no state and report unusable input as an empty optional or a plain false.
 */
#include "svg/svg_xml.h"

#include <cmath>

#include "svg_path/svg_numbers.h"

namespace quirewell::svg {

// Cuts at the last colon, so "svg:rect" gives "rect". The result is a view into the argument and
// lives no longer than it does.
std::string_view svg_local_name(std::string_view qualified_name) {
    const std::size_t colon = qualified_name.rfind(':');
    return colon == std::string_view::npos ? qualified_name : qualified_name.substr(colon + 1);
}

std::string_view xml_element_local_name(const xml::XmlDocument& document, std::uint32_t element) {
    return svg_local_name(document.elements[element].name);
}

// Double quotes go before single ones, and unpaired quotes go too. Single quotes inside double
// ones are thus both removed, while double quotes inside single ones remain.
std::string_view svg_strip_quotes(std::string_view t) {
    while (!t.empty() && t.front() == '"') t.remove_prefix(1);
    while (!t.empty() && t.back() == '"') t.remove_suffix(1);
    while (!t.empty() && t.front() == '\'') t.remove_prefix(1);
    while (!t.empty() && t.back() == '\'') t.remove_suffix(1);
    return t;
}

std::optional<std::string> svg_href_fragment(const xml::XmlDocument& document, std::uint32_t element) {
    auto value = xml::xml_element_attribute(document, element, "href");
    if (!value) value = xml::xml_element_attribute(document, element, "xlink:href");
    if (!value) return std::nullopt;
    const std::string_view t = svg_strip_quotes(svg_path::svg_trim(*value));
    // Accepts references within the same document only: "#a" gives "a", while a lone "#" or
    // "file.svg#a" gives nothing.
    if (t.size() < 2 || t[0] != '#') return std::nullopt;
    return std::string(t.substr(1));
}

// Folds ASCII letters only; other bytes, including those of UTF-8 sequences, must match exactly.
bool svg_equals_ignore_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = char(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = char(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

bool is_object_bounding_box(std::string_view text) { return svg_equals_ignore_case(text, "objectboundingbox"); }

// Orders the edges for negative sizes: x = 10 with width -4 gives left 6 and right 10.
std::optional<SvgEdges> svg_rect_edges(float x, float y, float width, float height) {
    SvgEdges e;
    if (width >= 0.0f) {
        e.left = x;
        e.right = x + width;
    } else {
        e.left = x + width;
        e.right = x;
    }
    if (height >= 0.0f) {
        e.top = y;
        e.bottom = y + height;
    } else {
        e.top = y + height;
        e.bottom = y;
    }
    // Catches infinite or NaN input as well as sums that overflow; a NaN size takes the else
    // branch above and ends here.
    if (!std::isfinite(e.left) || !std::isfinite(e.top) || !std::isfinite(e.right) || !std::isfinite(e.bottom)) {
        return std::nullopt;
    }
    return e;
}

}  // namespace quirewell::svg
