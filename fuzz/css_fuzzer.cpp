// Fuzz entry point of style sheets: the recovering reader, then the stylesheet build (selectors, @media,
// @supports, @layer, @container, @font-face, @counter-style, @property, @page) and its candidate indexes.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "css_syntax/css_rules.h"
#include "style/stylesheet.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    namespace cq = quirewell::style;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    std::size_t errors = 0;
    const auto rules = quirewell::css_syntax::parse_stylesheet_recovering(
        text, [&](const quirewell::css_syntax::CssError&) { ++errors; });
    cq::Stylesheet sheet;
    cq::build_stylesheet(rules, sheet, cq::BuildContext{});
    cq::index_stylesheet(sheet);
    return 0;
}
