/*
 * Parses SVG text and folds its first filter element, in element index order, into a paint filter
 * through svg_filter_primitives.
 */
#include "svg/svg_filter_reference.h"

#include "svg/svg_compile_internal.h"
#include "svg/svg_xml.h"
#include "xml/xml_parser.h"

namespace quirewell::svg {

std::optional<core::PaintFilterSpec> compile_svg_filter_element(std::string_view source, float scale,
                                                                SvgFilterLosses* losses,
                                                                std::vector<core::FilterColourStep>* steps) {
    auto parsed = xml::parse_xml(source);
    // On either empty return, `losses` and `steps` stay exactly as the caller passed them.
    if (!parsed.ok()) return std::nullopt;
    // A reference into `parsed`, which must outlive the loop.
    const xml::XmlDocument& doc = parsed.value();
    for (std::uint32_t e = 0; e < doc.elements.size(); ++e) {
        if (!svg_equals_ignore_case(xml_element_local_name(doc, e), "filter")) continue;
        core::PaintFilterSpec spec;
        svg_filter_primitives(doc, e, scale, spec, losses, steps);
        return spec;
    }
    return std::nullopt;
}

}  // namespace quirewell::svg
