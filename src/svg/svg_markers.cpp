// Markers: the vertices of a shape with the path direction at each, and the marker content converted into
// ordinary nodes at each vertex the shape's style names a marker for.

#include <cmath>

#include "svg/svg_compile_internal.h"
#include "svg/svg_style_resolve.h"
#include "svg/svg_viewport.h"
#include "svg/svg_xml.h"

namespace quirewell::svg {
namespace {

// Direction of a vector in radians, from -pi to pi. With y pointing down, as in SVG user space,
// positive angles turn clockwise: (0, 10) gives pi/2.
float angle_of(float dx, float dy) { return float(std::atan2(double(dy), double(dx))); }

constexpr float kRadiansPerDegree = 0.017453292f;

}  // namespace

// Walks the segments once, keeping the current point (cx, cy) and the start of the open subpath
// (sx, sy). Each drawing segment first writes its starting direction into the vertex before it,
// then adds its own end vertex with the direction it arrives by. A vertex therefore lacks
// `incoming` at the start of a subpath and `outgoing` where nothing is drawn from it.
std::vector<MarkerVertex> svg_marker_vertices(const Segs& segs) {
    std::vector<MarkerVertex> v;
    float cx = 0, cy = 0, sx = 0, sy = 0;
    bool open = false;
    // Must run before the segment's own vertex is pushed, because it writes to the last one in the
    // list.
    const auto set_outgoing = [&](float a) {
        if (!v.empty()) v.back().outgoing = a;
    };
    for (const SvgPathSeg& s : segs) {
        if (const auto* m = std::get_if<svg_path::MoveTo>(&s)) {
            // No outgoing direction is set on the vertex before, so the end of the previous
            // subpath does not point towards the new one.
            v.push_back(MarkerVertex{std::nullopt, std::nullopt, m->x, m->y});
            cx = sx = m->x;
            cy = sy = m->y;
            open = true;
        } else if (const auto* l = std::get_if<svg_path::LineTo>(&s)) {
            const float a = angle_of(l->x - cx, l->y - cy);
            set_outgoing(a);
            v.push_back(MarkerVertex{a, std::nullopt, l->x, l->y});
            cx = l->x, cy = l->y;
        } else if (const auto* c = std::get_if<svg_path::CurveTo>(&s)) {
            // A control point lying on the start point gives no direction, so the second control
            // point is used instead. From (0, 0) with controls (0, 0) and (0, 10) the curve starts
            // at 90 degrees. The end is handled the same way, falling back to the first control
            // point.
            const bool first_moves = std::fabs(c->x1 - cx) > 1e-6f || std::fabs(c->y1 - cy) > 1e-6f;
            const float start = first_moves ? angle_of(c->x1 - cx, c->y1 - cy) : angle_of(c->x2 - cx, c->y2 - cy);
            const bool last_moves = std::fabs(c->x - c->x2) > 1e-6f || std::fabs(c->y - c->y2) > 1e-6f;
            const float end = last_moves ? angle_of(c->x - c->x2, c->y - c->y2) : angle_of(c->x - c->x1, c->y - c->y1);
            set_outgoing(start);
            v.push_back(MarkerVertex{end, std::nullopt, c->x, c->y});
            cx = c->x, cy = c->y;
        } else if (open) {
            // Closing draws a line back to the subpath start and adds a vertex there, so a closed
            // triangle has four vertices with the last on top of the first. A close before the
            // first move is ignored, since it has no start point.
            const float a = angle_of(sx - cx, sy - cy);
            set_outgoing(a);
            v.push_back(MarkerVertex{a, std::nullopt, sx, sy});
            cx = sx, cy = sy;
        }
    }
    return v;
}

// Emits the start marker, then the mid markers in path order, then the end marker, so later ones
// are painted over earlier ones. Mid markers go on every vertex but the first and last of the
// whole shape, including the points where inner subpaths begin and end.
void svg_place_markers(SvgCompileContext& ctx, SvgNodes& nodes, const Segs& segs, const SvgStyle& style,
                       const core::Matrix& ctm) {
    const std::vector<MarkerVertex> v = svg_marker_vertices(segs);
    // A lone move or an empty path draws nothing and gets no markers.
    if (v.size() < 2) return;
    if (style.marker_start) {
        svg_marker(ctx, nodes, *style.marker_start, v.front().x, v.front().y, v.front().outgoing.value_or(0.0f),
                   MarkerPosition::Start, style, ctm);
    }
    if (style.marker_mid) {
        for (std::size_t i = 1; i + 1 < v.size() && ctx.budget_left(); ++i) {
            const MarkerVertex& m = v[i];
            float angle = 0.0f;
            if (m.incoming && m.outgoing) {
                // The two directions are added as unit vectors rather than averaged as numbers,
                // which would fail across the wrap at 180 degrees. Incoming 170 and outgoing -170
                // sum to a vector pointing at 180, where a plain average would give 0. Incoming 0
                // and outgoing 90 give 45.
                const float s = float(std::sin(double(*m.incoming))) + float(std::sin(double(*m.outgoing)));
                const float c = float(std::cos(double(*m.incoming))) + float(std::cos(double(*m.outgoing)));
                angle = angle_of(c, s);
            } else if (m.incoming) {
                angle = *m.incoming;
            } else if (m.outgoing) {
                angle = *m.outgoing;
            }
            svg_marker(ctx, nodes, *style.marker_mid, m.x, m.y, angle, MarkerPosition::Mid, style, ctm);
        }
    }
    if (style.marker_end) {
        svg_marker(ctx, nodes, *style.marker_end, v.back().x, v.back().y, v.back().incoming.value_or(0.0f),
                   MarkerPosition::End, style, ctm);
    }
}

// Replaces the context keywords with the paints of the shape that carries the marker.
// parse_svg_paint leaves a paint unchanged for these keywords, so they are read from the
// attributes here. Both paints come from `shape_style`, never from `style`, so
// fill="context-stroke" with stroke="context-fill" swaps them correctly.
void apply_context_paints(const xml::XmlDocument& doc, std::uint32_t element, const SvgStyle& shape_style,
                          SvgStyle& style) {
    if (auto v = xml::xml_element_attribute(doc, element, "fill")) {
        if (svg_equals_ignore_case(*v, "context-fill")) style.fill = shape_style.fill;
        if (svg_equals_ignore_case(*v, "context-stroke")) style.fill = shape_style.stroke;
    }
    if (auto v = xml::xml_element_attribute(doc, element, "stroke")) {
        if (svg_equals_ignore_case(*v, "context-fill")) style.stroke = shape_style.fill;
        if (svg_equals_ignore_case(*v, "context-stroke")) style.stroke = shape_style.stroke;
    }
}

// Converts the marker's children into nodes under a matrix that puts the marker's reference point
// on the vertex (x, y). `angle` is the path direction in radians and `ctm` the matrix of the
// shape.
void svg_marker(SvgCompileContext& ctx, SvgNodes& nodes, const std::string& id, float x, float y, float angle,
                MarkerPosition position, const SvgStyle& shape_style, const core::Matrix& ctm) {
    // A marker already being expanded is not entered again, which ends the recursion when its
    // content refers back to it.
    if (ctx.on_reference_stack(id)) return;
    const auto marker = ctx.lookup(id);
    if (!marker || !svg_equals_ignore_case(xml_element_local_name(ctx.document, *marker), "marker")) return;
    const xml::XmlDocument& doc = ctx.document;
    // A missing or unreadable size is 3, and a negative one becomes 0, which draws no marker.
    const auto size = [&](std::string_view name, std::string_view lower) {
        const auto v = svg_attr_either(doc, *marker, name, lower);
        if (!v) return 3.0f;
        const auto n = svg_path::parse_svg_length(*v);
        if (!n) return 3.0f;
        return *n < 0.0f ? 0.0f : *n;
    };
    const float mw = size("markerWidth", "markerwidth");
    const float mh = size("markerHeight", "markerheight");
    if (mw == 0.0f || mh == 0.0f) return;
    const auto view_box = svg_path::parse_view_box(svg_attr_either(doc, *marker, "viewBox", "viewbox"));
    // Maps the marker's viewBox into a box of mw by mh placed at the origin.
    const core::Matrix vb = parse_preserve_aspect_ratio(view_box, mw, mh, std::nullopt);
    const auto ref = [&](std::string_view name, std::string_view lower) {
        const auto v = svg_attr_either(doc, *marker, name, lower);
        return v ? svg_path::parse_svg_length(*v).value_or(0.0f) : 0.0f;
    };
    const float ref_x = ref("refX", "refx"), ref_y = ref("refY", "refy");
    // The reference point is given in viewBox units, so it goes through the viewBox matrix before
    // it can be subtracted from content mapped the same way. If that matrix only scales by 0.3,
    // refX 5 becomes 1.5.
    const float rx = vb.a * ref_x + vb.c * ref_y + vb.e;
    const float ry = vb.b * ref_x + vb.d * ref_y + vb.f;
    const auto units = svg_attr_either(doc, *marker, "markerUnits", "markerunits");
    // Unless the units are userSpaceOnUse, the marker grows with the stroke: a width of 2 doubles
    // it. A zero or negative stroke width shrinks it to a point.
    const float scale = (units && svg_equals_ignore_case(*units, "userSpaceOnUse"))
                            ? 1.0f
                            : (shape_style.stroke_width > 0.0f ? shape_style.stroke_width : 0.0f);
    float degrees;
    const auto orient = ctx.attr(*marker, "orient");
    const float direction_degrees = float(double(angle) * 180.0 / 3.14159265358979323846);
    if (orient && *orient == "auto-start-reverse") {
        // Only the start marker is turned round, so one arrowhead can point outwards at both ends
        // of a line. At the start of a line running right it is turned to 180 degrees.
        degrees = direction_degrees + (position == MarkerPosition::Start ? 180.0f : 0.0f);
    } else if (orient && *orient == "auto") {
        degrees = direction_degrees;
    } else {
        // A fixed angle in degrees that ignores the path direction; a missing or unreadable value
        // means 0.
        degrees = orient ? svg_path::parse_svg_length(*orient).value_or(0.0f) : 0.0f;
    }
    const float theta = degrees * kRadiansPerDegree;
    const float sin_t = float(std::sin(double(theta))), cos_t = float(std::cos(double(theta)));
    // The matrices act on the content from the last to the first: viewBox mapping, reference point
    // moved to the origin, scaling, rotation, move to the vertex, then the shape's own matrix.
    // Rotating or scaling before the reference point is at the origin would swing the marker away
    // from its vertex.
    core::Matrix p = core::Matrix::concat(ctm, svg_translate(x, y));
    p = core::Matrix::concat(p, core::Matrix{cos_t, sin_t, -sin_t, cos_t, 0, 0});
    p = core::Matrix::concat(p, core::Matrix{scale, 0, 0, scale, 0, 0});
    p = core::Matrix::concat(p, svg_translate(-rx, -ry));
    p = core::Matrix::concat(p, vb);
    if (auto t = ctx.attr(*marker, "transform")) p = core::Matrix::concat(p, svg_path::parse_svg_transform(*t));

    // Marker content starts from the initial style, not from the shape's; the shape's paints come
    // in only through the context keywords.
    SvgStyle marker_style = SvgStyle::initial();
    svg_element_style(ctx, *marker, marker_style);
    apply_context_paints(doc, *marker, shape_style, marker_style);
    // The loop below leaves by `break`, not `return`, so the matching pop always runs. An id left
    // on the stack would keep this marker from being drawn again.
    ctx.reference_stack.push_back(id);
    for (const std::uint32_t child : doc.elements[*marker].children) {
        if (!ctx.budget_left()) break;
        // Each child gets a fresh copy, so paints resolved for one do not reach its siblings.
        SvgStyle child_style = marker_style;
        apply_context_paints(doc, child, shape_style, child_style);
        svg_element_to_nodes(ctx, nodes, child, p, child_style, true);
    }
    ctx.reference_stack.pop_back();
}

}  // namespace quirewell::svg
