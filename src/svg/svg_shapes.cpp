// The basic shapes as paths in their element's user space, the outline collector of clip paths, and symbol
// instances.

#include "svg/svg_compile_internal.h"
#include "svg/svg_style_resolve.h"
#include "svg/svg_viewport.h"
#include "svg/svg_xml.h"
#include "svg_path/path_data.h"

namespace quirewell::svg {
namespace {

using svg_path::CurveTo;
using svg_path::LineTo;
using svg_path::MoveTo;

// A coordinate with a default of 0: absent or unreadable gives 0.
float coord(const xml::XmlDocument& doc, std::uint32_t element, std::string_view name) {
    // The result is a plain float, so an unreadable value looks the same to callers as an explicit
    // 0. Sizes that must be present go through positive instead.
    const auto v = xml::xml_element_attribute(doc, element, name);
    if (!v) return 0.0f;
    return svg_path::parse_svg_length(*v).value_or(0.0f);
}

// A required size: present, readable and greater than zero.
std::optional<float> positive(const xml::XmlDocument& doc, std::uint32_t element, std::string_view name) {
    const auto v = xml::xml_element_attribute(doc, element, name);
    if (!v) return std::nullopt;
    const auto n = svg_path::parse_svg_length(*v);
    // The negated comparison rejects NaN along with zero and negative sizes; writing it as *n <= 0
    // would let NaN through.
    if (!n || !(*n > 0.0f)) return std::nullopt;
    return n;
}

}  // namespace

// Starts at the rightmost point and draws four cubic quarter arcs, each with its control points k
// times a radius away from the arc's ends. With centre (10, 10) and both radii 4 the arcs end at
// (10, 14), (6, 10), (10, 6) and again (14, 10), which is clockwise in SVG's y-down axes.
Segs svg_ellipse_path(float cx, float cy, float rx, float ry) {
    const float k = kEllipseKappa;
    return Segs{
        MoveTo{cx + rx, cy},
        CurveTo{cx + rx, cy + k * ry, cx + k * rx, cy + ry, cx, cy + ry},
        CurveTo{cx - k * rx, cy + ry, cx - rx, cy + k * ry, cx - rx, cy},
        CurveTo{cx - rx, cy - k * ry, cx - k * rx, cy - ry, cx, cy - ry},
        CurveTo{cx + k * rx, cy - ry, cx + rx, cy - k * ry, cx + rx, cy},
        svg_path::Close{},
    };
}

// Missing coordinates become 0, so this yields a segment even for a line of zero length. The
// optional only matches the return type of the other shapes.
std::optional<Segs> svg_line_element(const xml::XmlDocument& doc, std::uint32_t e) {
    return Segs{MoveTo{coord(doc, e, "x1"), coord(doc, e, "y1")}, LineTo{coord(doc, e, "x2"), coord(doc, e, "y2")}};
}

// Both sizes are required, while x and y default to 0. With x=1, y=2, width=3 and height=4 the
// corners are (1, 2), (4, 2), (4, 6) and (1, 6).
std::optional<Segs> svg_rect_element(const xml::XmlDocument& doc, std::uint32_t e) {
    const auto w = positive(doc, e, "width");
    const auto h = positive(doc, e, "height");
    if (!w || !h) return std::nullopt;
    const float x = coord(doc, e, "x"), y = coord(doc, e, "y");
    return Segs{MoveTo{x, y}, LineTo{x + *w, y}, LineTo{x + *w, y + *h}, LineTo{x, y + *h}, svg_path::Close{}};
}

std::optional<Segs> svg_circle_element(const xml::XmlDocument& doc, std::uint32_t e) {
    const auto r = positive(doc, e, "r");
    if (!r) return std::nullopt;
    return svg_ellipse_path(coord(doc, e, "cx"), coord(doc, e, "cy"), *r, *r);
}

std::optional<Segs> svg_ellipse_element(const xml::XmlDocument& doc, std::uint32_t e) {
    const auto rx = positive(doc, e, "rx");
    const auto ry = positive(doc, e, "ry");
    if (!rx || !ry) return std::nullopt;
    return svg_ellipse_path(coord(doc, e, "cx"), coord(doc, e, "cy"), *rx, *ry);
}

// Takes the numbers in pairs. "0,0 10,0 10" holds five numbers, so count is 2 and the last number
// is dropped; fewer than two whole points yield nothing.
std::optional<Segs> svg_points_attribute(const xml::XmlDocument& doc, std::uint32_t e, bool closed) {
    const auto points = xml::xml_element_attribute(doc, e, "points");
    if (!points) return std::nullopt;
    std::vector<float> v;
    svg_path::svg_number_tokens(*points, [&](float n) { v.push_back(n); });
    const std::size_t count = v.size() / 2;
    if (count < 2) return std::nullopt;
    Segs out;
    // One slot more than the points leaves room for the Close segment of a polygon.
    out.reserve(count + 1);
    out.push_back(MoveTo{v[0], v[1]});
    for (std::size_t i = 1; i < count; ++i) out.push_back(LineTo{v[2 * i], v[2 * i + 1]});
    if (closed) out.push_back(svg_path::Close{});
    return out;
}

// Names are compared with exact case. A path element is not handled here, since its data has to be
// charged to the budget first; callers deal with it themselves.
std::optional<Segs> svg_basic_shape_geometry(const xml::XmlDocument& doc, std::uint32_t e, std::string_view name) {
    if (name == "rect") return svg_rect_element(doc, e);
    if (name == "circle") return svg_circle_element(doc, e);
    if (name == "ellipse") return svg_ellipse_element(doc, e);
    if (name == "line") return svg_line_element(doc, e);
    if (name == "polyline") return svg_points_attribute(doc, e, false);
    if (name == "polygon") return svg_points_attribute(doc, e, true);
    return std::nullopt;
}

// Walks the tree depth first and appends to the one shared out list. The matrix is passed by
// value, so each level adds its own transform without disturbing its siblings. No style is read
// here, only geometry.
void collect_element_geometry(SvgCompileContext& ctx, std::uint32_t element, Segs& out, core::Matrix matrix) {
    // Use references may loop (a use inside the group it names): the depth limit and the budget cut them.
    SvgDepthGuard guard(ctx);
    // The guard must stay alive until this call returns, so that it spans the recursion below.
    if (!guard.ok()) return;
    // Joined before the element is looked at, so containers hand their transform down to their
    // children and use elements to their target.
    if (auto t = ctx.attr(element, "transform")) matrix = core::Matrix::concat(matrix, svg_path::parse_svg_transform(*t));
    const std::string_view name = xml_element_local_name(ctx.document, element);
    std::optional<Segs> path;
    if (name == "g" || name == "svg" || name == "defs" || name == "clipPath") {
        for (const std::uint32_t child : ctx.document.elements[element].children) {
            // Running out of budget stops the walk but keeps the segments already appended, so out
            // may hold a partial outline.
            if (!ctx.budget_left()) return;
            collect_element_geometry(ctx, child, out, matrix);
        }
        return;
    }
    if (name == "use") {
        const auto id = svg_href_fragment(ctx.document, element);
        if (!id) return;
        const auto target = ctx.lookup(*id);
        if (!target) return;
        const float x = coord(ctx.document, element, "x"), y = coord(ctx.document, element, "y");
        // The offset is joined after the element's own transform, so x and y are measured in the
        // space that transform sets up.
        collect_element_geometry(ctx, *target, out, core::Matrix::concat(matrix, svg_translate(x, y)));
        return;
    }
    if (name == "path") {
        const auto d = ctx.attr(element, "d");
        // The cost grows with the length of the data and is charged before parsing, so data beyond
        // the budget is refused without being parsed. Integer division makes data shorter than one
        // unit cost 0.
        if (!d || !ctx.spend(d->size() / kPathDataBytesPerBudgetUnit)) return;
        path = svg_path::parse_svg_path_data(*d);
    } else {
        path = svg_basic_shape_geometry(ctx.document, element, name);
    }
    if (path) svg_path::append_path_segments(out, svg_path::transform_path_segments(*path, matrix));
}

// Draws the children of a symbol for one use element: settle the viewport size, derive the style,
// build the matrix, then convert each child into nodes.
void svg_symbol_instance(SvgCompileContext& ctx, SvgNodes& nodes, std::uint32_t use, std::uint32_t symbol,
                         const core::Matrix& matrix, const SvgStyle& parent_style) {
    const auto view_box = svg_path::parse_view_box(svg_attr_either(ctx.document, symbol, "viewBox", "viewbox"));
    // The first readable value wins: the use element, then the symbol, then the view box. With
    // width="40" on the use, width="20" on the symbol and a 10 by 10 view box the width is 40, and
    // a height given nowhere is 10.
    const auto size = [&](std::string_view name, float box_size) {
        if (auto v = ctx.attr(use, name)) {
            if (auto n = svg_path::parse_svg_length(*v)) return *n;
        }
        if (auto v = ctx.attr(symbol, name)) {
            if (auto n = svg_path::parse_svg_length(*v)) return *n;
        }
        return view_box ? box_size : 0.0f;
    };
    const float width = size("width", view_box ? view_box->width : 0.0f);
    const float height = size("height", view_box ? view_box->height : 0.0f);
    // Without a positive size on both axes nothing is drawn, which includes a symbol with neither
    // a size nor a view box.
    if (!(width > 0.0f) || !(height > 0.0f)) return;
    // Works on a copy, because parent_style belongs to the caller and the symbol's own properties
    // must reach only its children.
    SvgStyle style = parent_style;
    svg_element_style(ctx, symbol, style);
    const core::Matrix viewport = parse_preserve_aspect_ratio(view_box, width, height, std::nullopt);
    core::Matrix instance = core::Matrix::concat(matrix, viewport);
    if (auto t = ctx.attr(symbol, "transform")) instance = core::Matrix::concat(instance, svg_path::parse_svg_transform(*t));
    for (const std::uint32_t child : ctx.document.elements[symbol].children) {
        if (!ctx.budget_left()) return;
        svg_element_to_nodes(ctx, nodes, child, instance, style, true);
    }
}

}  // namespace quirewell::svg
