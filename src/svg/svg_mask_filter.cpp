// Masks as outlines (visible shapes let the content through, hidden ones cut holes) and SVG filter elements
// folded into the engine's paint filter (blur, saturation, hue rotation, drop shadows).

#include <cmath>

#include "svg/svg_compile_internal.h"
#include "svg/svg_paint.h"
#include "svg/svg_style_resolve.h"
#include "svg/svg_xml.h"
#include "svg_path/path_data.h"

namespace quirewell::svg {
namespace {

// The local name cut at the first colon (unlike element names elsewhere, which cut at the last).
std::string_view filter_local_name(std::string_view name) {
    const std::size_t colon = name.find(':');
    return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

float largest_deviation(const xml::XmlDocument& doc, std::uint32_t element) {
    auto v = xml::xml_element_attribute(doc, element, "stdDeviation");
    if (!v) v = xml::xml_element_attribute(doc, element, "stddeviation");
    float sd = 0.0f;
    for (float n : svg_path::parse_svg_number_list(v ? *v : std::string_view("0"))) {
        if (n > sd) sd = n;  // a NaN entry never wins
    }
    return sd;
}

void fold_primitives(const xml::XmlDocument& doc, std::uint32_t element, float scale, core::PaintFilterSpec& spec,
                     std::uint32_t depth) {
    // Nested g and filter elements are followed to the compiler's nesting depth.
    if (depth > kMaxSvgNestingDepth) return;
    for (const std::uint32_t child : doc.elements[element].children) {
        const std::string_view name = filter_local_name(doc.elements[child].name);
        const auto attr = [&](std::string_view n) { return xml::xml_element_attribute(doc, child, n); };
        if (svg_equals_ignore_case(name, "g") || svg_equals_ignore_case(name, "filter")) {
            fold_primitives(doc, child, scale, spec, depth + 1);
        } else if (svg_equals_ignore_case(name, "feGaussianBlur")) {
            const core::Pt r = core::pt_from_f32(largest_deviation(doc, child) * scale);
            if (r > spec.blur_radius) spec.blur_radius = r;
        } else if (svg_equals_ignore_case(name, "feColorMatrix")) {
            const auto values_text = attr("values");
            const std::vector<float> values =
                values_text ? svg_path::parse_svg_number_list(*values_text) : std::vector<float>{};
            const std::string_view type = attr("type").value_or("matrix");
            if (values.empty()) continue;
            if (type == "saturate") {
                spec.saturate = spec.saturate * (values[0] > 0.0f ? values[0] : 0.0f);
            } else if (svg_equals_ignore_case(type, "huerotate")) {
                spec.hue_rotate = spec.hue_rotate + values[0] * 0.017453292f;
            }
        } else if (svg_equals_ignore_case(name, "feDropShadow")) {
            const float sd = largest_deviation(doc, child);
            const auto number = [&](std::string_view n, float fallback) {
                const auto v = attr(n);
                return v ? svg_path::parse_svg_length(*v).value_or(fallback) : fallback;
            };
            const float dx = number("dx", 2.0f), dy = number("dy", 2.0f);
            core::Color color{};
            if (auto c = attr("flood-color")) color = parse_svg_color(*c).value_or(core::Color{});
            float opacity = number("flood-opacity", 1.0f);
            opacity = std::min(1.0f, std::max(0.0f, opacity));
            spec.drop_shadows.push_back(core::FilterDropShadowSpec{core::pt_from_f32(dx * scale),
                                                                   core::pt_from_f32(dy * scale),
                                                                   core::pt_from_f32(sd * scale), color, opacity, false});
        }
    }
}

}  // namespace

void svg_filter_primitives(const xml::XmlDocument& doc, std::uint32_t filter_element, float scale,
                           core::PaintFilterSpec& spec) {
    fold_primitives(doc, filter_element, scale, spec, 0);
}

void collect_mask_outlines(SvgCompileContext& ctx, std::uint32_t element, core::Matrix matrix,
                           const SvgStyle& parent_style, Segs& visible, Segs& hidden, std::uint32_t depth) {
    if (depth > kMaxSvgNestingDepth || !ctx.spend()) return;
    SvgStyle style = parent_style;
    svg_element_style(ctx, element, style);
    if (auto t = ctx.attr(element, "transform")) matrix = core::Matrix::concat(matrix, svg_path::parse_svg_transform(*t));
    const std::string_view name = xml_element_local_name(ctx.document, element);
    std::optional<Segs> path;
    if (name == "g" || name == "svg" || name == "mask" || name == "defs") {
        for (const std::uint32_t child : ctx.document.elements[element].children) {
            if (!ctx.budget_left()) return;
            collect_mask_outlines(ctx, child, matrix, style, visible, hidden, depth + 1);
        }
        return;
    }
    if (name == "use") {
        const auto id = svg_href_fragment(ctx.document, element);
        if (!id) return;
        const auto target = ctx.lookup(*id);
        if (!target) return;
        const auto len = [&](std::string_view n) {
            const auto v = ctx.attr(element, n);
            return v ? svg_path::parse_svg_length(*v).value_or(0.0f) : 0.0f;
        };
        collect_mask_outlines(ctx, *target, core::Matrix::concat(matrix, svg_translate(len("x"), len("y"))), style,
                              visible, hidden, depth + 1);
        return;
    }
    if (name == "path") {
        const auto d = ctx.attr(element, "d");
        if (!d || !ctx.spend(d->size() / kPathDataBytesPerBudgetUnit)) return;
        path = svg_path::parse_svg_path_data(*d);
    } else {
        path = svg_basic_shape_geometry(ctx.document, element, name);
    }
    if (!path) return;
    float luminance = 0.0f;
    if (style.fill.color) {
        const core::Color& c = *style.fill.color;
        luminance = 0.2126f * c.r + 0.7152f * c.g + 0.0722f * c.b;
    } else if (style.fill.gradient_id) {
        luminance = 1.0f;
    }
    const float weight = luminance * style.fill_opacity;
    svg_path::append_path_segments(weight >= 0.5f ? visible : hidden, svg_path::transform_path_segments(*path, matrix));
}

}  // namespace quirewell::svg
