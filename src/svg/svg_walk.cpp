// The element walk: what wraps an element's content (a filter, a mask, an authoring id makes a group) and the
// element itself by its local name (containers, use, image, text, the basic shapes and path).

#include <cmath>

#include "svg/svg_compile_internal.h"
#include "svg/svg_paint.h"
#include "svg/svg_style_resolve.h"
#include "svg/svg_xml.h"
#include "svg_path/path_data.h"

namespace quirewell::svg {
namespace {

using svg_path::parse_svg_length;

// An absent and an unreadable attribute both read as 0, so a caller that needs a positive length
// has to test for it, as convert_image does.
float length_or_zero(const SvgCompileContext& ctx, std::uint32_t element, std::string_view name) {
    const auto v = ctx.attr(element, name);
    if (!v) return 0.0f;
    return parse_svg_length(*v).value_or(0.0f);
}

// The target of a reference attribute when it is an element of the wanted kind (ASCII case-insensitive).
std::optional<std::uint32_t> referenced_element(const SvgCompileContext& ctx, std::uint32_t element,
                                                std::string_view attribute, std::string_view kind) {
    const auto value = ctx.attr(element, attribute);
    if (!value) return std::nullopt;
    const auto id = parse_url_reference(*value);
    if (!id) return std::nullopt;
    const auto target = ctx.lookup(*id);
    if (!target || !svg_equals_ignore_case(xml_element_local_name(ctx.document, *target), kind)) return std::nullopt;
    return target;
}

// Draws the referenced element as if it were a child here: it inherits the use element's style,
// and x and y shift it inside `matrix`, which already holds the use element's own transform.
void convert_use(SvgCompileContext& ctx, SvgNodes& nodes, std::uint32_t element, const core::Matrix& matrix,
                 const SvgStyle& style) {
    const auto id = svg_href_fragment(ctx.document, element);
    // An id that is still being expanded draws nothing, which ends a cycle such as a group that
    // contains a use of itself.
    if (!id || ctx.on_reference_stack(*id)) return;
    const auto target = ctx.lookup(*id);
    if (!target) return;
    const float x = length_or_zero(ctx, element, "x");
    const float y = length_or_zero(ctx, element, "y");
    const core::Matrix instance = core::Matrix::concat(matrix, svg_translate(x, y));
    // The id stays on the stack exactly while its target is compiled. A return added between this
    // push and the pop would leave it there and block later uses of the same id.
    ctx.reference_stack.push_back(*id);
    if (svg_equals_ignore_case(xml_element_local_name(ctx.document, *target), "symbol")) {
        svg_symbol_instance(ctx, nodes, element, *target, instance, style);
    } else {
        svg_element_to_nodes(ctx, nodes, *target, instance, style, true);
    }
    ctx.reference_stack.pop_back();
}

void convert_image(SvgCompileContext& ctx, SvgNodes& nodes, std::uint32_t element, const core::Matrix& m,
                   const SvgStyle& style) {
    auto href = ctx.attr(element, "href");
    if (!href) href = ctx.attr(element, "xlink:href");
    // href wins whenever it is present, so an empty one ends here without trying xlink:href.
    if (!href || href->empty()) return;
    const float x = length_or_zero(ctx, element, "x");
    const float y = length_or_zero(ctx, element, "y");
    const float w = length_or_zero(ctx, element, "width");
    const float h = length_or_zero(ctx, element, "height");
    // Written as negated comparisons so that a NaN size is rejected along with zero and negative
    // ones.
    if (!(w > 0.0f) || !(h > 0.0f)) return;
    CompiledImage image;
    image.source = std::string(*href);
    const float o = style.fill_opacity;
    image.opacity = std::isnan(o) ? 0.0f : (o < 0.0f ? 0.0f : (o > 1.0f ? 1.0f : o));
    const auto q = svg_path::quantize_svg_coordinate;
    // With rotation or skew the box stays in the element's own coordinates and carries the matrix.
    // Otherwise the matrix is worked into the box and no transform is set.
    if (std::fabs(m.b) > 0.0001f || std::fabs(m.c) > 0.0001f) {
        image.x = q(x);
        image.y = q(y);
        image.width = q(w);
        image.height = q(h);
        image.transform = m;
    } else {
        // Maps two opposite corners, then orders them so the size comes out positive. With a = -1,
        // e = 100, x = 10 and w = 20 the corners fall at 90 and 70, giving x = 70 and width 20.
        const float x0 = m.a * x + m.c * y + m.e, y0 = m.b * x + m.d * y + m.f;
        const float x1 = m.a * (x + w) + m.c * (y + h) + m.e, y1 = m.b * (x + w) + m.d * (y + h) + m.f;
        const float dw = x1 - x0, dh = y1 - y0;
        if (std::fabs(dw) == 0.0f || std::fabs(dh) == 0.0f) return;
        image.x = q(dw < 0.0f ? x0 + dw : x0);
        image.y = q(dh < 0.0f ? y0 + dh : y0);
        image.width = q(std::fabs(dw));
        image.height = q(std::fabs(dh));
    }
    push_node(ctx, nodes, SvgNode{std::move(image)});
}

// Places the pen for the whole text element before svg_text_element emits its runs. The anchor
// shift needs the total advance first, so non-start anchors cost an extra measuring pass. With x =
// 100, dx = 5 and an advance of 40, middle starts at 85 and end at 65.
void convert_text(SvgCompileContext& ctx, SvgNodes& nodes, std::uint32_t element, const core::Matrix& matrix,
                  const SvgStyle& style) {
    const auto first = [&](std::string_view name) {
        return svg_path::first_svg_length(ctx.attr(element, name)).value_or(0.0f);
    };
    const float x = first("x"), y = first("y"), dx = first("dx"), dy = first("dy");
    SvgPen pen{x + dx, y + dy};
    if (style.text_anchor != TextAnchor::Start) {
        const float w = svg_text_advance(ctx, element, style);
        pen.x = style.text_anchor == TextAnchor::Middle ? x + dx - w / 2.0f : x + dx - w;
    }
    svg_text_element(ctx, nodes, element, matrix, style, pen);
}

}  // namespace

// `style` must hold the parent's values on entry and holds the element's own on return. The rule
// tests are charged afterwards and the result of spend is ignored, so the style is complete even
// when the budget runs out here.
void svg_element_style(SvgCompileContext& ctx, std::uint32_t element, SvgStyle& style) {
    const std::size_t tested = svg_presentation_style(ctx.document, element, ctx.rules, style, ctx.rule_index);
    ctx.spend(tested / kRuleTestsPerBudgetUnit);
}

// Drops the node when the node cap is reached or the budget is spent, so callers can't assume that
// `nodes` grew. Reaching the cap also marks the drawing as cut.
void push_node(SvgCompileContext& ctx, SvgNodes& nodes, SvgNode node) {
    if (ctx.nodes_made >= kMaxSvgNodes) {
        ctx.cut = true;
        return;
    }
    if (!ctx.spend()) return;
    ++ctx.nodes_made;
    nodes.push_back(std::move(node));
}

// Counts the group but neither tests the cap nor spends budget, so items already compiled are not
// lost when they used up the last of either. The count can pass the cap this way, which the >= in
// push_node allows for.
void push_group(SvgCompileContext& ctx, SvgNodes& nodes, CompiledGroup group) {
    ++ctx.nodes_made;
    nodes.push_back(SvgNode{std::move(group)});
}

// The square root of the area scale, one factor for matrices that scale the axes differently: 2
// across and 8 down gives 4. NaN becomes 0.
float svg_matrix_scale(const core::Matrix& m) {
    const float s = std::sqrt(std::fabs(m.a * m.d - m.b * m.c));
    return std::isnan(s) ? 0.0f : s;
}

core::Matrix svg_translate(float x, float y) { return core::Matrix{1, 0, 0, 1, x, y}; }

std::optional<std::string_view> svg_attr_either(const xml::XmlDocument& doc, std::uint32_t element,
                                                std::string_view name, std::string_view lower_name) {
    if (auto v = xml::xml_element_attribute(doc, element, name)) return v;
    return xml::xml_element_attribute(doc, element, lower_name);
}

// Compiles one element with whatever wraps it. The content comes from svg_shape_element, which
// calls back here for the children of containers, so nested wrappers become nested groups. The
// depth guard bounds that recursion, and an element beyond it adds nothing.
void svg_element_to_nodes(SvgCompileContext& ctx, SvgNodes& nodes, std::uint32_t element, const core::Matrix& matrix,
                          const SvgStyle& style, bool allow_source_group) {
    SvgDepthGuard guard(ctx);
    if (!guard.ok()) return;
    // `effect` includes the element's own transform and serves only the filter scale and the mask
    // outlines. svg_shape_element gets the plain `matrix` because it applies the same transform
    // itself; passing `effect` would apply it twice.
    core::Matrix effect = matrix;
    if (auto t = ctx.attr(element, "transform")) effect = core::Matrix::concat(matrix, svg_path::parse_svg_transform(*t));

    std::optional<core::PaintFilterSpec> filter;
    if (const auto target = referenced_element(ctx, element, "filter", "filter")) {
        core::PaintFilterSpec spec;
        svg_filter_primitives(ctx.document, *target, svg_matrix_scale(effect), spec);
        filter = std::move(spec);
    }
    std::optional<CompiledMask> mask;
    if (const auto target = referenced_element(ctx, element, "mask", "mask")) {
        Segs visible, hidden;
        // The mask content starts from the initial style, not from the style of the element being
        // masked.
        collect_mask_outlines(ctx, *target, effect, SvgStyle::initial(), visible, hidden, 0);
        CompiledMask m;
        // Must be read before the move below empties `visible`. Hidden outlines share the one path
        // with the visible ones, and under the even-odd rule a hidden outline inside a visible one
        // cuts a hole.
        m.paints_anything = !visible.empty();
        m.segs = std::move(visible);
        m.segs.insert(m.segs.end(), hidden.begin(), hidden.end());
        m.evenodd = true;
        mask = std::move(m);
    }
    std::optional<std::string> source_id;
    if (allow_source_group) {
        if (auto v = ctx.attr(element, "data-qw-id")) {
            const std::string_view trimmed = svg_path::svg_trim(*v);
            if (!trimmed.empty()) source_id = std::string(trimmed);
        }
    }
    // Without a wrapper the nodes go straight into the caller's list, which avoids a group per
    // element.
    if (!filter && !mask && !source_id) {
        svg_shape_element(ctx, nodes, element, matrix, style);
        return;
    }
    SvgNodes items;
    svg_shape_element(ctx, items, element, matrix, style);
    // Content that produced no nodes makes no group, even when a filter or mask was found.
    if (items.empty()) return;
    push_group(ctx, nodes, CompiledGroup{std::move(items), std::move(filter), std::move(mask), std::move(source_id)});
}

// Resolves the element's style and matrix, then dispatches on its local name. `matrix` is a
// by-value copy and the style a local one, so siblings don't see each other's changes. A name not
// listed is tried as a basic shape; if that gives no geometry, the element is skipped along with
// its children.
void svg_shape_element(SvgCompileContext& ctx, SvgNodes& nodes, std::uint32_t element, core::Matrix matrix,
                       const SvgStyle& parent_style) {
    SvgStyle style = parent_style;
    svg_element_style(ctx, element, style);
    if (auto t = ctx.attr(element, "transform")) matrix = core::Matrix::concat(matrix, svg_path::parse_svg_transform(*t));
    const std::string_view name = xml_element_local_name(ctx.document, element);
    if (name == "g" || name == "svg") {
        for (const std::uint32_t child : ctx.document.elements[element].children) {
            // Stops between children once the budget is gone; the nodes made so far stay in the
            // list.
            if (!ctx.budget_left()) return;
            svg_element_to_nodes(ctx, nodes, child, matrix, style, true);
        }
    } else if (name == "use") {
        convert_use(ctx, nodes, element, matrix, style);
    } else if (name == "image") {
        convert_image(ctx, nodes, element, matrix, style);
    } else if (name == "text") {
        convert_text(ctx, nodes, element, matrix, style);
    } else if (name == "path") {
        // Path data is charged to the budget by size, so a huge path used many times cannot multiply the work.
        if (auto d = ctx.attr(element, "d"); d && ctx.spend(d->size() / kPathDataBytesPerBudgetUnit)) {
            emit_svg_shape(ctx, nodes, element, svg_path::parse_svg_path_data(*d), style, matrix);
        }
    } else if (auto segs = svg_basic_shape_geometry(ctx.document, element, name)) {
        emit_svg_shape(ctx, nodes, element, *segs, style, matrix);
    }
}

}  // namespace quirewell::svg
