// Pattern fills expanded at compile time: the pattern's tile repeated over the shape's box, its content converted
// once per tile, all of it in one group masked by the shape's outline; the shape's stroke follows on its own.

#include <cmath>
#include <limits>

#include "svg/svg_compile_internal.h"
#include "svg/svg_style_resolve.h"
#include "svg/svg_viewport.h"
#include "svg/svg_xml.h"
#include "svg_path/path_data.h"

namespace quirewell::svg {
namespace {

struct TileAxis {
    float origin = 0;
    std::uint32_t count = 0;
};

// floor((box_min - x) / size) tiles before, then enough to cover the box plus one, capped per axis.
TileAxis tile_axis(float box_min, float box_extent, float x, float size) {
    const double first = std::floor(double((box_min - x) / size));
    TileAxis axis;
    axis.origin = float(first) * size + x;
    const double span = std::ceil(double((box_min + box_extent - axis.origin) / size));
    const double n = (std::isnan(span) || span < 0.0) ? 1.0 : span + 1.0;
    axis.count = n > double(kMaxPatternTilesPerAxis) ? kMaxPatternTilesPerAxis : std::uint32_t(n);
    return axis;
}

struct PatternBox {
    float min_x, min_y, w, h;
};

// The bounding box, in pattern space, of the shape's box (min_x, min_y, w, h in user space): its corners mapped
// through the inverse of the pattern transform. The box itself when the transform is the identity or cannot be
// inverted (a singular transform draws nothing anyway).
PatternBox box_in_pattern_space(const core::Matrix& t, float min_x, float min_y, float w, float h) {
    const PatternBox box{min_x, min_y, w, h};
    if (t == core::Matrix::identity()) return box;
    const double det = double(t.a) * t.d - double(t.b) * t.c;
    if (!std::isfinite(det) || std::fabs(det) < 1e-12) return box;
    float lo_x = std::numeric_limits<float>::infinity(), lo_y = lo_x, hi_x = -lo_x, hi_y = -lo_x;
    for (int corner = 0; corner < 4; ++corner) {
        const double x = double(min_x) + ((corner & 1) ? w : 0.0f) - t.e;
        const double y = double(min_y) + ((corner & 2) ? h : 0.0f) - t.f;
        const float px = float((t.d * x - t.c * y) / det), py = float((-t.b * x + t.a * y) / det);
        lo_x = std::min(lo_x, px);
        hi_x = std::max(hi_x, px);
        lo_y = std::min(lo_y, py);
        hi_y = std::max(hi_y, py);
    }
    if (!std::isfinite(lo_x) || !std::isfinite(lo_y) || !std::isfinite(hi_x) || !std::isfinite(hi_y)) return box;
    return PatternBox{lo_x, lo_y, hi_x - lo_x, hi_y - lo_y};
}

// Expands the tiles; false when the pattern gives up (the caller then draws only the stroke).
bool expand_tiles(SvgCompileContext& ctx, SvgNodes& nodes, std::uint32_t pattern, const std::string& fill_id,
                  const Segs& segs, const SvgStyle& style, const core::Matrix& ctm) {
    if (ctx.on_reference_stack(fill_id)) return false;
    float min_x = std::numeric_limits<float>::infinity(), min_y = min_x;
    float max_x = -std::numeric_limits<float>::infinity(), max_y = max_x;
    const auto add = [&](float x, float y) {
        if (x < min_x) min_x = x;
        if (x > max_x) max_x = x;
        if (y < min_y) min_y = y;
        if (y > max_y) max_y = y;
    };
    for (const SvgPathSeg& s : segs) {
        if (const auto* m = std::get_if<svg_path::MoveTo>(&s)) {
            add(m->x, m->y);
        } else if (const auto* l = std::get_if<svg_path::LineTo>(&s)) {
            add(l->x, l->y);
        } else if (const auto* c = std::get_if<svg_path::CurveTo>(&s)) {
            add(c->x1, c->y1);
            add(c->x2, c->y2);
            add(c->x, c->y);
        }
    }
    if (!std::isfinite(min_x) || !std::isfinite(min_y) || !std::isfinite(max_x) || !std::isfinite(max_y)) return false;
    const float w = std::max(max_x - min_x, 0.0f), h = std::max(max_y - min_y, 0.0f);
    if (!(w > 0.0f) || !(h > 0.0f)) return false;

    const xml::XmlDocument& doc = ctx.document;
    const auto units = svg_attr_either(doc, pattern, "patternUnits", "patternunits");
    const bool user_space = units && svg_equals_ignore_case(*units, "userSpaceOnUse");
    // Each of x, y, width, height: a percentage always follows the box; a number is user units or, in bounding-box
    // units, a fraction of the box; absent is the box's corner with no size.
    const auto rect_value = [&](std::string_view name, float box_min, float box_extent, bool is_size) {
        const auto v = ctx.attr(pattern, name);
        if (!v) return is_size ? 0.0f : box_min;
        const std::string_view t = svg_path::svg_trim(*v);
        if (!t.empty() && t.back() == '%') {
            const float f = svg_path::parse_svg_number(svg_path::svg_trim(t.substr(0, t.size() - 1))).value_or(0.0f) / 100.0f;
            return is_size ? f * box_extent : box_min + f * box_extent;
        }
        const float n = svg_path::parse_svg_length(t).value_or(0.0f);
        if (user_space) return n;
        return is_size ? n * box_extent : box_min + n * box_extent;
    };
    const float tx = rect_value("x", min_x, w, false), ty = rect_value("y", min_y, h, false);
    const float tw = rect_value("width", min_x, w, true), th = rect_value("height", min_y, h, true);
    if (!std::isfinite(tw) || !std::isfinite(th) || !(tw > 0.0f) || !(th > 0.0f)) return false;
    core::Matrix pattern_transform = core::Matrix::identity();
    if (auto t = svg_attr_either(doc, pattern, "patternTransform", "patterntransform")) {
        pattern_transform = svg_path::parse_svg_transform(*t);
    }
    // The tiles live in pattern space, which the pattern transform maps onto the shape's user space: the grid must
    // cover the shape's box as pattern space sees it. Without this a rotated hatch covers a rotated copy of the box
    // and leaves most of the shape (or all of it) unfilled.
    const PatternBox cover = box_in_pattern_space(pattern_transform, min_x, min_y, w, h);
    const TileAxis ax = tile_axis(cover.min_x, cover.w, tx, tw);
    const TileAxis ay = tile_axis(cover.min_y, cover.h, ty, th);
    const std::uint64_t tiles = std::uint64_t(ax.count) * ay.count;
    if (tiles > kMaxPatternTilesPerShape) return false;

    const auto view_box = svg_path::parse_view_box(svg_attr_either(doc, pattern, "viewBox", "viewbox"));
    const auto content_units = svg_attr_either(doc, pattern, "patternContentUnits", "patterncontentunits");
    const bool content_bbox = content_units && is_object_bounding_box(*content_units);

    SvgStyle content_style = SvgStyle::initial();
    svg_element_style(ctx, pattern, content_style);
    content_style.marker_start.reset();
    content_style.marker_mid.reset();
    content_style.marker_end.reset();

    const core::Matrix m = core::Matrix::concat(ctm, pattern_transform);
    core::Matrix content = core::Matrix::identity();
    if (view_box) {
        content = parse_preserve_aspect_ratio(view_box, tw, th, std::nullopt);
    } else if (content_bbox) {
        content = core::Matrix{w, 0, 0, h, 0, 0};
    }

    ctx.reference_stack.push_back(fill_id);
    SvgNodes tile_nodes;
    const auto& children = doc.elements[pattern].children;
    for (std::uint32_t j = 0; j < ay.count && ctx.budget_left(); ++j) {
        for (std::uint32_t i = 0; i < ax.count && ctx.budget_left(); ++i) {
            if (!ctx.spend()) break;  // every tile costs, even one whose content draws nothing
            const core::Matrix origin = svg_translate(ax.origin + float(i) * tw, ay.origin + float(j) * th);
            const core::Matrix tile = core::Matrix::concat(core::Matrix::concat(m, origin), content);
            for (const std::uint32_t child : children) {
                if (!ctx.budget_left()) break;
                svg_element_to_nodes(ctx, tile_nodes, child, tile, content_style, true);
            }
        }
    }
    ctx.reference_stack.pop_back();
    if (tile_nodes.empty()) return true;
    CompiledMask mask;
    mask.segs = svg_path::transform_path_segments(segs, ctm);
    mask.evenodd = style.fill_rule_evenodd;
    mask.paints_anything = true;
    push_group(ctx, nodes, CompiledGroup{std::move(tile_nodes), std::nullopt, std::move(mask), std::nullopt});
    return true;
}

}  // namespace

void svg_pattern_fill(SvgCompileContext& ctx, SvgNodes& nodes, std::uint32_t pattern, const std::string& fill_id,
                      const Segs& segs, const SvgStyle& style, const core::Matrix& ctm, std::optional<SvgClip> clip) {
    expand_tiles(ctx, nodes, pattern, fill_id, segs, style, ctm);
    SvgStyle stroke_only = style;
    stroke_only.fill.color.reset();
    stroke_only.fill.gradient_id.reset();
    push_svg_path_node(ctx, nodes, segs, stroke_only, ctm, std::move(clip));
}

}  // namespace quirewell::svg
