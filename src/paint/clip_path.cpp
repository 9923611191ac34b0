/*
 * Turns a CSS clip shape into a clip on the canvas. reference_box_for first derives the rectangle
 * and radii that the shape is measured against; clip_to_basic_shape then packs that rectangle and
 * the font sizes into a ShapeFrame and hands it to the function for the shape's kind. Those
 * functions resolve lengths against the frame, add its origin, build a path and clip to it. None
 * of them saves the canvas state, so the clip stays in force until the caller restores a state
 * saved beforehand. Pixel snapping is a separate helper that works on one axis at a time.
 */
#include "paint/clip_path.h"

#include <cmath>

#include "paint/rounded_path.h"

namespace quirewell::paint {


using core::CssLength;
using core::Int128;
using core::pt_add;
using core::pt_from_f32;
using core::pt_from_milli;
using core::pt_max;
using core::pt_min;
using core::pt_sub;
using core::pt_to_f32;
using core::pt_to_milli;
using shape_kind = style::BasicShapeKind;

namespace {

Pt max0(Pt v) { return pt_max(v, Pt{}); }
Pt pt_abs(Pt v) { return v < Pt{} ? pt_sub(Pt{}, v) : v; }

// Fills in the frame's font sizes, so a caller chooses only the reference: the width for
// horizontal lengths, the height for vertical ones.
Pt resolve(const ShapeFrame& f, const CssLength& length, Pt reference) {
    return core::resolve_length(length, reference, f.font_size, f.root_font_size);
}

// Nearest multiple of 750 thousandths, ties away from zero.
std::int64_t round_to_css_pixel(std::int64_t u) {
    // Widened before negating, because the smallest 64-bit value has no positive counterpart in 64
    // bits.
    const Int128 magnitude = u < 0 ? -Int128(u) : Int128(u);
    // 374 gives 0 and 375 gives 750. The sign is put back afterwards, so -375 gives -750 and not
    // 0.
    const Int128 snapped = (magnitude + 375) / 750 * 750;
    const Int128 signed_snapped = u < 0 ? -snapped : snapped;
    // The bounds are themselves cut down to multiples of 750, so even a clamped result stays on
    // the pixel grid.
    if (signed_snapped > Int128(INT64_MAX)) return INT64_MAX / 750 * 750;
    if (signed_snapped < Int128(INT64_MIN)) return INT64_MIN / 750 * 750;
    return std::int64_t(signed_snapped);
}

// Index 0 is the top left corner and the rest follow clockwise, in the field order of CornerRadii.
// Horizontal radii resolve against the width and vertical ones against the height.
CornerRadii radii_from(const style::ShapeCornerRadii& r, const ShapeFrame& f, Pt width, Pt height) {
    auto h = [&](std::size_t i) { return resolve(f, r.horizontal[i], width); };
    auto v = [&](std::size_t i) { return resolve(f, r.vertical[i], height); };
    return CornerRadii{h(0), v(0), h(1), v(1), h(2), v(2), h(3), v(3)};
}

// The smaller (or larger) distance from `centre` to the two edges of [start, start + size].
Pt axis_extent(Pt centre, Pt start, Pt size, bool farthest) {
    // For an edge range of 0 to 100, a centre at 30 has distances 30 and 70. A centre outside, at
    // -10, has 10 and 110; the absolute values keep both from going negative.
    const Pt d1 = pt_abs(pt_sub(centre, start));
    const Pt d2 = pt_abs(pt_sub(pt_add(start, size), centre));
    return farthest ? pt_max(d1, d2) : pt_min(d1, d2);
}

Pt ellipse_axis_radius(const ShapeFrame& f, const style::ShapeRadius& radius, Pt centre, Pt start, Pt size) {
    if (const auto* length = std::get_if<CssLength>(&radius.value)) return resolve(f, *length, size);
    // An ellipse has one radius per axis, so the corner keywords act like the side keywords here:
    // the two farthest ones take the farther edge, and the others take the nearer.
    const bool farthest = std::holds_alternative<style::ShapeRadius::FarthestSide>(radius.value) ||
                          std::holds_alternative<style::ShapeRadius::FarthestCorner>(radius.value);
    return axis_extent(centre, start, size, farthest);
}

}  // namespace

// Snaps the two edges, not the length, so two boxes that share an edge still share it afterwards.
// In thousandths, position 300 and length 700 have edges 300 and 1000, which snap to 0 and 750.
std::pair<Pt, Pt> snap_pt_to_css_pixel(bool snap, Pt pos, Pt len) {
    if (!snap) return {pos, len};
    const std::int64_t p = pt_to_milli(pos);
    // The far edge is formed in 128 bits and clamped, since position plus length can overflow 64
    // bits.
    const Int128 e = Int128(p) + pt_to_milli(len);
    const std::int64_t far = e > Int128(INT64_MAX) ? INT64_MAX : e < Int128(INT64_MIN) ? INT64_MIN : std::int64_t(e);
    const std::int64_t near_edge = round_to_css_pixel(p);
    const std::int64_t far_edge = round_to_css_pixel(far);
    const Int128 size = Int128(far_edge) - near_edge;
    // Both edges of a thin box can snap to the same pixel: position 400 and length 300 give 750
    // twice, so the size is 0. A negative length also ends as 0.
    return {pt_from_milli(near_edge), pt_from_milli(size > 0 ? size : Int128(0))};
}

Rect rect_edges_to_box(const std::array<CssLength, 4>& edges, Pt bx, Pt by, Pt w, Pt h, Pt font_size,
                       Pt root_font_size) {
    // All four values are distances from the box's top or left edge, not insets. That is why auto
    // means 0 for top and left but the full width or height for right and bottom.
    auto edge = [&](std::size_t i, Pt reference, Pt auto_value) {
        if (edges[i].is<CssLength::Auto>()) return auto_value;
        return core::resolve_length(edges[i], reference, font_size, root_font_size);
    };
    const Pt top = edge(0, h, Pt{});
    const Pt right = edge(1, w, w);
    const Pt bottom = edge(2, h, h);
    const Pt left = edge(3, w, Pt{});
    // Crossed edges collapse instead of giving a negative size: left 60 with right 40 moves the
    // right edge to 60, and the width is 0.
    const Pt right_edge = pt_max(left, right);
    const Pt bottom_edge = pt_max(top, bottom);
    return Rect{pt_add(bx, left), pt_add(by, top), pt_sub(right_edge, left), pt_sub(bottom_edge, top)};
}

Pt half_length(Pt v) { return pt_from_f32(pt_to_f32(v) * 0.5f); }

// The geometry_box number selects how far the border box is grown or shrunk, and the radii follow
// the same distances so the corners stay parallel to the edges. Numbers without a case of their
// own get the border box itself.
ReferenceBox reference_box_for(std::uint8_t geometry_box, const ClipBoxGeometry& g) {
    const Rect& b = g.border_box;
    switch (geometry_box) {
        case 0: {
            const SideWidths& m = g.margins;
            // Negative margins make this box smaller than the border box, and large ones could
            // turn its size negative, hence the floor at 0.
            return {Rect{pt_sub(b.x, m.left), pt_sub(b.y, m.top), max0(pt_add(pt_add(b.width, m.left), m.right)),
                         max0(pt_add(pt_add(b.height, m.top), m.bottom))},
                    grow_corner_radii(g.radii, m)};
        }
        case 2: {
            const SideWidths& w = g.borders;
            const Pt hl = half_length(w.left);
            const Pt ht = half_length(w.top);
            const Pt hr = half_length(w.right);
            const Pt hb = half_length(w.bottom);
            // The size loses half of the summed borders, not the sum of the two halves, so
            // rounding to thousandths happens once per axis.
            const Pt hh = half_length(pt_add(w.left, w.right));
            const Pt hv = half_length(pt_add(w.top, w.bottom));
            // The rectangle runs along the middle of each border. The inset frame lists its sides
            // as top, right, bottom, left.
            return {Rect{pt_add(b.x, hl), pt_add(b.y, ht), max0(pt_sub(b.width, hh)), max0(pt_sub(b.height, hv))},
                    shrink_corner_radii(g.radii, SideWidths{ht, hr, hb, hl})};
        }
        case 3: {
            const SideWidths& w = g.borders;
            return {Rect{pt_add(b.x, w.left), pt_add(b.y, w.top), max0(pt_sub(pt_sub(b.width, w.left), w.right)),
                         max0(pt_sub(pt_sub(b.height, w.top), w.bottom))},
                    shrink_corner_radii(g.radii, w)};
        }
        case 4: {
            const SideWidths& w = g.borders;
            const SideWidths& p = g.paddings;
            // The content size comes ready-made in the geometry; only the position and the radii
            // are worked out from border plus padding.
            return {Rect{pt_add(pt_add(b.x, w.left), p.left), pt_add(pt_add(b.y, w.top), p.top), g.content_width,
                         g.content_height},
                    shrink_corner_radii(g.radii, SideWidths{pt_add(w.top, p.top), pt_add(w.right, p.right),
                                                            pt_add(w.bottom, p.bottom), pt_add(w.left, p.left)})};
        }
        default:
            return {Rect{b.x, b.y, max0(b.width), max0(b.height)}, g.radii};
    }
}

void clip_to_rect_with_radii(Canvas& canvas, const ShapeFrame& frame, Pt x, Pt y, Pt width, Pt height,
                             const std::optional<style::ShapeCornerRadii>& radii) {
    // Shapes without a radius list take the single rectangle clip and need no path.
    if (!radii) {
        canvas.clip_rect(x, y, width, height);
        return;
    }
    // The radii resolve against the final width and height passed in, so the caller must have
    // finished clamping them.
    build_rounded_box_path(canvas, x, y, width, height, radii_from(*radii, frame, width, height), CornerForm::Plain);
    canvas.clip_path(false);
}

void clip_to_inset(Canvas& canvas, const ShapeFrame& f, const shape_kind::Inset& shape) {
    // Each inset is held between 0 and the side it is measured on, so a single inset can at most
    // use up the box.
    auto clamped = [](Pt v, Pt base) { return pt_min(pt_max(v, Pt{}), base); };
    const Pt top = clamped(resolve(f, shape.top, f.height), f.height);
    const Pt right = clamped(resolve(f, shape.right, f.width), f.width);
    const Pt bottom = clamped(resolve(f, shape.bottom, f.height), f.height);
    const Pt left = clamped(resolve(f, shape.left, f.width), f.width);
    // Two opposite insets can still overlap: on a width of 200, left 150 and right 120 leave -70,
    // which becomes 0.
    clip_to_rect_with_radii(canvas, f, pt_add(f.ox, left), pt_add(f.oy, top),
                            max0(pt_sub(pt_sub(f.width, left), right)), max0(pt_sub(pt_sub(f.height, top), bottom)),
                            shape.radii);
}

// Only the size is floored at 0. The position is free, so the rectangle may lie partly or wholly
// outside the reference box.
void clip_to_xywh(Canvas& canvas, const ShapeFrame& f, const shape_kind::Xywh& shape) {
    const Pt x = pt_add(f.ox, resolve(f, shape.x, f.width));
    const Pt y = pt_add(f.oy, resolve(f, shape.y, f.height));
    clip_to_rect_with_radii(canvas, f, x, y, max0(resolve(f, shape.width, f.width)),
                            max0(resolve(f, shape.height, f.height)), shape.radii);
}

void clip_to_rect(Canvas& canvas, const ShapeFrame& f, const shape_kind::Rect& shape) {
    // The edges must be passed in the order top, right, bottom, left, since rect_edges_to_box
    // reads them by index.
    const Rect r = rect_edges_to_box({shape.top, shape.right, shape.bottom, shape.left}, f.ox, f.oy, f.width,
                                     f.height, f.font_size, f.root_font_size);
    clip_to_rect_with_radii(canvas, f, r.x, r.y, r.width, r.height, shape.radii);
}

// The nearest corner lies on the nearest edge of both axes, and likewise for the farthest, so the
// two axis distances are the legs of a right triangle: 30 and 40 give 50.
Pt corner_distance(Pt cx, Pt cy, const ShapeFrame& f, bool farthest) {
    const float dx = pt_to_f32(axis_extent(cx, f.ox, f.width, farthest));
    const float dy = pt_to_f32(axis_extent(cy, f.oy, f.height, farthest));
    const float squares = dx * dx + dy * dy;
    return pt_from_f32(std::sqrt(squares));
}

void clip_to_circle(Canvas& canvas, const ShapeFrame& f, const shape_kind::Circle& shape) {
    const Pt cx = pt_add(f.ox, resolve(f, shape.center_x, f.width));
    const Pt cy = pt_add(f.oy, resolve(f, shape.center_y, f.height));
    Pt r;
    const auto& radius = shape.radius.value;
    if (const auto* length = std::get_if<CssLength>(&radius)) {
        if (const auto* percent = length->get_if<CssLength::Percent>()) {
            // A percentage is of the box's diagonal over the square root of two.
            const float w = pt_to_f32(f.width);
            const float h = pt_to_f32(f.height);
            const float sum = w * w + h * h;
            // A box of 300 by 400 has a diagonal of 500 and a base of about 353.55, so a percent
            // value of 0.5 gives a radius of about 176.78.
            const float base = std::sqrt(sum) / 1.41421354f;
            r = pt_from_f32(base * percent->value);
        } else {
            // Only a plain percentage uses the diagonal; other lengths resolve with the width as
            // reference.
            r = resolve(f, *length, f.width);
        }
    } else if (std::holds_alternative<style::ShapeRadius::ClosestSide>(radius) ||
               std::holds_alternative<style::ShapeRadius::FarthestSide>(radius)) {
        // A circle has one radius for both axes, so the results are compared. Centred in a 100 by
        // 60 box, the closest side gives 30 and the farthest 50.
        const bool farthest = std::holds_alternative<style::ShapeRadius::FarthestSide>(radius);
        const Pt horizontal = axis_extent(cx, f.ox, f.width, farthest);
        const Pt vertical = axis_extent(cy, f.oy, f.height, farthest);
        r = farthest ? pt_max(horizontal, vertical) : pt_min(horizontal, vertical);
    } else {
        // Takes the two corner keywords; any kind other than FarthestCorner is measured to the
        // closest corner.
        r = corner_distance(cx, cy, f, std::holds_alternative<style::ShapeRadius::FarthestCorner>(radius));
    }
    r = max0(r);
    // The circle is a square with side 2r whose corner radius is r: centre (50, 50) and radius 20
    // give a square at (30, 30), 40 wide. The floor above keeps a negative radius from turning the
    // square inside out.
    rounded_rect_path(canvas, pt_sub(cx, r), pt_sub(cy, r), pt_add(r, r), pt_add(r, r), r);
    canvas.clip_path(false);
}

void clip_to_ellipse(Canvas& canvas, const ShapeFrame& f, const shape_kind::Ellipse& shape) {
    const Pt cx = pt_add(f.ox, resolve(f, shape.center_x, f.width));
    const Pt cy = pt_add(f.oy, resolve(f, shape.center_y, f.height));
    const Pt rx = max0(ellipse_axis_radius(f, shape.radius_x, cx, f.ox, f.width));
    const Pt ry = max0(ellipse_axis_radius(f, shape.radius_y, cy, f.oy, f.height));
    // The handle length, as a share of the radius, with which one cubic curve closely follows a
    // quarter of an ellipse. A radius of 100 puts the handles about 55.23 from the axis points.
    constexpr float kKappa = 0.55228478f;
    const Pt kx = pt_from_f32(pt_to_f32(rx) * kKappa);
    const Pt ky = pt_from_f32(pt_to_f32(ry) * kKappa);
    // Starts at the point with the largest x and runs through the four axis points in turn, one
    // curve per quarter, ending where it began.
    canvas.move_to(pt_add(cx, rx), cy);
    canvas.curve_to(pt_add(cx, rx), pt_add(cy, ky), pt_add(cx, kx), pt_add(cy, ry), cx, pt_add(cy, ry));
    canvas.curve_to(pt_sub(cx, kx), pt_add(cy, ry), pt_sub(cx, rx), pt_add(cy, ky), pt_sub(cx, rx), cy);
    canvas.curve_to(pt_sub(cx, rx), pt_sub(cy, ky), pt_sub(cx, kx), pt_sub(cy, ry), cx, pt_sub(cy, ry));
    canvas.curve_to(pt_add(cx, kx), pt_sub(cy, ry), pt_add(cx, rx), pt_sub(cy, ky), pt_add(cx, rx), cy);
    canvas.close_path();
    canvas.clip_path(false);
}

void clip_to_polygon(Canvas& canvas, const ShapeFrame& f, const shape_kind::Polygon& shape) {
    // A polygon without points sets no clip at all, so the box stays visible; it does not clip
    // everything away.
    if (shape.points.empty()) return;
    bool first = true;
    for (const auto& [vx, vy] : shape.points) {
        const Pt x = pt_add(f.ox, resolve(f, vx, f.width));
        const Pt y = pt_add(f.oy, resolve(f, vy, f.height));
        // The first vertex has to open the subpath before any line can be drawn from it.
        if (first) {
            canvas.move_to(x, y);
            first = false;
        } else {
            canvas.line_to(x, y);
        }
    }
    canvas.close_path();
    canvas.clip_path(shape.evenodd);
}

void clip_to_path_segments(Canvas& canvas, const ShapeFrame& f, const shape_kind::Path& shape) {
    // As with an empty polygon, no segments means no clip.
    if (shape.segments.empty()) return;
    using Seg = style::ShapePathSegment;
    for (const Seg& segment : shape.segments) {
        if (const auto* m = std::get_if<Seg::MoveTo>(&segment.value)) {
            // Segment coordinates are already absolute lengths, so they are only moved to the
            // frame's origin; the box's size and the font sizes play no part.
            canvas.move_to(pt_add(m->x, f.ox), pt_add(m->y, f.oy));
        } else if (const auto* l = std::get_if<Seg::LineTo>(&segment.value)) {
            canvas.line_to(pt_add(l->x, f.ox), pt_add(l->y, f.oy));
        } else if (const auto* c = std::get_if<Seg::CurveTo>(&segment.value)) {
            canvas.curve_to(pt_add(c->x1, f.ox), pt_add(c->y1, f.oy), pt_add(c->x2, f.ox), pt_add(c->y2, f.oy),
                            pt_add(c->x, f.ox), pt_add(c->y, f.oy));
        } else {
            // Whatever is not a move, line or curve closes the current subpath. Subpaths are
            // closed only where the list says so, unlike the polygon's.
            canvas.close_path();
        }
    }
    canvas.clip_path(shape.evenodd);
}

void clip_to_basic_shape(Canvas& canvas, const ReferenceBox& ref, const style::BasicShape& shape, Pt font_size,
                         Pt root_font_size) {
    // The frame carries the rectangle but not ref.radii: a shape brings its own corners, and the
    // box's radii count only in the BoxOnly case.
    const ShapeFrame frame{ref.rect.x, ref.rect.y, ref.rect.width, ref.rect.height, font_size, root_font_size};
    const auto& value = shape.kind.value;
    if (const auto* inset = std::get_if<shape_kind::Inset>(&value)) {
        clip_to_inset(canvas, frame, *inset);
    } else if (const auto* circle = std::get_if<shape_kind::Circle>(&value)) {
        clip_to_circle(canvas, frame, *circle);
    } else if (const auto* ellipse = std::get_if<shape_kind::Ellipse>(&value)) {
        clip_to_ellipse(canvas, frame, *ellipse);
    } else if (const auto* xywh = std::get_if<shape_kind::Xywh>(&value)) {
        clip_to_xywh(canvas, frame, *xywh);
    } else if (const auto* rect = std::get_if<shape_kind::Rect>(&value)) {
        clip_to_rect(canvas, frame, *rect);
    } else if (const auto* polygon = std::get_if<shape_kind::Polygon>(&value)) {
        clip_to_polygon(canvas, frame, *polygon);
    } else if (const auto* path = std::get_if<shape_kind::Path>(&value)) {
        clip_to_path_segments(canvas, frame, *path);
    } else if (const auto* shape = std::get_if<shape_kind::Shape>(&value)) {
        clip_to_shape_commands(canvas, frame, shape->function);
    } else if (std::holds_alternative<shape_kind::BoxOnly>(value)) {
        // With no shape given, the reference box is the clip, rounded by the radii that
        // reference_box_for grew or shrank for it.
        clip_to_rounded_box(canvas, ref.rect.x, ref.rect.y, ref.rect.width, ref.rect.height, ref.radii);
    }
    // A url() reference (and the keyword values, which never reach a box) records nothing more.
}

}  // namespace quirewell::paint
