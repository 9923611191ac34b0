// Fuzz entry point of the HTML parser and what reads its tree: parse any bytes, then walk the tree the way
// later stages do (text content, attributes, the element match tree the cascade builds).

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "html_dom/dom.h"
#include "html_dom/html_parser.h"
#include "style/dom_match.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    namespace hd = quirewell::html_dom;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const hd::DomHandle document = hd::parse_html_document(text);
    (void)hd::text_content(*document);
    const auto tree = quirewell::style::build_element_match_tree(document);
    for (const auto& element : tree.elements) (void)element.attribute("style");
    return 0;
}
