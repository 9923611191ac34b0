// Masks as outlines (visible shapes let the content through, hidden ones cut holes) and SVG filter elements
// folded into the engine's paint filter (blur, saturation, hue rotation, drop shadows, and colour matrices and
// component transfers as colour steps).

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>

#include "svg/svg_compile_internal.h"
#include "svg/svg_paint.h"
#include "svg/svg_style_resolve.h"
#include "svg/svg_xml.h"
#include "svg_path/path_data.h"

namespace quirewell::svg {
namespace {

// Colour steps (feColorMatrix, feComponentTransfer) one filter element folds into a paint filter, and values one
// transfer table keeps: every painted colour passes through each step, so both stay small. Past them the rest is
// left out.
constexpr std::size_t kMaxFilterColourSteps = 64;
constexpr std::size_t kMaxFilterTableValues = 256;

// The local name cut at the first colon (unlike element names elsewhere, which cut at the last).
std::string_view filter_local_name(std::string_view name) {
    // "a:b:c" gives "b:c".
    const std::size_t colon = name.find(':');
    return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

// The paint filter has a single radius, so of separate x and y deviations the larger is taken: "2
// 5" gives 5. The search starts from 0, so missing, empty and negative values all give 0.
float largest_deviation(const xml::XmlDocument& doc, std::uint32_t element) {
    auto v = xml::xml_element_attribute(doc, element, "stdDeviation");
    if (!v) v = xml::xml_element_attribute(doc, element, "stddeviation");
    float sd = 0.0f;
    for (float n : svg_path::parse_svg_number_list(v ? *v : std::string_view("0"))) {
        if (n > sd) sd = n;  // a NaN entry never wins
    }
    return sd;
}

// Whether a primitive (or, when it does not say, its filter element) works in linear-light RGB, the default.
bool works_in_linear_rgb(const xml::XmlDocument& doc, std::uint32_t primitive, std::uint32_t filter) {
    // The primitive is asked first. A value that is neither keyword, such as "auto", counts as not
    // said: a primitive with "auto" inside a filter with "sRGB" gives false.
    for (const std::uint32_t e : {primitive, filter}) {
        const auto v = xml::xml_element_attribute(doc, e, "color-interpolation-filters");
        if (!v) continue;
        const std::string_view t = svg_path::svg_trim(*v);
        if (svg_equals_ignore_case(t, "sRGB")) return false;
        if (svg_equals_ignore_case(t, "linearRGB")) return true;
    }
    return true;
}

// feColorMatrix of every type as its 4 x 5 matrix; nothing for a type the matrix cannot be built for or
// values that do not fit the type.
std::optional<std::array<float, 20>> colour_matrix(std::string_view type, const std::vector<float>& values) {
    // Four rows of five, for the red, green, blue and alpha outputs. Each row holds the factors
    // for the r, g, b and a inputs and then a constant, so the alpha row is entries 15 to 19,
    // which changes_alpha reads.
    std::array<float, 20> m{1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0};
    if (type == "matrix") {
        if (values.size() != 20) return std::nullopt;
        std::copy(values.begin(), values.end(), m.begin());
        return m;
    }
    if (type == "luminanceToAlpha") {
        // Colour outputs become 0 and alpha becomes the weighted sum of the red, green and blue
        // inputs.
        m = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0.2125f, 0.7154f, 0.0721f, 0, 0};
        return m;
    }
    // "saturate" and "hueRotate" reach this point only without values. Their defaults change
    // nothing, so leaving out the step gives the same picture.
    return std::nullopt;
}

// The feFuncR/G/B/A children of an feComponentTransfer; a missing or unknown function is the identity.
std::array<core::FilterTransferFunction, 4> transfer_functions(const xml::XmlDocument& doc, std::uint32_t element) {
    using Kind = core::FilterTransferFunction::Kind;
    // Indexed by channel in the order red, green, blue, alpha; changes_alpha relies on alpha being
    // entry 3.
    std::array<core::FilterTransferFunction, 4> out;
    for (const std::uint32_t child : doc.elements[element].children) {
        const std::string_view name = filter_local_name(doc.elements[child].name);
        int channel = -1;
        if (svg_equals_ignore_case(name, "feFuncR")) channel = 0;
        if (svg_equals_ignore_case(name, "feFuncG")) channel = 1;
        if (svg_equals_ignore_case(name, "feFuncB")) channel = 2;
        if (svg_equals_ignore_case(name, "feFuncA")) channel = 3;
        if (channel < 0) continue;
        const auto attr = [&](std::string_view n) { return xml::xml_element_attribute(doc, child, n); };
        // Missing, unreadable and non-finite parameters all take the fallback. The fallbacks used
        // below make a linear or gamma function without parameters leave its channel as it is.
        const auto number = [&](std::string_view n, float fallback) {
            const auto v = attr(n);
            const auto read = v ? svg_path::parse_svg_number(svg_path::svg_trim(*v)) : std::nullopt;
            return read && std::isfinite(*read) ? *read : fallback;
        };
        core::FilterTransferFunction f;
        const std::string_view type = svg_path::svg_trim(attr("type").value_or(""));
        if (type == "table" || type == "discrete") {
            f.kind = type == "table" ? Kind::Table : Kind::Discrete;
            if (auto values = attr("tableValues")) {
                for (const float v : svg_path::parse_svg_number_list(*values)) {
                    if (f.values.size() >= kMaxFilterTableValues) break;
                    // A non-finite entry is kept as 0 rather than skipped, because a value's
                    // position in the table decides which inputs it applies to.
                    f.values.push_back(std::isfinite(v) ? v : 0.0f);
                }
            }
            // A table without values has nothing to look up, so it becomes the identity.
            if (f.values.empty()) f.kind = Kind::Identity;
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
        // When a channel has several functions the last one wins, as each overwrites the one
        // before.
        out[std::size_t(channel)] = std::move(f);
    }
    return out;
}

// A step with a transfer is judged by its alpha function alone and its matrix is not looked at.
// The test is on the kind, so a linear alpha function counts even with slope 1 and intercept 0.
bool changes_alpha(const core::FilterColourStep& step) {
    if (step.transfer) {
        const core::FilterTransferFunction& a = (*step.transfer)[3];
        return a.kind != core::FilterTransferFunction::Kind::Identity;
    }
    const auto& m = step.matrix;
    // The alpha row leaves alpha alone only as 0 0 0 1 0. luminanceToAlpha has 0.2125 at entry 15
    // and so counts as a change.
    return m[15] != 0.0f || m[16] != 0.0f || m[17] != 0.0f || m[18] != 1.0f || m[19] != 0.0f;
}

// What folding collects besides the paint filter: the colour steps (when the caller takes them) and the losses.
struct FoldOutput {
    std::vector<core::FilterColourStep>* steps = nullptr;
    SvgFilterLosses losses;
};

void push_colour_step(FoldOutput& out, core::FilterColourStep step) {
    if (out.steps == nullptr) return;  // the caller has no use for colour steps
    if (changes_alpha(step)) ++out.losses.alpha_changes;
    // The limit is on the size of the caller's vector, so steps it already held count towards it.
    if (out.steps->size() >= kMaxFilterColourSteps) {
        ++out.losses.primitives_not_drawn;
        return;
    }
    out.steps->push_back(std::move(step));
}

// Visits the children in document order and adds each primitive to `spec` or `out`. Primitives are
// treated as one chain; their `in` and `result` links are not read. `element` moves down through
// nested groups while `filter` stays the outermost element, which supplies the default colour
// space.
void fold_primitives(const xml::XmlDocument& doc, std::uint32_t filter, std::uint32_t element, float scale,
                     core::PaintFilterSpec& spec, FoldOutput& out, std::uint32_t depth) {
    // Nested g and filter elements are followed to the compiler's nesting depth.
    if (depth > kMaxSvgNestingDepth) return;
    for (const std::uint32_t child : doc.elements[element].children) {
        const std::string_view name = filter_local_name(doc.elements[child].name);
        const auto attr = [&](std::string_view n) { return xml::xml_element_attribute(doc, child, n); };
        if (svg_equals_ignore_case(name, "g") || svg_equals_ignore_case(name, "filter")) {
            fold_primitives(doc, filter, child, scale, spec, out, depth + 1);
        } else if (svg_equals_ignore_case(name, "feGaussianBlur")) {
            // Several blurs do not add up; the largest radius wins. A deviation of "2 5" at scale
            // 0.75 gives 3.75 points.
            const core::Pt r = core::pt_from_f32(largest_deviation(doc, child) * scale);
            if (r > spec.blur_radius) spec.blur_radius = r;
        } else if (svg_equals_ignore_case(name, "feColorMatrix")) {
            const auto values_text = attr("values");
            const std::vector<float> values =
                values_text ? svg_path::parse_svg_number_list(*values_text) : std::vector<float>{};
            const std::string_view type = attr("type").value_or("matrix");
            if (type == "saturate" && !values.empty()) {
                // Saturations combine by multiplying, so two primitives of 0.5 leave a quarter.
                // Negative and NaN values count as 0, which removes all colour.
                spec.saturate = spec.saturate * (values[0] > 0.0f ? values[0] : 0.0f);
            } else if (svg_equals_ignore_case(type, "huerotate") && !values.empty()) {
                // Hue rotations add up and are stored in radians: 90 and 45 degrees add 2.356.
                spec.hue_rotate = spec.hue_rotate + values[0] * 0.017453292f;
            } else if (const auto matrix = colour_matrix(type, values)) {
                // The other types recolour through their matrix, a colour step of their own.
                core::FilterColourStep step;
                step.matrix = *matrix;
                step.linear_rgb = works_in_linear_rgb(doc, child, filter);
                push_colour_step(out, std::move(step));
            }
        } else if (svg_equals_ignore_case(name, "feComponentTransfer")) {
            core::FilterColourStep step;
            // A transfer without function children still becomes a step, with four identity
            // functions, and takes a place under the limit.
            step.transfer = transfer_functions(doc, child);
            step.linear_rgb = works_in_linear_rgb(doc, child, filter);
            push_colour_step(out, std::move(step));
        } else if (svg_equals_ignore_case(name, "feDropShadow")) {
            const float sd = largest_deviation(doc, child);
            const auto number = [&](std::string_view n, float fallback) {
                const auto v = attr(n);
                return v ? svg_path::parse_svg_length(*v).value_or(fallback) : fallback;
            };
            // Offsets default to 2 user units and are scaled to points like the blur: 2 at scale
            // 0.75 is 1.5 points.
            const float dx = number("dx", 2.0f), dy = number("dy", 2.0f);
            core::Color color{};
            // Read with the short colour set of parse_svg_color; other colour texts give the
            // default colour.
            if (auto c = attr("flood-color")) color = parse_svg_color(*c).value_or(core::Color{});
            float opacity = number("flood-opacity", 1.0f);
            // With the arguments in this order a NaN becomes 0, since std::max returns its first
            // argument when the comparison fails.
            opacity = std::min(1.0f, std::max(0.0f, opacity));
            spec.drop_shadows.push_back(core::FilterDropShadowSpec{core::pt_from_f32(dx * scale),
                                                                   core::pt_from_f32(dy * scale),
                                                                   core::pt_from_f32(sd * scale), color, opacity, false});
        } else if (name.size() > 2 && (name[0] | 0x20) == 'f' && (name[1] | 0x20) == 'e') {
            // The "fe" prefix test keeps children such as title and desc from being counted as
            // lost primitives.
            ++out.losses.primitives_not_drawn;  // feOffset, feFlood, feBlend, feComposite, feMerge and the rest
        }
    }
}

}  // namespace

// Folds into `spec` in place and appends to `steps`, keeping what they held. `losses` is
// overwritten with the counts of this call, so a caller adding up several filters must sum them
// itself.
void svg_filter_primitives(const xml::XmlDocument& doc, std::uint32_t filter_element, float scale,
                           core::PaintFilterSpec& spec, SvgFilterLosses* losses,
                           std::vector<core::FilterColourStep>* steps) {
    FoldOutput out{steps, {}};
    fold_primitives(doc, filter_element, filter_element, scale, spec, out, 0);
    if (losses != nullptr) *losses = out.losses;
}

// Sorts the outlines below `element` into `visible` and `hidden`, in document order and in the
// coordinates of the starting `matrix`. Matrix and style are passed down by value, so what one
// child changes does not reach its siblings. The lists are only appended to, and those gathered
// before the budget ran out stay in place.
void collect_mask_outlines(SvgCompileContext& ctx, std::uint32_t element, core::Matrix matrix,
                           const SvgStyle& parent_style, Segs& visible, Segs& hidden, std::uint32_t depth) {
    // The depth limit also ends `use` elements that refer to each other in a circle, because this
    // walk does not use the reference stack.
    if (depth > kMaxSvgNestingDepth || !ctx.spend()) return;
    SvgStyle style = parent_style;
    svg_element_style(ctx, element, style);
    // The element's own transform applies to its content first and the inherited matrix after it.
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
        // The x and y offset lies inside the transform of the `use` element, and the target
        // inherits the style of the `use` element rather than that of its own parent.
        collect_mask_outlines(ctx, *target, core::Matrix::concat(matrix, svg_translate(len("x"), len("y"))), style,
                              visible, hidden, depth + 1);
        return;
    }
    if (name == "path") {
        const auto d = ctx.attr(element, "d");
        // Path data is charged by its length before it is parsed, so one very long path cannot get
        // past the budget that counts elements.
        if (!d || !ctx.spend(d->size() / kPathDataBytesPerBudgetUnit)) return;
        path = svg_path::parse_svg_path_data(*d);
    } else {
        path = svg_basic_shape_geometry(ctx.document, element, name);
    }
    // An element with no outline goes into neither list.
    if (!path) return;
    float luminance = 0.0f;
    if (style.fill.color) {
        const core::Color& c = *style.fill.color;
        luminance = 0.2126f * c.r + 0.7152f * c.g + 0.0722f * c.b;
    } else if (style.fill.gradient_id) {
        // A gradient is not sampled; it counts as white.
        luminance = 1.0f;
    }
    // A mask is reduced to all or nothing, with the cut at one half. A fill of #808080 has
    // luminance 0.502 and is visible at full opacity, while at fill opacity 0.9 it weighs 0.452
    // and is hidden.
    const float weight = luminance * style.fill_opacity;
    svg_path::append_path_segments(weight >= 0.5f ? visible : hidden, svg_path::transform_path_segments(*path, matrix));
}

}  // namespace quirewell::svg
