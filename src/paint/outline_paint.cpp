// The CSS outline: a line outside the border edge at the outline offset, following the box's corners grown by
// the line's distance from the border edge.

#include "paint/border_paint.h"
#include "paint/border_paint_internal.h"
#include "paint/rounded_path.h"

namespace quirewell::paint {

namespace {

using core::pt_max;

// The border box grown by d on every side (shrunk for a negative d); empty when a size is not positive.
Rect grown(const Rect& box, Pt d) {
    const Pt twice = twice_of(d);
    return {box.x - d, box.y - d, box.width + twice, box.height + twice};
}

bool empty(const Rect& r) { return r.width <= Pt{} || r.height <= Pt{}; }

// One stroked outline at distance d: the grown radii when the box is rounded, else one corner radius max(0, d).
void stroke_at(Canvas& canvas, const Rect& box, Pt d, bool rounded, const CornerRadii& radii) {
    const Rect s = grown(box, d);
    if (empty(s)) return;
    if (rounded) {
        stroke_box_outline(canvas, s.x, s.y, s.width, s.height, grow_corner_radii_evenly(radii, d));
    } else {
        stroke_rounded_rect(canvas, s.x, s.y, s.width, s.height, pt_max(Pt{}, d));
    }
}

}  // namespace

void fill_rect_ring(Canvas& canvas, const Rect& ring, Pt band, const Color& top, const Color& right, const Color& left,
                    const Color& bottom) {
    if (ring.height <= Pt{} || ring.width <= Pt{} || band <= Pt{}) return;
    canvas.set_fill_color(top);
    canvas.fill_rect(ring.x, ring.y, ring.width, band);
    canvas.set_fill_color(bottom);
    canvas.fill_rect(ring.x, ring.y + ring.height - band, ring.width, band);
    const Pt side_height = ring.height - twice_of(band);
    if (side_height <= Pt{}) return;
    canvas.set_fill_color(left);
    canvas.fill_rect(ring.x, ring.y + band, band, side_height);
    canvas.set_fill_color(right);
    canvas.fill_rect(ring.x + ring.width - band, ring.y + band, band, side_height);
}

void paint_outline(Canvas& canvas, const Rect& box, Pt W, Pt o, BorderStyle style, const Color& color,
                   const CornerRadii& radii) {
    if (W <= Pt{}) return;
    const bool rounded = has_positive_radius(radii);
    if (is_3d_style(style)) {
        const Pt d = o + W;
        const Rect r = grown(box, d);
        if (empty(r)) return;
        if (rounded) {
            paint_border_ring(canvas, r, W, color, style, grow_corner_radii_evenly(radii, d));
            return;
        }
        canvas.save_state();
        if (style == BorderStyle::Inset || style == BorderStyle::Outset) {
            const BorderShades s = shade_border_color(style, color);
            fill_rect_ring(canvas, r, W, s.first, s.second, s.first, s.second);
        } else {
            const Pt hw = half_of(W);
            const Pt iw = W - hw;
            const BorderShades outer = shade_border_color(style, color);
            const BorderShades inner =
                shade_border_color(style == BorderStyle::Groove ? BorderStyle::Ridge : BorderStyle::Groove, color);
            fill_rect_ring(canvas, r, hw, outer.first, outer.second, outer.first, outer.second);
            fill_rect_ring(canvas, grown(box, o + iw), iw, inner.first, inner.second, inner.first, inner.second);
        }
        canvas.restore_state();
        return;
    }
    if (style == BorderStyle::Solid) {
        if (!rounded) {
            // The horizontal bands own the corner squares.
            const Pt d = o + W;
            canvas.set_fill_color(color);
            const Pt ow = box.width + twice_of(d);
            if (ow > Pt{}) {
                canvas.fill_rect(box.x - d, box.y - d, ow, W);
                canvas.fill_rect(box.x - d, box.y + box.height + d - W, ow, W);
            }
            const Pt sh = (box.height + twice_of(d)) - twice_of(W);
            if (sh > Pt{}) {
                canvas.fill_rect(box.x - d, box.y - d + W, W, sh);
                canvas.fill_rect(box.x + box.width + d - W, box.y - d + W, W, sh);
            }
            return;
        }
        const Pt d = o + half_of(W);
        const Rect s = grown(box, d);
        if (empty(s)) return;
        canvas.save_state();
        record_dash(canvas, {});
        canvas.set_stroke_color(color);
        canvas.set_line_width(W);
        stroke_box_outline(canvas, s.x, s.y, s.width, s.height, grow_corner_radii_evenly(radii, d));
        canvas.restore_state();
        return;
    }
    if (style == BorderStyle::Dotted || style == BorderStyle::Dashed) {
        const Pt d = o + half_of(W);
        if (empty(grown(box, d))) return;
        canvas.save_state();
        canvas.set_stroke_color(color);
        canvas.set_line_width(W);
        emit_paint_settings(canvas, style, W);
        stroke_at(canvas, box, d, rounded, radii);
        canvas.restore_state();
        return;
    }
    // Double: two lines a third of the width each, the outer edge at o + W and the inner edge at o.
    const Pt t = third_of(W);
    if (t <= Pt{}) return;
    canvas.save_state();
    canvas.set_stroke_color(color);
    canvas.set_line_width(t);
    emit_paint_settings(canvas, BorderStyle::Solid, t);
    const Pt s = half_of(t);
    stroke_at(canvas, box, o + W - s, rounded, radii);
    stroke_at(canvas, box, o + s, rounded, radii);
    canvas.restore_state();
}

}  // namespace quirewell::paint
