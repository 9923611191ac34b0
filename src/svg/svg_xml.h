#pragma once

// Small helpers every SVG reader shares: local names, href fragments, the objectBoundingBox keyword and rectangle
// edges. Attributes are looked up with xml::xml_element_attribute (exact name first, then the local part of a
// prefixed name).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "xml/xml_parser.h"

namespace quirewell::svg {

// The text after the last ":" of a qualified name (the whole name when it has none).
std::string_view svg_local_name(std::string_view qualified_name);
// The local name of an element of the document; borrowed from it.
std::string_view xml_element_local_name(const xml::XmlDocument& document, std::uint32_t element);

// The id an element's href (else xlink:href) names: trimmed, stripped of double then single quotes, "#id" with a
// non-empty id. Anything else (other documents, url(...)) gives nothing.
std::optional<std::string> svg_href_fragment(const xml::XmlDocument& document, std::uint32_t element);

// Exactly the keyword objectBoundingBox in any ASCII letter case; surrounding blanks make it false.
bool is_object_bounding_box(std::string_view text);

struct SvgEdges {
    float left = 0, top = 0, right = 0, bottom = 0;
    friend bool operator==(const SvgEdges&, const SvgEdges&) = default;
};
// The edges of a rectangle whose width or height may be negative; nothing when an edge is not finite.
std::optional<SvgEdges> svg_rect_edges(float x, float y, float width, float height);

// ASCII case-insensitive equality.
bool svg_equals_ignore_case(std::string_view a, std::string_view b);

// Strips every leading and trailing double quote, then every leading and trailing single quote.
std::string_view svg_strip_quotes(std::string_view text);

}  // namespace quirewell::svg
