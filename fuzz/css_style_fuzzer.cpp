// Fuzz entry point of inline styles and property values: the input is an element's style attribute, cascaded
// as the engine cascades it (declarations read, var() deferred and substituted, every property value parsed);
// when the input holds a colon, the text before it is also used as a property name and the rest as its value.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "style/stylesheet.h"
#include "html_dom/html_parser.h"
#include "style/cascade.h"
#include "style/dom_match.h"
#include "style/property_dispatch.h"
#include "style/specified_style.h"

namespace {

namespace cq = quirewell::style;
namespace style = quirewell::style;

struct Fixture {
    cq::Stylesheet sheet;
    style::CascadeContext context;
    quirewell::html_dom::DomHandle document = quirewell::html_dom::parse_html_document("<p>x");
    style::ElementTree tree;

    Fixture() {
        cq::index_stylesheet(sheet);
        context.sheet = &sheet;
        tree = style::build_element_match_tree(document);
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static Fixture fixture;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    (void)style::cascade_element(fixture.context, fixture.tree.elements.back(), nullptr, text);
    const std::size_t colon = text.find(':');
    if (colon != std::string_view::npos) {
        style::SpecifiedStyle one;
        (void)style::dispatch_property(text.substr(0, colon), text.substr(colon + 1), one);
    }
    return 0;
}
