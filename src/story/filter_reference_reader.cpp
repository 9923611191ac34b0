/*
 * Reads an SVG filter element into a graph: a region, a colour space flag and the primitives in
 * document order. read_filter_element checks the whole filter first, and read_filter_graph builds
 * primitives only after that check has passed. Reading is all or nothing: one child element that
 * is unsupported, or whose required value does not read, leaves the caller without a graph. The
 * check (primitive_reads) and the build (read_primitive) each list the supported primitives, so a
 * new one has to be added to both. Lengths inside primitives come out as points, while the region
 * is kept as fractions of the bounding box.
 */
#include "story/filter_reference_reader.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "core/text.h"
#include "style/color.h"
#include "story/decimal_number.h"
#include "story/element_text.h"
#include "story/svg_convert.h"
#include "story/svg_references.h"

namespace quirewell::story {

namespace {

using Attribute = std::optional<std::string>;

// The view borrows the string inside `a`. Passing a temporary works only within the same full
// expression, as the calls below do; a stored view would dangle.
std::optional<std::string_view> view(const Attribute& a) {
    return a ? std::optional<std::string_view>(*a) : std::nullopt;
}

// The values of one primitive read the way drawing reads them; false when one that must read does not.
bool primitive_reads(const html_dom::DomNode& node, std::string_view name) {
    auto attribute = [&](std::string_view n) { return element_attribute(node, n); };
    // An absent attribute fails here, but a present and blank one passes, because it reads as an
    // empty list.
    auto number_list = [&](std::string_view n) { return parse_svg_number_list(view(attribute(n))).has_value(); };
    // Unlike number_list, an absent attribute passes, since the fallback stands in for it; only
    // text that is no finite number fails.
    auto px = [&](std::string_view n, float fallback) {
        return parse_px_number_or_default(view(attribute(n)), fallback).has_value();
    };
    auto finite = [&](std::string_view n, float fallback) {
        return parse_finite_f32(view(attribute(n)), fallback).has_value();
    };
    if (core::ascii_iequals(name, "feGaussianBlur")) return number_list("stdDeviation");
    if (core::ascii_iequals(name, "feOffset")) return px("dx", 0.0f) && px("dy", 0.0f);
    if (core::ascii_iequals(name, "feFlood")) return finite("flood-opacity", 1.0f);
    // Nothing in these three can fail to read: an unknown blend mode becomes normal, a bad
    // transfer number takes its default, and a merge just lists its inputs.
    if (core::ascii_iequals(name, "feBlend") || core::ascii_iequals(name, "feComponentTransfer") ||
        core::ascii_iequals(name, "feMerge"))
        return true;
    if (core::ascii_iequals(name, "feComposite")) {
        const Attribute op = attribute("operator");
        // The only composite operator accepted is "in"; an element without the attribute is
        // refused as well.
        return op && core::ascii_iequals(core::trim_unicode_white_space(*op), "in");
    }
    if (core::ascii_iequals(name, "feMorphology")) return number_list("radius");
    if (core::ascii_iequals(name, "feDropShadow"))
        return finite("flood-opacity", 1.0f) && px("dx", 2.0f) && px("dy", 2.0f);
    if (core::ascii_iequals(name, "feColorMatrix")) {
        // The type is lowered first, so the literals it is compared with must be all lower case:
        // "hueRotate" is matched as "huerotate".
        const std::string type = core::ascii_lower(attribute("type").value_or("matrix"));
        if (type == "matrix") {
            const std::optional<std::vector<float>> values = parse_svg_number_list(view(attribute("values")));
            // Four output rows of five numbers each; a list of any other length refuses the
            // filter.
            return values && values->size() == 20;
        }
        if (type == "saturate") return finite("values", 1.0f);
        // The SVG renderer draws a hue rotation too, so a reference to one is drawn alike.
        if (type == "huerotate") return finite("values", 0.0f);
        return type == "luminancetoalpha";
    }
    // An unknown element name ends here, and read_filter_element then gives up the whole filter
    // instead of skipping that element.
    return false;
}

// A user-unit length (CSS pixels) as points; a product that is not finite is 0.
core::Pt user_length(float value) {
    const float points = value * 0.75f;
    return std::isfinite(points) ? core::pt_from_f32(points) : core::Pt{};
}

core::SvgFilterInput filter_input(const html_dom::DomNode& node, std::string_view name) {
    using Kind = core::SvgFilterInput::Kind;
    const Attribute text = element_attribute(node, name);
    // Absent and blank both give the default-constructed input, so `in=" "` acts like no attribute
    // at all.
    if (!text) return {};
    const std::string_view trimmed = core::trim_unicode_white_space(*text);
    if (trimmed.empty()) return {};
    if (core::ascii_iequals(trimmed, "SourceGraphic")) return {Kind::SourceGraphic, {}};
    if (core::ascii_iequals(trimmed, "SourceAlpha")) return {Kind::SourceAlpha, {}};
    // Any other word is taken as the name of another primitive's result, with its case kept. The
    // name is not looked up here, so it may match no result. It is copied because `trimmed` points
    // into the local `text`.
    return {Kind::Named, std::string(trimmed)};
}

// flood-color: black when absent or unreadable; the colour's own alpha comes back beside it.
core::CssColor flood_colour(const html_dom::DomNode& node) {
    const Attribute text = element_attribute(node, "flood-color");
    if (!text) return core::CssColor{};
    // The fallback replaces the colour and its alpha together.
    return style::parse_css_color(*text).value_or(core::CssColor{});
}

// The x and y values of a one-or-two number attribute (stdDeviation, radius), each raised to 0; none when the
// attribute is absent or does not read.
std::optional<std::array<float, 2>> number_pair(const html_dom::DomNode& node, std::string_view name) {
    const std::optional<std::vector<float>> values = parse_svg_number_list(view(element_attribute(node, name)));
    if (!values) return std::nullopt;
    if (values->empty()) return std::array<float, 2>{0.0f, 0.0f};
    // One number serves both axes and numbers after the second are ignored: "3" gives 3 and 3, "3
    // 5" gives 3 and 5, "-2 4" gives 0 and 4 after the clamp. A present but blank attribute has
    // already returned 0 and 0.
    const float x = (*values)[0], y = values->size() > 1 ? (*values)[1] : x;
    return std::array<float, 2>{std::max(x, 0.0f), std::max(y, 0.0f)};
}

// Row-major 4x5 matrix: each row makes one output channel from R, G, B, A and a constant. With s =
// 1 it is the identity (0.213 + 0.787 = 1, and 0.715 - 0.715 = 0); with s = 0 all three colour
// rows are 0.213, 0.715, 0.072, which gives grey. Alpha passes through unchanged.
std::array<float, 20> saturate_matrix(float s) {
    return {0.213f + 0.787f * s, 0.715f - 0.715f * s, 0.072f - 0.072f * s, 0, 0,
            0.213f - 0.213f * s, 0.715f + 0.285f * s, 0.072f - 0.072f * s, 0, 0,
            0.213f - 0.213f * s, 0.715f - 0.715f * s, 0.072f + 0.928f * s, 0, 0,
            0, 0, 0, 1, 0};
}

std::array<float, 20> hue_rotate_matrix(float degrees) {
    // The library's cos and sin take radians. The angle needs no range reduction, as both are
    // periodic: at 0 degrees c = 1 and s = 0, and the matrix below is the identity.
    const double radians = double(degrees) * 3.14159265358979323846 / 180.0;
    const float c = float(std::cos(radians)), s = float(std::sin(radians));
    return {0.213f + c * 0.787f - s * 0.213f, 0.715f - c * 0.715f - s * 0.715f, 0.072f - c * 0.072f + s * 0.928f, 0, 0,
            0.213f - c * 0.213f + s * 0.143f, 0.715f + c * 0.285f + s * 0.140f, 0.072f - c * 0.072f - s * 0.283f, 0, 0,
            0.213f - c * 0.213f - s * 0.787f, 0.715f - c * 0.715f + s * 0.715f, 0.072f + c * 0.928f + s * 0.072f, 0, 0,
            0, 0, 0, 1, 0};
}

// Builds the 20 numbers for each type that primitive_reads lets through; its types and defaults
// have to stay in step with that check. None means an unknown type or values that do not read.
std::optional<std::array<float, 20>> colour_matrix(const html_dom::DomNode& node) {
    const std::string type = core::ascii_lower(element_attribute(node, "type").value_or("matrix"));
    if (type == "matrix") {
        const std::optional<std::vector<float>> values = parse_svg_number_list(view(element_attribute(node, "values")));
        // The size test also guards the copy below, which writes every value into an array of
        // exactly 20.
        if (!values || values->size() != 20) return std::nullopt;
        std::array<float, 20> m{};
        std::copy(values->begin(), values->end(), m.begin());
        return m;
    }
    if (type == "saturate") {
        const std::optional<float> s = parse_finite_f32(view(element_attribute(node, "values")), 1.0f);
        if (!s) return std::nullopt;
        // Negative amounts are raised to 0, so "-1" gives the same grey matrix as "0".
        return saturate_matrix(std::max(*s, 0.0f));
    }
    if (type == "huerotate") {
        const std::optional<float> degrees = parse_finite_f32(view(element_attribute(node, "values")), 0.0f);
        if (!degrees) return std::nullopt;
        return hue_rotate_matrix(*degrees);
    }
    // The first fifteen zeros make red, green and blue 0; the fourth row puts the weighted sum of
    // the input colours into alpha and ignores the input alpha.
    if (type == "luminancetoalpha")
        return std::array<float, 20>{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0.2125f, 0.7154f, 0.0721f, 0, 0};
    return std::nullopt;
}

// One feFuncR/G/B/A child; an unreadable number takes its default.
core::SvgTransferFunction transfer_function(const html_dom::DomNode& node) {
    using Kind = core::SvgTransferFunction::Kind;
    // Absent and unreadable both end at the fallback, so a bad number here never refuses the
    // filter, unlike the numbers read directly by read_primitive.
    auto number = [&](std::string_view name, float fallback) {
        const Attribute text = element_attribute(node, name);
        if (!text) return fallback;
        return parse_finite_f32(core::trim_unicode_white_space(*text), fallback).value_or(fallback);
    };
    // For "identity" and for any unknown type no branch below runs, and the function stays as
    // default-constructed.
    core::SvgTransferFunction f;
    const std::string type = core::ascii_lower(element_attribute(node, "type").value_or("identity"));
    if (type == "table" || type == "discrete") {
        f.kind = type == "table" ? Kind::Table : Kind::Discrete;
        // A missing or unreadable list becomes an empty one, so whoever applies a Table or
        // Discrete function must cope with no values.
        f.values = parse_svg_number_list(view(element_attribute(node, "tableValues"))).value_or(std::vector<float>{});
    } else if (type == "linear") {
        f.kind = Kind::Linear;
        f.slope = number("slope", 1.0f);
        f.intercept = number("intercept", 0.0f);
    } else if (type == "gamma") {
        f.kind = Kind::Gamma;
        f.amplitude = number("amplitude", 1.0f);
        f.exponent = number("exponent", 1.0f);
        f.offset = number("offset", 0.0f);
    }
    return f;
}

// Modes other than these four, such as "overlay", are drawn as normal and do not refuse the
// filter.
core::BlendMode blend_mode(const html_dom::DomNode& node) {
    const std::string mode = core::ascii_lower(element_attribute(node, "mode").value_or("normal"));
    if (mode == "multiply") return core::BlendMode::Multiply;
    if (mode == "screen") return core::BlendMode::Screen;
    if (mode == "darken") return core::BlendMode::Darken;
    if (mode == "lighten") return core::BlendMode::Lighten;
    return core::BlendMode::Normal;
}

// The primitive of one filter child; none when it is not one the engine draws or a value it needs does not read.
std::optional<core::SvgFilterPrimitive> read_primitive(const html_dom::DomNode& node) {
    using P = core::SvgFilterPrimitive;
    const std::string_view name = node.local_name();
    auto px = [&](std::string_view n, float fallback) {
        return parse_px_number_or_default(view(element_attribute(node, n)), fallback);
    };
    if (core::ascii_iequals(name, "feGaussianBlur")) {
        const auto d = number_pair(node, "stdDeviation");
        if (!d) return std::nullopt;
        // The pair is already clamped to 0 or more, and only then turned into points: "4" gives 3
        // points on both axes.
        return P{P::GaussianBlur{filter_input(node, "in"), user_length((*d)[0]), user_length((*d)[1])}};
    }
    if (core::ascii_iequals(name, "feOffset")) {
        const auto dx = px("dx", 0.0f), dy = px("dy", 0.0f);
        if (!dx || !dy) return std::nullopt;
        return P{P::Offset{filter_input(node, "in"), *dx, *dy}};
    }
    if (core::ascii_iequals(name, "feFlood")) {
        const Attribute text = element_attribute(node, "flood-opacity");
        const std::optional<float> opacity =
            parse_finite_f32(text ? std::optional(core::trim_unicode_white_space(*text)) : std::nullopt, 1.0f);
        if (!opacity) return std::nullopt;
        const core::CssColor colour = flood_colour(node);
        // The colour's own alpha and flood-opacity multiply: alpha 0.5 with opacity 0.5 gives
        // 0.25. The clamp catches opacities outside 0 to 1.
        return P{P::Flood{colour.color, std::clamp(colour.alpha * *opacity, 0.0f, 1.0f)}};
    }
    if (core::ascii_iequals(name, "feBlend"))
        return P{P::Blend{filter_input(node, "in"), filter_input(node, "in2"), blend_mode(node)}};
    if (core::ascii_iequals(name, "feComposite")) {
        const Attribute op = element_attribute(node, "operator");
        if (!op || !core::ascii_iequals(core::trim_unicode_white_space(*op), "in")) return std::nullopt;
        return P{P::CompositeIn{filter_input(node, "in"), filter_input(node, "in2")}};
    }
    if (core::ascii_iequals(name, "feMorphology")) {
        const auto r = number_pair(node, "radius");
        if (!r) return std::nullopt;
        const Attribute op = element_attribute(node, "operator");
        // Only "dilate" selects dilation; an absent or unknown operator means erosion.
        const bool dilate = op && core::ascii_iequals(core::trim_unicode_white_space(*op), "dilate");
        return P{P::Morphology{filter_input(node, "in"),
                               dilate ? core::MorphologyOperator::Dilate : core::MorphologyOperator::Erode,
                               user_length((*r)[0]), user_length((*r)[1])}};
    }
    if (core::ascii_iequals(name, "feDropShadow")) {
        const std::optional<float> opacity = parse_finite_f32(view(element_attribute(node, "flood-opacity")), 1.0f);
        const auto dx = px("dx", 2.0f), dy = px("dy", 2.0f);
        if (!opacity || !dx || !dy) return std::nullopt;
        // stdDeviation cannot refuse a drop shadow: absent or unreadable text counts as 0.
        const std::vector<float> deviations =
            parse_svg_number_list(view(element_attribute(node, "stdDeviation"))).value_or(std::vector<float>{0.0f});
        float mean = 0.0f;
        for (const float d : deviations) mean += d;
        // The shadow has a single blur length, so the deviations are averaged: "2 6" gives 4,
        // which is 3 points. A blank attribute reads as an empty list; the test avoids dividing by
        // zero and leaves the mean at 0.
        if (!deviations.empty()) mean /= float(deviations.size());
        const core::CssColor colour = flood_colour(node);
        core::FilterDropShadowSpec shadow{*dx, *dy, user_length(mean), colour.color,
                                          std::min(colour.alpha * std::max(*opacity, 0.0f), 1.0f), false};
        return P{P::DropShadow{filter_input(node, "in"), shadow}};
    }
    if (core::ascii_iequals(name, "feColorMatrix")) {
        const auto matrix = colour_matrix(node);
        if (!matrix) return std::nullopt;
        return P{P::ColorMatrix{filter_input(node, "in"), *matrix}};
    }
    if (core::ascii_iequals(name, "feComponentTransfer")) {
        P::ComponentTransfer transfer{filter_input(node, "in"), {}};
        for (const html_dom::DomHandle& child : node.children()) {
            if (!child || !child->is_element()) continue;
            const std::string_view fn = child->local_name();
            // -1 marks a child that is none of the four functions; it is passed over without
            // refusing the filter.
            int channel = -1;
            if (core::ascii_iequals(fn, "feFuncR")) channel = 0;
            if (core::ascii_iequals(fn, "feFuncG")) channel = 1;
            if (core::ascii_iequals(fn, "feFuncB")) channel = 2;
            if (core::ascii_iequals(fn, "feFuncA")) channel = 3;
            // The index is the channel in R, G, B, A order. When a function element is repeated,
            // the last one wins; a channel without one keeps its default function.
            if (channel >= 0) transfer.functions[std::size_t(channel)] = transfer_function(*child);
        }
        return P{std::move(transfer)};
    }
    if (core::ascii_iequals(name, "feMerge")) {
        // Inputs keep the order of the feMergeNode children. Other children are ignored, and a
        // merge without any such child is still accepted with an empty list.
        P::Merge merge;
        for (const html_dom::DomHandle& child : node.children())
            if (child && child->is_element() && core::ascii_iequals(child->local_name(), "feMergeNode"))
                merge.inputs.push_back(filter_input(*child, "in"));
        return P{std::move(merge)};
    }
    return std::nullopt;
}

}  // namespace

std::optional<core::SvgFilterGraph> read_filter_graph(const html_dom::DomNode& filter) {
    // Runs first because it yields the region and colour space and turns away a filter with
    // unreadable children before anything is built.
    const std::optional<FilterElementFacts> facts = read_filter_element(filter);
    if (!facts) return std::nullopt;
    std::vector<core::SvgFilterNode> nodes;
    for (const html_dom::DomHandle& child : filter.children()) {
        // Text between the primitives, such as line breaks, is not an element and must not count
        // as an unsupported primitive.
        if (!child || !child->is_element()) continue;
        std::optional<core::SvgFilterPrimitive> primitive = read_primitive(*child);
        if (!primitive) return std::nullopt;
        // The result name is optional and stored as written, while filter_input trims the names it
        // reads.
        nodes.push_back(core::SvgFilterNode{std::move(*primitive), element_attribute(*child, "result")});
    }
    if (nodes.empty()) return std::nullopt;
    return core::SvgFilterGraph{std::move(nodes), facts->region, facts->linear_rgb};
}

std::optional<std::vector<float>> parse_svg_number_list(std::optional<std::string_view> text) {
    if (!text) return std::nullopt;
    std::vector<float> out;
    std::string_view rest = *text;
    // Commas and white space are equal separators, so "1,2", "1 2" and "1 , 2" read alike.
    auto separator = [](char c) { return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ' || c == ','; };
    while (!rest.empty()) {
        std::size_t end = 0;
        while (end < rest.size() && !separator(rest[end])) ++end;
        // A token of length 0 lies between two neighbouring separators and is skipped: "1,,2"
        // gives 1 and 2, not an error.
        if (end > 0) {
            const std::optional<float> value = parse_finite_f32(rest.substr(0, end), 0.0f);
            // One bad token discards the whole list, including the numbers already read.
            if (!value) return std::nullopt;
            out.push_back(*value);
        }
        // Drops the token and the separator after it. The last token has no separator, so end + 1
        // would pass the end of the text and is capped at its size.
        rest.remove_prefix(std::min(end + 1, rest.size()));
    }
    return out;
}

std::optional<FilterElementFacts> read_filter_element(const html_dom::DomNode& filter) {
    FilterElementFacts facts;
    // Without attributes the region reaches a tenth of the box beyond each side: it starts at -0.1
    // and, being 1.2 long, ends at 1.1.
    const std::optional<float> x = parse_svg_bbox_fraction(view(element_attribute(filter, "x")), -0.1f);
    const std::optional<float> y = parse_svg_bbox_fraction(view(element_attribute(filter, "y")), -0.1f);
    const std::optional<float> w = parse_svg_bbox_fraction(view(element_attribute(filter, "width")), 1.2f);
    const std::optional<float> h = parse_svg_bbox_fraction(view(element_attribute(filter, "height")), 1.2f);
    if (!x || !y || !w || !h) return std::nullopt;
    // Negative sizes are raised to 0, while x and y may be negative, as their defaults are.
    facts.region = core::FilterRegion{*x, *y, std::max(*w, 0.0f), std::max(*h, 0.0f)};
    const Attribute space = element_attribute(filter, "color-interpolation-filters");
    // Linear RGB is the default: only an sRGB keyword turns it off, so an absent or unknown value
    // keeps it on.
    facts.linear_rgb = !(space && is_srgb_keyword(*space));
    bool any = false;
    for (const html_dom::DomHandle& child : filter.children()) {
        if (!child || !child->is_element()) continue;
        if (!primitive_reads(*child, child->local_name())) return std::nullopt;
        any = true;
    }
    // A filter without child elements gives no facts, so a caller that gets facts knows that at
    // least one primitive exists and that each one passed the check.
    if (!any) return std::nullopt;
    return facts;
}

}  // namespace quirewell::story
