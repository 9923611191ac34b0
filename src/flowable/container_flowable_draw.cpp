// Painting of ContainerFlowable: the box geometry from the cached layout, the structure tag and scroll markers,
// the decorations in their fixed order, and the children placed by replaying the layout's flow walk and painted
// in stacking order.

#include "flowable/container_flowable.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "core/debug_text.h"
#include "flowable/debug_trace.h"

namespace quirewell::flowable {

using core::pt_from_milli;
using core::pt_max;
using core::pt_to_milli;
using core::Point;

namespace {

// Both edges of the span (pos, pos + len) rounded to whole CSS pixels (0.75 pt, halves up); the length is the
// distance of the rounded edges. With the flag clear the span is unchanged.
std::pair<Pt, Pt> snap_pt_to_css_pixel(bool snap, Pt pos, Pt len) {
    if (!snap) return {pos, len};
    auto round_edge = [](std::int64_t m) {
        // floor((m + 375) / 750) * 750, with a floor division for negative values.
        std::int64_t q = (m + 375) / 750;
        if ((m + 375) % 750 != 0 && (m + 375) < 0) --q;
        return q * 750;
    };
    const std::int64_t start = pt_to_milli(pos);
    const std::int64_t end = start + pt_to_milli(len);
    const std::int64_t a = round_edge(start);
    return {pt_from_milli(a), pt_from_milli(round_edge(end) - a)};
}

// The radii of a box inset by `sides` (top, right, bottom, left): each horizontal radius less the width of its
// left or right side, each vertical radius less its top or bottom side, at least 0.
CornerRadii inner_corner_radii(const CornerRadii& radii, const std::array<Pt, 4>& sides) {
    const Pt horizontal[4] = {sides[3], sides[1], sides[1], sides[3]};
    const Pt vertical[4] = {sides[0], sides[0], sides[2], sides[2]};
    CornerRadii out;
    for (std::size_t i = 0; i < 4; ++i) {
        out[i].x = pt_max(Pt{}, radii[i].x - horizontal[i]);
        out[i].y = pt_max(Pt{}, radii[i].y - vertical[i]);
    }
    return out;
}

std::array<Pt, 4> add_sides(const std::array<Pt, 4>& a, const std::array<Pt, 4>& b) {
    return {a[0] + b[0], a[1] + b[1], a[2] + b[2], a[3] + b[3]};
}

Rect inset_rect(const Rect& r, const std::array<Pt, 4>& sides) {
    return Rect{r.x + sides[3], r.y + sides[0], pt_max(Pt{}, r.width - sides[3] - sides[1]),
                pt_max(Pt{}, r.height - sides[0] - sides[2])};
}

// The rectangle of a box code (0 border box, 1 padding box, 2 content box; other codes the border box) and its
// radii.
Rect box_edge_rect(std::uint8_t code, const Rect& box, const std::array<Pt, 4>& borders,
                   const std::array<Pt, 4>& paddings) {
    if (code == 1) return inset_rect(box, borders);
    if (code == 2) return inset_rect(box, add_sides(borders, paddings));
    return box;
}

CornerRadii corner_radii_for_box(std::uint8_t code, const CornerRadii& radii, const std::array<Pt, 4>& borders,
                                 const std::array<Pt, 4>& paddings) {
    if (code == 1) return inner_corner_radii(radii, borders);
    if (code == 2) return inner_corner_radii(radii, add_sides(borders, paddings));
    return radii;
}

bool any_radius(const CornerRadii& radii) {
    for (const CornerRadius& r : radii) {
        if (r.x != Pt{} || r.y != Pt{}) return true;
    }
    return false;
}

// A closed rounded-rectangle outline on the current path. Radii that together exceed a side are scaled down by
// one common factor, so adjacent corners meet without overlapping.
void append_rounded_box_path(Canvas& canvas, const Rect& r, const CornerRadii& radii) {
    using core::pt_mul_f32;
    using core::pt_to_f32;
    const float w = pt_to_f32(r.width);
    const float h = pt_to_f32(r.height);
    float scale = 1.0f;
    auto limit = [&](float side, Pt a, Pt b) {
        const float sum = pt_to_f32(a) + pt_to_f32(b);
        if (sum > 0.0f && side / sum < scale) scale = side / sum;
    };
    limit(w, radii[0].x, radii[1].x);
    limit(w, radii[3].x, radii[2].x);
    limit(h, radii[0].y, radii[3].y);
    limit(h, radii[1].y, radii[2].y);
    CornerRadii s;
    for (std::size_t i = 0; i < 4; ++i) s[i] = {pt_mul_f32(radii[i].x, scale), pt_mul_f32(radii[i].y, scale)};
    // Control-point distance of a quarter ellipse drawn with one cubic curve.
    constexpr float kKappa = 0.5522847498f;
    const Pt left = r.x;
    const Pt top = r.y;
    const Pt right = r.x + r.width;
    const Pt bottom = r.y + r.height;
    auto k = [](Pt v) { return pt_mul_f32(v, kKappa); };
    canvas.move_to(left + s[0].x, top);
    canvas.line_to(right - s[1].x, top);
    canvas.curve_to(right - s[1].x + k(s[1].x), top, right, top + s[1].y - k(s[1].y), right, top + s[1].y);
    canvas.line_to(right, bottom - s[2].y);
    canvas.curve_to(right, bottom - s[2].y + k(s[2].y), right - s[2].x + k(s[2].x), bottom, right - s[2].x, bottom);
    canvas.line_to(left + s[3].x, bottom);
    canvas.curve_to(left + s[3].x - k(s[3].x), bottom, left, bottom - s[3].y + k(s[3].y), left, bottom - s[3].y);
    canvas.line_to(left, top + s[0].y);
    canvas.curve_to(left, top + s[0].y - k(s[0].y), left + s[0].x - k(s[0].x), top, left + s[0].x, top);
    canvas.close_path();
}

// A sixth of the border width when the border is double, opaque and the same on all four sides: the background
// then starts inside the outer line of the double border.
std::optional<Pt> uniform_double_border_line_inset(const ContainerFlowable& c, const std::array<Pt, 4>& widths) {
    constexpr std::uint8_t kDouble = 3;
    for (std::size_t i = 0; i < 4; ++i) {
        if (c.border_style[i] != kDouble || widths[i] != widths[0] || !(c.border_color[i] == c.border_color[0]) ||
            c.border_color_alpha[i] < 1.0f) {
            return std::nullopt;
        }
    }
    if (widths[0] <= Pt{}) return std::nullopt;
    return core::pt_div_int(widths[0], 6);
}

// The decoration geometry: the border box the decorations are painted for (the whole unsplit box for a fragment
// of a box cut in slice mode), its border widths, paddings and radii, and the fragment's own box to clip to.
struct Decoration {
    Rect box;
    std::array<Pt, 4> borders;
    std::array<Pt, 4> paddings;
    CornerRadii radii;
    std::optional<Rect> fragment_clip;
};

void append_scroll_trace(const ContainerFlowable& c, Pt x_b, Pt w_b, Pt avail_w) {
    std::string line = "container scroll right=";
    core::append_debug(line, x_b + w_b);
    line += " x=";
    core::append_debug(line, x_b);
    line += " border_box_width=";
    core::append_debug(line, w_b);
    line += " avail_width=";
    core::append_debug(line, avail_w);
    line += " authored_width=";
    core::append_debug(line, c.width);
    line += " children=";
    core::append_debug_uint(line, c.children.size());
    line += " background=";
    if (c.background_color) {
        line += "Some(";
        core::append_debug(line, *c.background_color);
        line += ")";
    } else {
        line += "None";
    }
    write_debug_trace(line);
}

void paint_background_color(Canvas& canvas, const ContainerFlowable& c, const Decoration& d) {
    if (d.fragment_clip) {
        canvas.save_state();
        canvas.clip_rect(d.fragment_clip->x, d.fragment_clip->y, d.fragment_clip->width, d.fragment_clip->height);
    }
    const float alpha = std::clamp(c.background_color_alpha, 0.0f, 1.0f);
    const bool translucent = alpha < 0.999999f;
    if (translucent) {
        canvas.save_state();
        canvas.set_opacity(alpha, alpha);
    }
    // TODO: the container's colour filter (filter: ...) applies here once filter painting lands.
    canvas.set_fill_color(*c.background_color);
    const std::uint8_t code = c.cold().background_layers.clips.empty() ? 0 : c.cold().background_layers.clips.front();
    Rect rect = box_edge_rect(code, d.box, d.borders, d.paddings);
    CornerRadii radii = corner_radii_for_box(code, d.radii, d.borders, d.paddings);
    if (code == 0) {
        if (std::optional<Pt> inset = uniform_double_border_line_inset(c, d.borders)) {
            rect = inset_rect(rect, {*inset, *inset, *inset, *inset});
            radii = inner_corner_radii(radii, {*inset, *inset, *inset, *inset});
        }
    }
    if (any_radius(radii)) {
        append_rounded_box_path(canvas, rect, radii);
        canvas.fill();
    } else {
        canvas.fill_rect(rect.x, rect.y, rect.width, rect.height);
    }
    if (translucent) canvas.restore_state();
    if (d.fragment_clip) canvas.restore_state();
}

Pt pt_abs(Pt v) { return v < Pt{} ? Pt{} - v : v; }

Pt resolve_in(const ContainerFlowable& c, const CssLength& length, Pt reference) {
    return core::resolve_length(length, reference, c.font_size, c.root_font_size);
}

// `r` moved by (dx, dy) and grown by `d` on every side (shrunk for a negative `d`, never below an empty box).
Rect moved_and_grown(const Rect& r, Pt dx, Pt dy, Pt d) {
    const Pt w = r.width + d + d;
    const Pt h = r.height + d + d;
    return Rect{r.x + dx - d, r.y + dy - d, pt_max(Pt{}, w), pt_max(Pt{}, h)};
}

// Radii grown by `d` (a box shadow's spread): corners that are square stay square, none goes below 0.
CornerRadii grown_radii(const CornerRadii& radii, Pt d) {
    CornerRadii out = radii;
    for (CornerRadius& r : out) {
        if (r.x > Pt{}) r.x = pt_max(Pt{}, r.x + d);
        if (r.y > Pt{}) r.y = pt_max(Pt{}, r.y + d);
    }
    return out;
}

void append_box_path(Canvas& canvas, const Rect& r, const CornerRadii& radii) {
    if (any_radius(radii)) {
        append_rounded_box_path(canvas, r, radii);
        return;
    }
    canvas.move_to(r.x, r.y);
    canvas.line_to(r.x + r.width, r.y);
    canvas.line_to(r.x + r.width, r.y + r.height);
    canvas.line_to(r.x, r.y + r.height);
    canvas.close_path();
}

void fill_box(Canvas& canvas, const Rect& r, const CornerRadii& radii) {
    if (any_radius(radii)) {
        append_rounded_box_path(canvas, r, radii);
        canvas.fill();
    } else {
        canvas.fill_rect(r.x, r.y, r.width, r.height);
    }
}

void clip_to_box(Canvas& canvas, const Rect& r, const CornerRadii& radii) {
    if (any_radius(radii)) {
        append_rounded_box_path(canvas, r, radii);
        canvas.clip_path(false);
    } else {
        canvas.clip_rect(r.x, r.y, r.width, r.height);
    }
}

// Paints with `alpha` as fill and stroke opacity when it is below one.
template <typename Paint>
void with_alpha(Canvas& canvas, float alpha, Paint&& paint) {
    const bool translucent = alpha < 0.999999f;
    if (translucent) {
        canvas.save_state();
        canvas.set_opacity(alpha, alpha);
    }
    paint();
    if (translucent) canvas.restore_state();
}

struct ShadowGeometry {
    Pt dx;
    Pt dy;
    Pt blur;
    Pt spread;
};

ShadowGeometry shadow_geometry(const ContainerFlowable& c, const core::BoxShadow& shadow) {
    return ShadowGeometry{resolve_in(c, shadow.offset_x, Pt{}), resolve_in(c, shadow.offset_y, Pt{}),
                          pt_max(Pt{}, resolve_in(c, shadow.blur, Pt{})), resolve_in(c, shadow.spread, Pt{})};
}

// One outer box shadow: the border box moved by the offsets and grown by the spread, painted only outside the
// border box. The blur is not drawn (it needs a raster): the shadow's edge lies where the blur's half-way line
// would be.
void paint_outer_box_shadow(Canvas& canvas, const ContainerFlowable& c, const Decoration& d,
                            const core::BoxShadow& shadow) {
    if (shadow.inset || shadow.color.alpha <= 0.0f) return;
    const ShadowGeometry g = shadow_geometry(c, shadow);
    const Rect s = moved_and_grown(d.box, g.dx, g.dy, g.spread);
    if (s.width <= Pt{} || s.height <= Pt{}) return;
    canvas.save_state();
    // Everything but the border box: a frame around both boxes with the box cut out (even-odd).
    const Pt reach = pt_abs(g.dx) + pt_abs(g.dy) + pt_abs(g.spread) + g.blur + Pt::from_int(1);
    const Rect frame = moved_and_grown(d.box, Pt{}, Pt{}, reach);
    append_box_path(canvas, frame, {});
    append_box_path(canvas, d.box, d.radii);
    canvas.clip_path(true);
    with_alpha(canvas, std::clamp(shadow.color.alpha, 0.0f, 1.0f), [&] {
        canvas.set_fill_color(shadow.color.color);
        fill_box(canvas, s, grown_radii(d.radii, g.spread));
    });
    canvas.restore_state();
}

// One inset box shadow: inside the padding box, everything outside the padding box moved by the offsets and
// shrunk by the spread.
void paint_inset_box_shadow(Canvas& canvas, const ContainerFlowable& c, const Decoration& d,
                            const core::BoxShadow& shadow) {
    if (!shadow.inset || shadow.color.alpha <= 0.0f) return;
    const Rect padding_box = inset_rect(d.box, d.borders);
    if (padding_box.width <= Pt{} || padding_box.height <= Pt{}) return;
    const CornerRadii inner = inner_corner_radii(d.radii, d.borders);
    const ShadowGeometry g = shadow_geometry(c, shadow);
    const Rect hole = moved_and_grown(padding_box, g.dx, g.dy, Pt{} - g.spread);
    canvas.save_state();
    clip_to_box(canvas, padding_box, inner);
    with_alpha(canvas, std::clamp(shadow.color.alpha, 0.0f, 1.0f), [&] {
        canvas.set_fill_color(shadow.color.color);
        const Pt reach = pt_abs(g.dx) + pt_abs(g.dy) + pt_abs(g.spread) + Pt::from_int(1);
        append_box_path(canvas, moved_and_grown(padding_box, Pt{}, Pt{}, reach), {});
        if (hole.width > Pt{} && hole.height > Pt{}) {
            append_box_path(canvas, hole, grown_radii(inner, Pt{} - g.spread));
        }
        canvas.fill_even_odd();
    });
    canvas.restore_state();
}

// The axial shading of a linear gradient over `area`: the gradient line runs through the centre at the CSS angle
// (0 is upwards, clockwise) and is as long as the area's projection on it.
core::Shading linear_shading(const style::CssGradient::LinearGradient& g, const Rect& area) {
    const double radians = double(g.angle_deg) * 3.14159265358979323846 / 180.0;
    const double sx = std::sin(radians);
    const double sy = -std::cos(radians);
    const double w = core::pt_to_f64(area.width);
    const double h = core::pt_to_f64(area.height);
    const double half = (std::fabs(w * sx) + std::fabs(h * sy)) / 2.0;
    const double cx = core::pt_to_f64(area.x) + w / 2.0;
    const double cy = core::pt_to_f64(area.y) + h / 2.0;
    core::Shading::Axial axial;
    axial.x0 = float(cx - sx * half);
    axial.y0 = float(cy - sy * half);
    axial.x1 = float(cx + sx * half);
    axial.y1 = float(cy + sy * half);
    axial.stops = g.stops;
    return core::Shading{axial};
}

// Whether a layer is painted as one gradient over its whole positioning area: a non-repeating linear gradient
// with resolved stops and the default size.
const style::CssGradient::LinearGradient* paintable_linear_layer(const ContainerFlowable& c, std::size_t i) {
    const auto* g = std::get_if<style::CssGradient::LinearGradient>(&c.cold().background_layers.images[i].value);
    if (g == nullptr || g->stop_positions || g->stops.empty() || !(g->repeat == style::GradientRepeat{})) return nullptr;
    if (i < c.cold().background_layers.sizes.size() &&
        !(c.cold().background_layers.sizes[i] == style::BackgroundSize{}))
        return nullptr;
    return g;
}

// The image layers, last first. Linear gradients are painted over the layer's positioning area (padding box by
// default) clipped to its clip box; other images need the image and raster painters and are left out.
void paint_background_layers(Canvas& canvas, const ContainerFlowable& c, const Decoration& d) {
    const auto& layers = c.cold().background_layers;
    for (std::size_t k = layers.images.size(); k-- > 0;) {
        const style::CssGradient::LinearGradient* g = paintable_linear_layer(c, k);
        if (g == nullptr) continue;
        const std::uint8_t origin = k < layers.origins.size() ? layers.origins[k] : 1;
        const std::uint8_t clip = k < layers.clips.size() ? layers.clips[k] : 0;
        const Rect area = box_edge_rect(origin, d.box, d.borders, d.paddings);
        if (area.width <= Pt{} || area.height <= Pt{}) continue;
        canvas.save_state();
        clip_to_box(canvas, box_edge_rect(clip, d.box, d.borders, d.paddings),
                    corner_radii_for_box(clip, d.radii, d.borders, d.paddings));
        canvas.shading_fill(linear_shading(*g, area));
        canvas.restore_state();
    }
}

constexpr std::uint8_t kSolid = 0;
constexpr std::uint8_t kDotted = 1;
constexpr std::uint8_t kDashed = 2;
constexpr std::uint8_t kDouble = 3;

// A dotted or dashed line of width `w` from (x0, y0) to (x1, y1) in the current stroke colour: square dashes of
// three widths, or round dots one width apart.
void stroke_broken_line(Canvas& canvas, std::uint8_t style, Pt w, Pt x0, Pt y0, Pt x1, Pt y1) {
    canvas.save_state();
    canvas.set_line_width(w);
    if (style == kDotted) {
        canvas.set_line_cap(1);
        canvas.set_dash({Pt{}, w + w}, Pt{});
    } else {
        canvas.set_line_cap(0);
        canvas.set_dash({w + w + w, w + w + w}, Pt{});
    }
    canvas.move_to(x0, y0);
    canvas.line_to(x1, y1);
    canvas.stroke();
    canvas.restore_state();
}

// The ring between two boxes, filled even-odd.
void fill_ring(Canvas& canvas, const Rect& outer, const CornerRadii& outer_radii, const Rect& inner,
               const CornerRadii& inner_radii) {
    append_box_path(canvas, outer, outer_radii);
    if (inner.width > Pt{} && inner.height > Pt{}) append_box_path(canvas, inner, inner_radii);
    canvas.fill_even_odd();
}

// The borders. Four sides alike (colour, alpha, style) are one ring with rounded corners (two rings for double);
// otherwise each side is its own trapezoid, or a broken line for dotted and dashed. Groove, ridge, inset and
// outset are painted solid in their colour.
void paint_borders(Canvas& canvas, const ContainerFlowable& c, const Decoration& d) {
    const std::array<Pt, 4>& w = d.borders;
    if (w[0] <= Pt{} && w[1] <= Pt{} && w[2] <= Pt{} && w[3] <= Pt{}) return;
    bool alike = true;
    for (std::size_t i = 1; i < 4; ++i) {
        alike = alike && c.border_style[i] == c.border_style[0] && c.border_color[i] == c.border_color[0] &&
                c.border_color_alpha[i] == c.border_color_alpha[0] && (w[i] > Pt{}) == (w[0] > Pt{});
    }
    const std::uint8_t first = c.border_style[0];
    if (alike && first != kDotted && first != kDashed) {
        if (c.border_color_alpha[0] <= 0.0f) return;
        with_alpha(canvas, c.border_color_alpha[0], [&] {
            canvas.set_fill_color(c.border_color[0]);
            const Rect inner = inset_rect(d.box, w);
            const CornerRadii inner_radii = inner_corner_radii(d.radii, w);
            const bool uniform = w[0] == w[1] && w[1] == w[2] && w[2] == w[3];
            if (first == kDouble && uniform && w[0] >= Pt::from_int(1)) {
                const Pt third = core::pt_div_int(w[0], 3);
                const std::array<Pt, 4> one{third, third, third, third};
                const std::array<Pt, 4> two{w[0] - third, w[0] - third, w[0] - third, w[0] - third};
                fill_ring(canvas, d.box, d.radii, inset_rect(d.box, one), inner_corner_radii(d.radii, one));
                fill_ring(canvas, inset_rect(d.box, two), inner_corner_radii(d.radii, two), inner, inner_radii);
            } else {
                fill_ring(canvas, d.box, d.radii, inner, inner_radii);
            }
        });
        return;
    }
    const Pt left = d.box.x;
    const Pt top = d.box.y;
    const Pt right = d.box.x + d.box.width;
    const Pt bottom = d.box.y + d.box.height;
    // Outer and inner corners: top-left, top-right, bottom-right, bottom-left.
    const Point outer[4] = {{left, top}, {right, top}, {right, bottom}, {left, bottom}};
    const Point inner[4] = {{left + w[3], top + w[0]},
                            {right - w[1], top + w[0]},
                            {right - w[1], bottom - w[2]},
                            {left + w[3], bottom - w[2]}};
    for (std::size_t side = 0; side < 4; ++side) {
        if (w[side] <= Pt{} || c.border_color_alpha[side] <= 0.0f) continue;
        const std::size_t a = side;
        const std::size_t b = (side + 1) % 4;
        with_alpha(canvas, c.border_color_alpha[side], [&] {
            const std::uint8_t line = c.border_style[side];
            if (line == kDotted || line == kDashed) {
                canvas.set_stroke_color(c.border_color[side]);
                const Pt half = core::pt_div_int(w[side], 2);
                // The centre line of the side, between the centre lines of its neighbours.
                switch (side) {
                    case 0:
                        stroke_broken_line(canvas, line, w[0], left, top + half, right, top + half);
                        break;
                    case 1:
                        stroke_broken_line(canvas, line, w[1], right - half, top, right - half, bottom);
                        break;
                    case 2:
                        stroke_broken_line(canvas, line, w[2], right, bottom - half, left, bottom - half);
                        break;
                    default:
                        stroke_broken_line(canvas, line, w[3], left + half, bottom, left + half, top);
                        break;
                }
                return;
            }
            canvas.set_fill_color(c.border_color[side]);
            canvas.move_to(outer[a].x, outer[a].y);
            canvas.line_to(outer[b].x, outer[b].y);
            canvas.line_to(inner[b].x, inner[b].y);
            canvas.line_to(inner[a].x, inner[a].y);
            canvas.close_path();
            canvas.fill();
        });
    }
}

// The outline: a line of the outline width around the border box, outline-offset away from it.
void paint_outline(Canvas& canvas, const ContainerFlowable& c, const Decoration& d) {
    if (!c.outline_visible) return;
    const Pt width = resolve_in(c, c.outline_width, Pt{});
    if (width <= Pt{}) return;
    const Pt offset = resolve_in(c, c.outline_offset, Pt{});
    const Pt half = core::pt_div_int(width, 2);
    const Rect r = moved_and_grown(d.box, Pt{}, Pt{}, offset + half);
    canvas.save_state();
    canvas.set_stroke_color(c.outline_color);
    canvas.set_line_width(width);
    if (c.outline_style == kDotted) {
        canvas.set_line_cap(1);
        canvas.set_dash({Pt{}, width + width}, Pt{});
    } else if (c.outline_style == kDashed) {
        canvas.set_dash({width + width + width, width + width + width}, Pt{});
    }
    append_box_path(canvas, r, grown_radii(d.radii, offset + half));
    canvas.stroke();
    canvas.restore_state();
}

// The decorations in their fixed order: outer box shadows (last first), background colour, background image
// layers (last first), inset box shadows (last first), borders, outline. A border image is not painted yet (it
// needs the image painter); the borders are drawn in its place.
// A fragment of a box cut in slice mode paints its part of the whole box: everything but the background colour
// (which clips itself) is clipped to the fragment's slice, left and right open for shadows and outlines.
void paint_decorations(Canvas& canvas, const ContainerFlowable& c, const Decoration& d) {
    const bool bordered = d.borders[0] > Pt{} || d.borders[1] > Pt{} || d.borders[2] > Pt{} || d.borders[3] > Pt{};
    const bool more =
        !c.cold().box_shadows.empty() || !c.cold().background_layers.images.empty() || bordered || c.outline_visible;
    const bool sliced = d.fragment_clip.has_value() && more;
    auto clip_to_slice = [&] {
        const Pt open = Pt::from_int(100000);
        canvas.save_state();
        canvas.clip_rect(d.fragment_clip->x - open, d.fragment_clip->y, d.fragment_clip->width + open + open,
                         d.fragment_clip->height);
    };
    if (!c.cold().box_shadows.empty()) {
        if (sliced) clip_to_slice();
        for (std::size_t k = c.cold().box_shadows.size(); k-- > 0;)
            paint_outer_box_shadow(canvas, c, d, c.cold().box_shadows[k]);
        if (sliced) canvas.restore_state();
    }
    if (c.background_color) paint_background_color(canvas, c, d);
    if (sliced) clip_to_slice();
    paint_background_layers(canvas, c, d);
    for (std::size_t k = c.cold().box_shadows.size(); k-- > 0;)
        paint_inset_box_shadow(canvas, c, d, c.cold().box_shadows[k]);
    paint_borders(canvas, c, d);
    paint_outline(canvas, c, d);
    if (sliced) canvas.restore_state();
}

// The 2-D matrix (a, b, c, d, e, f; x' = a x + c y + e, y' = b x + d y + f, y downwards) of a transform list for a
// reference box of the given size. Three-dimensional functions keep their 2-D part; perspective is left out.
struct Affine {
    double a = 1, b = 0, c = 0, d = 1, e = 0, f = 0;
    Affine then(const Affine& m) const {  // this × m: m applies first
        return Affine{a * m.a + c * m.b, b * m.a + d * m.b, a * m.c + c * m.d,
                      b * m.c + d * m.d, a * m.e + c * m.f + e, b * m.e + d * m.f + f};
    }
};

Affine transform_matrix(const ContainerFlowable& box, Pt ref_w, Pt ref_h) {
    using F = style::TransformFunction;
    Affine m;
    for (const F& fn : box.cold().transforms) {
        Affine step;
        if (const auto* t = std::get_if<F::Translate>(&fn.value)) {
            step.e = core::pt_to_f64(resolve_in(box, t->x, ref_w));
            step.f = core::pt_to_f64(resolve_in(box, t->y, ref_h));
        } else if (const auto* t3 = std::get_if<F::Translate3d>(&fn.value)) {
            step.e = core::pt_to_f64(resolve_in(box, t3->x, ref_w));
            step.f = core::pt_to_f64(resolve_in(box, t3->y, ref_h));
        } else if (const auto* s = std::get_if<F::Scale>(&fn.value)) {
            step.a = s->x;
            step.d = s->y;
        } else if (const auto* s3 = std::get_if<F::Scale3d>(&fn.value)) {
            step.a = s3->x;
            step.d = s3->y;
        } else if (const auto* r = std::get_if<F::Rotate>(&fn.value)) {
            step = Affine{std::cos(double(r->angle)), std::sin(double(r->angle)), -std::sin(double(r->angle)),
                          std::cos(double(r->angle)), 0, 0};
        } else if (const auto* r3 = std::get_if<F::Rotate3d>(&fn.value)) {
            // Only a turn about the z axis shows in the plane.
            if (r3->x == 0.0f && r3->y == 0.0f && r3->z != 0.0f) {
                const double angle = r3->z > 0.0f ? double(r3->angle) : -double(r3->angle);
                step = Affine{std::cos(angle), std::sin(angle), -std::sin(angle), std::cos(angle), 0, 0};
            }
        } else if (const auto* k = std::get_if<F::Skew>(&fn.value)) {
            step.b = std::tan(double(k->y));
            step.c = std::tan(double(k->x));
        } else if (const auto* x = std::get_if<F::Matrix>(&fn.value)) {
            step = Affine{x->a, x->b, x->c, x->d, core::pt_to_f64(x->e), core::pt_to_f64(x->f)};
        } else if (const auto* x3 = std::get_if<F::Matrix3d>(&fn.value)) {
            const auto& v = x3->values;  // column-major; translations in CSS pixels
            step = Affine{v[0], v[1], v[4], v[5], double(v[12]) * 0.75, double(v[13]) * 0.75};
        }
        m = m.then(step);
    }
    return m;
}

// Records the box's transform around its origin (a save the caller restores): the reference box is the border
// box, or the content box with transform-box content-box.
void push_box_transform(Canvas& canvas, const ContainerFlowable& box, const Rect& border_box, const Rect& content_box) {
    const Rect& ref = box.transform_box_content ? content_box : border_box;
    const Affine m = transform_matrix(box, ref.width, ref.height);
    const Pt ox = ref.x + resolve_in(box, box.cold().transform_origin[0], ref.width);
    const Pt oy = ref.y + resolve_in(box, box.cold().transform_origin[1], ref.height);
    canvas.save_state();
    canvas.css_transform_origin(ox, oy, false);
    canvas.concat_matrix(float(m.a), float(m.b), float(m.c), float(m.d), core::pt_from_f64(m.e),
                         core::pt_from_f64(m.f));
    canvas.css_transform_origin(ox, oy, true);
}

// One child's placed rectangle and, for the z-ordered lists, its z-index.
struct Placed {
    std::uint32_t index = 0;
    Rect rect;
    std::int32_t z = 0;
};

}  // namespace

void ContainerFlowable::draw(Canvas& canvas, Pt x, Pt y, Pt avail_w, Pt avail_h) const {
    canvas.push_layer_set();
    if (structure_role) canvas.begin_tag(*structure_role, std::nullopt, std::nullopt, std::nullopt, std::nullopt, true);
    const std::shared_ptr<const ContainerLayout> cached = layout_cached_shared(avail_w, avail_h);
    const ContainerLayout& laid_out = *cached;
    const auto [x_b, w_b] =
        snap_pt_to_css_pixel(snap_x_to_css_pixel, x + laid_out.margin[3], laid_out.border_box_width);
    const auto [y_b, h_b] =
        snap_pt_to_css_pixel(snap_y_to_css_pixel, y + laid_out.margin[0], laid_out.border_box_height);
    const std::array<Pt, 4>& border = laid_out.border;
    const Pt x_p = x_b + border[3];
    const Pt y_p = y_b + border[0];
    const Pt w_p = pt_max(Pt{}, w_b - border[3] - border[1]);
    const Pt h_p = pt_max(Pt{}, h_b - border[0] - border[2]);
    const Pt x_c = x_p + laid_out.padding[3];
    const Pt y_c = y_p + laid_out.padding[0];

    canvas.mark_scrollable_right(x_b + w_b);
    if (debug_traces().scroll) append_scroll_trace(*this, x_b, w_b, avail_w);

    const bool transformed = !cold().transforms.empty();
    if (transformed) {
        const Pt w_c = pt_max(Pt{}, w_p - laid_out.padding[3] - laid_out.padding[1]);
        const Pt h_c = pt_max(Pt{}, h_p - laid_out.padding[0] - laid_out.padding[2]);
        push_box_transform(canvas, *this, Rect{x_b, y_b, w_b, h_b}, Rect{x_c, y_c, w_c, h_c});
    }

    if (visible) {
        Decoration d;
        const CornerRadii own_radii = resolve_radius_lengths(cold().border_radius, w_b, h_b, font_size, root_font_size);
        if (cold().fragment_geometry && !decorate_each_fragment) {
            const FragmentGeometry& g = *cold().fragment_geometry;
            d.box = Rect{x_b, y_b - g.offset, w_b, g.full_height};
            d.borders = g.box_a;
            d.paddings = g.box_b;
            d.radii = resolve_radius_lengths(g.radii, w_b, g.full_height, font_size, root_font_size);
            Rect clip{x_b, y_b, w_b, h_b};
            // A fragment that starts at the top of its frame is clipped a hair lower, so the whole box's top edge
            // above the frame cannot bleed into it.
            if (!canvas.container_stack_b.empty()) {
                if (const auto* area = dynamic_cast<const PageAreaRecord*>(canvas.container_stack_b.back().get());
                    area != nullptr && area->rect.y == clip.y) {
                    const Pt hair = pt_from_milli(1);
                    clip.y = clip.y + hair;
                    clip.height = clip.height - hair;
                }
            }
            d.fragment_clip = clip;
        } else {
            d.box = Rect{x_b, y_b, w_b, h_b};
            d.borders = border;
            d.paddings = laid_out.padding;
            d.radii = own_radii;
        }
        paint_decorations(canvas, *this, d);
    }

    // Overflow other than visible clips the children to the padding box.
    const bool clipped = overflow_x != kOverflowVisible || overflow_y != kOverflowVisible;
    if (clipped) {
        canvas.save_state();
        const CornerRadii radii = resolve_radius_lengths(cold().border_radius, w_b, h_b, font_size, root_font_size);
        clip_to_box(canvas, Rect{x_p, y_p, w_p, h_p}, inner_corner_radii(radii, border));
    }

    const bool pushed_block = absolute_containing_block;
    if (pushed_block) {
        canvas.container_stack_a.push_back(std::make_unique<ContainingBlockRecord>(Rect{x_p, y_p, w_p, h_p}));
        // Absolutely positioned descendants resolve their insets against the innermost entry of this stack.
        canvas.containing_blocks.push_back(Rect{x_p, y_p, pt_max(w_p, Pt{}), pt_max(h_p, Pt{})});
    }

    // Placement: replay the layout's flow walk to find each child's rectangle.
    const Pt cw = laid_out.content_width;
    const Pt child_h = laid_out.child_available_height;
    std::vector<Placed> in_flow;
    std::vector<Placed> layered;
    in_flow.reserve(children.size());
    Pt cursor = y_c;
    Pt float_left = y_c;
    Pt float_right = y_c;
    Pt previous_bottom;
    bool collapse_ok = false;
    for (std::size_t i = 0; i < children.size(); ++i) {
        const Flowable& child = *children[i];
        const OptionalFloatPlacement placement = child.float_placement(cw, child_h);
        Placed placed{std::uint32_t(i), {}, 0};
        const bool out_of_flow = child.is_out_of_flow();
        if (out_of_flow) {
            if (placement) {
                placed.rect = Rect{x_c, cursor, cw, laid_out.border_box_height};
                Pt& side = placement->side == 1 ? float_right : float_left;
                side = pt_max(side, cursor + placement->size.height);
            } else {
                placed.rect = Rect{x_c, cursor, laid_out.border_box_width, laid_out.border_box_height};
            }
        } else {
            const std::uint8_t clear = child.clear_side();
            if (clear <= 2) {
                cursor = pt_max(cursor, clear == 0   ? float_left
                                        : clear == 1 ? float_right
                                                     : pt_max(float_left, float_right));
                collapse_ok = false;
            }
            const OptionalPtPair extents = child.box_extents(cw);
            if (extents && collapse_ok) cursor = cursor - margin_overlap(previous_bottom, extents->first);
            const ChildRecord record = laid_out.children[i];
            const Pt top = cursor - record.top_trim;
            const Pt measured = record.size ? record.size->height : child.wrap(cw, child_h).height;
            Pt drawn = measured;
            if (child.has_complex_layout()) {
                drawn = laid_out.content_height;
            } else if (child.has_percent_height() && child_h < Pt::from_int(100'000'000)) {
                drawn = child_h;
            }
            placed.rect = Rect{x_c, top, cw, drawn};
            cursor = top + measured - record.bottom_trim;
            collapse_ok = extents.has_value();
            if (extents) previous_bottom = extents->second;
        }
        if (out_of_flow || child.is_positioned()) {
            placed.z = child.z_index();
            layered.push_back(placed);
        } else {
            in_flow.push_back(placed);
        }
    }
    // Stable by (z-index, index): negative layers, then the in-flow children, then z 0 in child order, then the
    // positive layers.
    std::stable_sort(layered.begin(), layered.end(), [](const Placed& a, const Placed& b) { return a.z < b.z; });
    auto paint = [&](const Placed& p) {
        children[p.index]->draw(canvas, p.rect.x, p.rect.y, p.rect.width, p.rect.height);
    };
    auto first_non_negative =
        std::find_if(layered.begin(), layered.end(), [](const Placed& p) { return p.z >= 0; });
    for (auto it = layered.begin(); it != first_non_negative; ++it) paint(*it);
    for (const Placed& p : in_flow) paint(p);
    for (auto it = first_non_negative; it != layered.end(); ++it) {
        if (it->z == 0) {
            paint(*it);
            continue;
        }
        const std::size_t mark = canvas.commands().size();
        const std::size_t buckets = canvas.layer_sets().empty() ? 0 : canvas.layer_sets().back().size();
        paint(*it);
        canvas.move_commands_to_layer(mark, it->z);
        canvas.rekey_layer_buckets(buckets, it->z);
    }

    if (pushed_block) {
        canvas.container_stack_a.pop_back();
        canvas.containing_blocks.pop_back();
    }
    if (stacking_context) {
        canvas.flush_layer_set();
    } else {
        canvas.pop_layer_set();
    }
    if (clipped) canvas.restore_state();
    if (transformed) canvas.restore_state();
    if (structure_role) canvas.end_tag();
}

}  // namespace quirewell::flowable
