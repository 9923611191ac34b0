// Shape emission: the clip path a shape names, its pattern fill, its path node (segments in document space,
// stroke scaled to the transform, a gradient fill resolved into a shading) and its markers.

#include <cmath>
#include <limits>

#include "svg/svg_compile_internal.h"
#include "svg/svg_paint.h"
#include "svg/svg_xml.h"
#include "svg_path/path_data.h"

namespace quirewell::svg {
namespace {

using svg_path::quantize_svg_coordinate;

// Returns nothing when the attribute is missing, is not a url reference, names an unknown id or
// names something other than a clipPath; the caller then draws the shape unclipped. The element
// name must match in exact case. The outline is collected under the shape's own matrix, which puts
// it in the same space as the emitted segments.
std::optional<SvgClip> resolve_clip(SvgCompileContext& ctx, std::uint32_t element, const core::Matrix& ctm) {
    const auto value = ctx.attr(element, "clip-path");
    if (!value) return std::nullopt;
    const auto id = parse_url_reference(*value);
    if (!id) return std::nullopt;
    const auto target = ctx.lookup(*id);
    if (!target || xml_element_local_name(ctx.document, *target) != "clipPath") return std::nullopt;
    bool evenodd = false;
    // The rule is read from the clipPath element itself, not from the shapes inside it. A missing
    // or unrecognised value leaves the nonzero rule.
    if (auto rule = ctx.attr(*target, "clip-rule")) evenodd = svg_equals_ignore_case(svg_path::svg_trim(*rule), "evenodd");
    Segs outline;
    collect_element_geometry(ctx, *target, outline, ctm);
    // An empty outline is kept: a clip path that resolves but holds no geometry clips the whole shape away.
    return SvgClip{std::move(outline), evenodd};
}

// Starts inside out, so the first point sets all four bounds. With no points the bounds stay
// infinite and finite() is false, which is how an empty outline is detected.
struct Box {
    float min_x = std::numeric_limits<float>::infinity();
    float min_y = std::numeric_limits<float>::infinity();
    float max_x = -std::numeric_limits<float>::infinity();
    float max_y = -std::numeric_limits<float>::infinity();
    void add(float x, float y) {
        // A NaN never replaces a bound.
        if (x < min_x) min_x = x;
        if (x > max_x) max_x = x;
        if (y < min_y) min_y = y;
        if (y > max_y) max_y = y;
    }
    bool finite() const {
        return std::isfinite(min_x) && std::isfinite(min_y) && std::isfinite(max_x) && std::isfinite(max_y);
    }
};

// A fraction counts from the box edge: 0.25 with origin 10 and extent 200 gives 60. A plain number
// is taken as it stands only in user space units; otherwise it multiplies the extent too.
float resolve_coord(const SvgGradientCoord& c, bool user_space, float origin, float extent) {
    if (!user_space || c.is_fraction) return origin + c.value * extent;
    return c.value;
}

// Expects the outline after transform and rounding, since the box that fractions refer to is
// measured from it. Any failure returns nothing, and the path node then goes out without a
// shading.
std::optional<core::Shading> resolve_gradient(const SvgCompileContext& ctx, const std::string& id, const Segs& segs) {
    Box box;
    for (const SvgPathSeg& s : segs) {
        if (const auto* m = std::get_if<svg_path::MoveTo>(&s)) {
            box.add(m->x, m->y);
        } else if (const auto* l = std::get_if<svg_path::LineTo>(&s)) {
            box.add(l->x, l->y);
        } else if (const auto* c = std::get_if<svg_path::CurveTo>(&s)) {
            // Control points are included, so the box can exceed the curve. From (0, 0) through
            // (0, 100) and (100, 100) to (100, 0) the box is 100 high, though the curve reaches
            // only 75.
            box.add(c->x1, c->y1);
            box.add(c->x2, c->y2);
            box.add(c->x, c->y);
        }
    }
    if (!box.finite() || ctx.gradients.empty()) return std::nullopt;
    const float w = std::max(box.max_x - box.min_x, 0.0f);
    const float h = std::max(box.max_y - box.min_y, 0.0f);
    const auto it = ctx.gradients.find(id);
    // A purely horizontal or vertical outline has no extent on one axis, so it gets no gradient.
    if (it == ctx.gradients.end() || !(w > 0.0f) || !(h > 0.0f)) return std::nullopt;
    const auto q = quantize_svg_coordinate;
    if (const auto* lin = std::get_if<SvgGradient::Linear>(&it->second.value)) {
        if (lin->stops.empty()) return std::nullopt;
        const bool u = lin->user_space_on_use;
        float x1 = resolve_coord(lin->x1, u, box.min_x, w), y1 = resolve_coord(lin->y1, u, box.min_y, h);
        float x2 = resolve_coord(lin->x2, u, box.min_x, w), y2 = resolve_coord(lin->y2, u, box.min_y, h);
        if (lin->transform) {
            const core::Matrix& t = *lin->transform;
            // All four results are computed before any is stored, because each one reads both old
            // coordinates of its point. The transform acts on resolved points, not on fractions.
            const float a = t.a * x1 + t.c * y1 + t.e, b = t.b * x1 + t.d * y1 + t.f;
            const float c = t.a * x2 + t.c * y2 + t.e, d = t.b * x2 + t.d * y2 + t.f;
            x1 = a, y1 = b, x2 = c, y2 = d;
        }
        return core::Shading{core::Shading::Axial{q(x1), q(y1), q(x2), q(y2), lin->stops}};
    }
    const auto& rad = std::get<SvgGradient::Radial>(it->second.value);
    if (rad.stops.empty()) return std::nullopt;
    const bool u = rad.user_space_on_use;
    float cx = resolve_coord(rad.cx, u, box.min_x, w), cy = resolve_coord(rad.cy, u, box.min_y, h);
    // A fractional radius follows the shorter side, so the gradient stays a circle: 0.5 in a 200
    // by 100 box gives 50.
    const float extent = std::min(w, h);
    float r = (!u || rad.r.is_fraction) ? rad.r.value * extent : rad.r.value;
    if (rad.transform) {
        const core::Matrix& t = *rad.transform;
        const float a = t.a * cx + t.c * cy + t.e, b = t.b * cx + t.d * cy + t.f;
        cx = a, cy = b;
        // A circle cannot follow an uneven scale, so the radius takes the mean factor: scaling by
        // 4 and 1 doubles it.
        r = r * svg_matrix_scale(t);
    }
    // The negated test also catches NaN, which fails every comparison.
    if (!(r >= 0.0f) || std::isinf(r)) r = 0.0f;
    core::Shading::Radial shading;
    shading.x0 = shading.x1 = q(cx);
    shading.y0 = shading.y1 = q(cy);
    shading.r0 = 0.0f;
    shading.r1 = q(r);
    shading.stops = rad.stops;
    shading.hard_stops = false;
    return core::Shading{std::move(shading)};
}

}  // namespace

void push_svg_path_node(SvgCompileContext& ctx, SvgNodes& nodes, const Segs& segs, const SvgStyle& style,
                        const core::Matrix& ctm, std::optional<SvgClip> clip) {
    const bool has_fill = style.fill.paints();
    // Without a colour or a positive width there is no stroke, and a shape with no fill either
    // adds no node at all.
    const bool has_stroke = style.stroke.color.has_value() && style.stroke_width > 0.0f;
    if (!has_fill && !has_stroke) return;
    const auto q = quantize_svg_coordinate;
    Segs out = svg_path::transform_path_segments(segs, ctm);
    for (SvgPathSeg& s : out) {
        if (auto* m = std::get_if<svg_path::MoveTo>(&s)) {
            m->x = q(m->x), m->y = q(m->y);
        } else if (auto* l = std::get_if<svg_path::LineTo>(&s)) {
            l->x = q(l->x), l->y = q(l->y);
        } else if (auto* c = std::get_if<svg_path::CurveTo>(&s)) {
            c->x1 = q(c->x1), c->y1 = q(c->y1), c->x2 = q(c->x2), c->y2 = q(c->y2), c->x = q(c->x), c->y = q(c->y);
        }
    }
    SvgStyle clone = style;
    // A shading already on the incoming style was not worked out for this outline, so it is
    // dropped before a new one is resolved.
    clone.fill_shading.reset();
    if (has_stroke) {
        // Width and dashes are single lengths, so they use the mean scale: a matrix scaling by 2
        // and 8 gives 4, and a width of 3 becomes 12. The miter limit is a ratio and stays.
        const float s = svg_matrix_scale(ctm);
        clone.stroke_width *= s;
        for (float& d : clone.dash_pattern) d *= s;
        clone.dash_offset *= s;
    }
    // A plain colour wins over a gradient id. This must run before the outline is moved into the
    // node on the next line.
    if (!clone.fill.color && clone.fill.gradient_id) clone.fill_shading = resolve_gradient(ctx, *clone.fill.gradient_id, out);
    push_node(ctx, nodes, SvgNode{CompiledPath{std::move(out), std::move(clone), std::move(clip)}});
}

// Emits the shape first and its markers after it, so markers paint on top. The clip is resolved
// once and handed to whichever fill branch runs.
void emit_svg_shape(SvgCompileContext& ctx, SvgNodes& nodes, std::uint32_t element, const Segs& segs,
                    const SvgStyle& style, const core::Matrix& ctm) {
    std::optional<SvgClip> clip = resolve_clip(ctx, element, ctm);
    // A clip without geometry hides the shape, as SVG defines: neither its fill (pattern or not) nor its stroke is
    // emitted. Its markers, which no clip reaches in this model, are still placed.
    const bool hidden = clip && clip->segs.empty();
    std::optional<std::uint32_t> pattern;
    // Patterns and gradients share this id field, so the element it points at decides. An id that
    // is not a pattern goes on to the plain path branch, which tries it as a gradient.
    if (style.fill.gradient_id) {
        const auto target = ctx.lookup(*style.fill.gradient_id);
        if (target && svg_equals_ignore_case(xml_element_local_name(ctx.document, *target), "pattern")) pattern = target;
    }
    if (hidden) {
        // nothing of the shape itself
    } else if (pattern) {
        svg_pattern_fill(ctx, nodes, *pattern, *style.fill.gradient_id, segs, style, ctm, std::move(clip));
    } else {
        push_svg_path_node(ctx, nodes, segs, style, ctm, std::move(clip));
    }
    // Markers get the untransformed segments together with the matrix, unlike the path node, which
    // stores transformed ones.
    if ((style.marker_start || style.marker_mid || style.marker_end) && !segs.empty()) {
        svg_place_markers(ctx, nodes, segs, style, ctm);
    }
}

}  // namespace quirewell::svg
