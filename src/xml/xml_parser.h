#pragma once

// A small strict XML parser for SVG and XMP: no DTDs, no namespaces (names stay as written), no external
// entities. The document is a flat arena of elements in pre-order, addressed by index.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "core/result.h"

namespace quirewell::xml {

// One item of an element's mixed content: a text run (or CDATA section), or a child element's index.
struct XmlText {
    std::string text;
};
struct XmlChild {
    std::uint32_t index = 0;
};
using XmlContent = std::variant<XmlText, XmlChild>;

struct XmlElement {
    std::optional<std::uint32_t> parent;  // absent for the root only
    std::string name;                     // qualified name as written
    std::vector<std::pair<std::string, std::string>> attributes;  // source order; values decoded
    std::vector<std::uint32_t> children;
    std::vector<XmlContent> content;
    std::optional<std::string> text;  // a copy of the first text item
};

struct XmlDocument {
    std::vector<XmlElement> elements;  // pre-order
    std::uint32_t root = 0;
};

// A static message and the byte offset where it was raised.
struct XmlError {
    std::string_view message;
    std::size_t offset = 0;
};

// Parses UTF-8 text; the first error ends the parse and nothing partial is returned.
core::Result<XmlDocument, XmlError> parse_xml(std::string_view text);

// The element's first attribute named exactly `name`; when none and `name` has no ":", the first attribute
// whose name after its last colon equals `name`. An index out of range is an internal fault.
std::optional<std::string_view> xml_element_attribute(const XmlDocument& document, std::uint32_t element,
                                                      std::string_view name);

// Whether the prefixed `qualified_name`, read in the scope of `element`, names `local_name` in `namespace_uri`
// (an "xmlns:prefix" declaration on the element or its nearest ancestor that has one). Unprefixed names: false.
bool xml_name_in_namespace(const XmlDocument& document, std::uint32_t element, std::string_view qualified_name,
                           std::string_view namespace_uri, std::string_view local_name);

}  // namespace quirewell::xml
