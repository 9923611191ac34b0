#include "story/filter_reference_reader.h"

#include <algorithm>
#include <string>

#include "core/text.h"
#include "story/decimal_number.h"
#include "story/element_text.h"
#include "story/svg_convert.h"
#include "story/svg_references.h"

namespace quirewell::story {

namespace {

using Attribute = std::optional<std::string>;

std::optional<std::string_view> view(const Attribute& a) {
    return a ? std::optional<std::string_view>(*a) : std::nullopt;
}

// The values of one primitive read the way drawing reads them; false when one that must read does not.
bool primitive_reads(const html_dom::DomNode& node, std::string_view name) {
    auto attribute = [&](std::string_view n) { return element_attribute(node, n); };
    auto number_list = [&](std::string_view n) { return parse_svg_number_list(view(attribute(n))).has_value(); };
    auto px = [&](std::string_view n, float fallback) {
        return parse_px_number_or_default(view(attribute(n)), fallback).has_value();
    };
    auto finite = [&](std::string_view n, float fallback) {
        return parse_finite_f32(view(attribute(n)), fallback).has_value();
    };
    if (core::ascii_iequals(name, "feGaussianBlur")) return number_list("stdDeviation");
    if (core::ascii_iequals(name, "feOffset")) return px("dx", 0.0f) && px("dy", 0.0f);
    if (core::ascii_iequals(name, "feFlood")) return finite("flood-opacity", 1.0f);
    if (core::ascii_iequals(name, "feBlend") || core::ascii_iequals(name, "feComponentTransfer") ||
        core::ascii_iequals(name, "feMerge"))
        return true;
    if (core::ascii_iequals(name, "feComposite")) {
        const Attribute op = attribute("operator");
        return op && core::ascii_iequals(core::trim_unicode_white_space(*op), "in");
    }
    if (core::ascii_iequals(name, "feMorphology")) return number_list("radius");
    if (core::ascii_iequals(name, "feDropShadow"))
        return finite("flood-opacity", 1.0f) && px("dx", 2.0f) && px("dy", 2.0f);
    if (core::ascii_iequals(name, "feColorMatrix")) {
        const std::string type = core::ascii_lower(attribute("type").value_or("matrix"));
        if (type == "matrix") {
            const std::optional<std::vector<float>> values = parse_svg_number_list(view(attribute("values")));
            return values && values->size() == 20;
        }
        if (type == "saturate") return finite("values", 1.0f);
        // The SVG renderer draws a hue rotation too, so a reference to one is drawn alike.
        if (type == "huerotate") return finite("values", 0.0f);
        return type == "luminancetoalpha";
    }
    return false;
}

}  // namespace

std::optional<std::vector<float>> parse_svg_number_list(std::optional<std::string_view> text) {
    if (!text) return std::nullopt;
    std::vector<float> out;
    std::string_view rest = *text;
    auto separator = [](char c) { return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ' || c == ','; };
    while (!rest.empty()) {
        std::size_t end = 0;
        while (end < rest.size() && !separator(rest[end])) ++end;
        if (end > 0) {
            const std::optional<float> value = parse_finite_f32(rest.substr(0, end), 0.0f);
            if (!value) return std::nullopt;
            out.push_back(*value);
        }
        rest.remove_prefix(std::min(end + 1, rest.size()));
    }
    return out;
}

std::optional<FilterElementFacts> read_filter_element(const html_dom::DomNode& filter) {
    FilterElementFacts facts;
    const std::optional<float> x = parse_svg_bbox_fraction(view(element_attribute(filter, "x")), -0.1f);
    const std::optional<float> y = parse_svg_bbox_fraction(view(element_attribute(filter, "y")), -0.1f);
    const std::optional<float> w = parse_svg_bbox_fraction(view(element_attribute(filter, "width")), 1.2f);
    const std::optional<float> h = parse_svg_bbox_fraction(view(element_attribute(filter, "height")), 1.2f);
    if (!x || !y || !w || !h) return std::nullopt;
    facts.region = core::FilterRegion{*x, *y, std::max(*w, 0.0f), std::max(*h, 0.0f)};
    const Attribute space = element_attribute(filter, "color-interpolation-filters");
    facts.linear_rgb = !(space && is_srgb_keyword(*space));
    bool any = false;
    for (const html_dom::DomHandle& child : filter.children()) {
        if (!child || !child->is_element()) continue;
        if (!primitive_reads(*child, child->local_name())) return std::nullopt;
        any = true;
    }
    if (!any) return std::nullopt;
    return facts;
}

}  // namespace quirewell::story
