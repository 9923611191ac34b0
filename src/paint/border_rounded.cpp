// Borders that run once around a box: the uniform single and double strokes, the solid ring filled between two
// rounded paths, the shaded 3D ring, and the dotted or dashed middle ring of a rounded box.

#include <cmath>

#include "paint/border_paint.h"
#include "paint/border_paint_internal.h"
#include "paint/rounded_path.h"

namespace quirewell::paint {

namespace {

using core::pt_max;
using core::pt_min;
using core::pt_to_f32;

// Saves the state and sets the stroke colour, width, cap and dash of a border stroke.
void stroke_preamble(Canvas& canvas, const Color& color, Pt line_width, BorderStyle style) {
    // This save stays open for the caller, which must end its strokes with restore_state. Early
    // returns therefore belong before the call, and a skipped outline after it must not leave the
    // function.
    canvas.save_state();
    canvas.set_stroke_color(color);
    canvas.set_line_width(line_width);
    emit_paint_settings(canvas, style, line_width);
}

// The middle ring's length: straight parts of the measuring radii plus four corner lengths, snapped to whole
// CSS pixels.
Pt middle_ring_length(Pt w_m, Pt h_m, const CornerRadii& r_m) {
    // One factor shrinks all radii together until no side is shorter than its two radii. The four
    // calls below lower f to the tightest side's ratio: radii of 80 and 80 on a side of 100 give
    // 0.625, so each becomes 50.
    float f = 1.0f;
    auto side = [&f](Pt length, Pt a, Pt b) {
        const Pt sum = a + b;
        if (sum > length) f = std::fmin(f, std::fmin(pt_to_f32(length) / pt_to_f32(sum), 1.0f));
    };
    side(w_m, r_m.top_left_x, r_m.top_right_x);
    side(h_m, r_m.top_right_y, r_m.bottom_right_y);
    side(w_m, r_m.bottom_right_x, r_m.bottom_left_x);
    side(h_m, r_m.top_left_y, r_m.bottom_left_y);
    // Copies f, so it has to be created after all four sides have been measured.
    const auto scaled = [f](Pt v) { return core::pt_mul_f32(v, f); };
    const CornerRadii r{scaled(r_m.top_left_x),     scaled(r_m.top_left_y),     scaled(r_m.top_right_x),
                        scaled(r_m.top_right_y),    scaled(r_m.bottom_right_x), scaled(r_m.bottom_right_y),
                        scaled(r_m.bottom_left_x),  scaled(r_m.bottom_left_y)};
    // Scaled radii are rounded one by one and may add up to slightly more than their side; the
    // clamp keeps such a side from taking length off the others.
    const Pt straight = pt_max(Pt{}, w_m - r.top_left_x - r.top_right_x) +
                        pt_max(Pt{}, h_m - r.top_right_y - r.bottom_right_y) +
                        pt_max(Pt{}, w_m - r.bottom_right_x - r.bottom_left_x) +
                        pt_max(Pt{}, h_m - r.top_left_y - r.bottom_left_y);
    float total = pt_to_f32(straight);
    total += quarter_ellipse_length(r.top_left_x, r.top_left_y);
    total += quarter_ellipse_length(r.top_right_x, r.top_right_y);
    total += quarter_ellipse_length(r.bottom_right_x, r.bottom_right_y);
    total += quarter_ellipse_length(r.bottom_left_x, r.bottom_left_y);
    // A total of 100pt is 133.33 pixels, which becomes 133 pixels or 99.75pt.
    float n = std::round(total / 0.75f);
    if (n < 0.0f) n = 0.0f;
    return core::pt_from_f32(n * 0.75f);
}

// The four side regions of a ring, split at 45 degrees from the corners of the rectangle grown by `margin`, so
// each straight side lies wholly in its own region and the corners divide as mitres do.
std::array<std::array<Point, 4>, 4> ring_regions(const Rect& box, Pt margin) {
    // For a box of 100 by 40 at the origin and a margin of 10, the grown rectangle runs from (-10,
    // -10) to (110, 50). Its 45-degree lines pass through the box's own corners whatever the
    // margin, so bands of different width split along the same diagonals.
    const Pt x0 = box.x - margin;
    const Pt y0 = box.y - margin;
    const Pt x1 = box.x + box.width + margin;
    const Pt y1 = box.y + box.height + margin;
    const Pt cx = box.x + half_of(box.width);
    const Pt cy = box.y + half_of(box.height);
    const Pt hw = cx - x0;
    const Pt hh = cy - y0;
    // This order differs from the usual side numbering; paint_ring_band picks its tones by it.
    std::array<std::array<Point, 4>, 4> regions;  // top, bottom, left, right
    // In a wide box the diagonals from the left corners meet before the middle, at a, and those
    // from the right at b. In the example above hh is 30, so a is (20, 20) and b is (80, 20): top
    // and bottom are trapezoids, left and right triangles with one point repeated.
    if (hw >= hh) {
        const Point a{x0 + hh, cy};
        const Point b{x1 - hh, cy};
        regions[0] = {{{x0, y0}, {x1, y0}, b, a}};
        regions[1] = {{{x0, y1}, a, b, {x1, y1}}};
        regions[2] = {{{x0, y0}, a, {x0, y1}, {x0, y1}}};
        regions[3] = {{{x1, y0}, {x1, y1}, b, b}};
    } else {
        // In a tall box the roles swap: the diagonals meet on the vertical centre line, and top
        // and bottom become the triangles.
        const Point a{cx, y0 + hw};
        const Point b{cx, y1 - hw};
        regions[0] = {{{x0, y0}, {x1, y0}, a, a}};
        regions[1] = {{{x0, y1}, b, {x1, y1}, {x1, y1}}};
        regions[2] = {{{x0, y0}, a, b, {x0, y1}}};
        regions[3] = {{{x1, y0}, {x1, y1}, b, a}};
    }
    return regions;
}

}  // namespace

void paint_uniform_border(Canvas& canvas, const Rect& box, Pt b, const Color& color, BorderStyle style,
                          const CornerRadii& radii) {
    if (b <= Pt{}) return;
    // A stroke spreads evenly to both sides of its path, so the path runs half a width inside the
    // box. On a box 100 wide with b = 4 it starts at 2 and is 96 long, and the stroke covers 0 to
    // 4 and 96 to 100.
    const Pt o = half_of(b);
    const Pt iw = box.width - b;
    const Pt ih = box.height - b;
    // A border at least as thick as the box leaves no centre line, and nothing is painted or
    // saved.
    if (iw <= Pt{} || ih <= Pt{}) return;
    stroke_preamble(canvas, color, b, style);
    stroke_box_outline(canvas, box.x + o, box.y + o, iw, ih, shrink_corner_radii_evenly(radii, o));
    canvas.restore_state();
}

void paint_uniform_double_border(Canvas& canvas, const Rect& box, Pt b, const Color& color, const CornerRadii& radii) {
    if (b <= Pt{}) return;
    const Pt t = third_of(b);
    if (t <= Pt{}) return;
    stroke_preamble(canvas, color, t, BorderStyle::Solid);
    // Both strokes are t wide, with centres half of t from the outer and from the inner edge. For
    // b = 6 the offsets are 1 and 5, so the lines cover 0 to 2 and 4 to 6.
    const Pt o0 = half_of(t);
    for (const Pt o : {o0, b - o0}) {
        const Pt s = twice_of(o);
        const Pt lw = box.width - s;
        const Pt lh = box.height - s;
        // The inner outline can vanish in a small box while the outer one still fits, so each is
        // tested by itself, and the restore below is still reached.
        if (lw <= Pt{} || lh <= Pt{}) continue;
        stroke_box_outline(canvas, box.x + o, box.y + o, lw, lh, shrink_corner_radii_evenly(radii, o));
    }
    canvas.restore_state();
}

void paint_uniform_solid_border(Canvas& canvas, const Rect& box, const SideWidths& widths, const Color& color,
                                const CornerRadii& radii) {
    if (box.width <= Pt{} || box.height <= Pt{}) return;
    if (widths.top <= Pt{} && widths.right <= Pt{} && widths.bottom <= Pt{} && widths.left <= Pt{}) return;
    canvas.set_fill_color(color);
    build_rounded_box_path(canvas, box.x, box.y, box.width, box.height, radii, CornerForm::Plain);
    const Pt iw = (box.width - widths.left) - widths.right;
    const Pt ih = (box.height - widths.top) - widths.bottom;
    // Without a padding box there is no hole to cut, and the outer path alone fills the whole box.
    // With one, the even-odd rule leaves the inner path empty whichever way the two paths run.
    if (iw > Pt{} && ih > Pt{}) {
        build_rounded_box_path(canvas, box.x + widths.left, box.y + widths.top, iw, ih,
                               shrink_corner_radii(radii, widths), CornerForm::Plain);
    }
    canvas.fill_even_odd();
}

void stroke_box_outline_clipped(Canvas& canvas, const Rect& outline, Pt line_width, const Color& color,
                                const CornerRadii& radii, const std::array<Point, 4>& clip) {
    if (outline.height <= Pt{} || outline.width <= Pt{} || line_width <= Pt{}) return;
    // A clip can only be undone by restoring the state, so every region needs its own save and
    // restore.
    canvas.save_state();
    canvas.move_to(clip[0].x, clip[0].y);
    for (std::size_t i = 1; i < 4; ++i) canvas.line_to(clip[i].x, clip[i].y);
    canvas.close_path();
    canvas.clip_path(false);
    canvas.set_stroke_color(color);
    canvas.set_line_width(line_width);
    emit_paint_settings(canvas, BorderStyle::Solid, line_width);
    stroke_box_outline(canvas, outline.x, outline.y, outline.width, outline.height, radii);
    canvas.restore_state();
}

void paint_ring_band(Canvas& canvas, const Rect& box, Pt inset, Pt band, const Color& first, const Color& second,
                     const CornerRadii& radii) {
    if (band <= Pt{}) return;
    const Pt d = twice_of(inset);
    const Pt bw = pt_max(Pt{}, box.width - d);
    const Pt bh = pt_max(Pt{}, box.height - d);
    if (bw <= Pt{} || bh <= Pt{}) return;
    const Rect outline{box.x + inset, box.y + inset, bw, bh};
    const CornerRadii band_radii = shrink_corner_radii_evenly(radii, inset);
    // Twice the band is a margin wide enough that the regions' outer edges lie clear of the
    // stroke.
    const auto regions = ring_regions(box, twice_of(band));
    // The entire outline is stroked each time and the clip keeps one side of it, so the curved
    // corners change tone on the diagonal. Top and left take the first tone, bottom and right the
    // second.
    stroke_box_outline_clipped(canvas, outline, band, first, band_radii, regions[0]);
    stroke_box_outline_clipped(canvas, outline, band, second, band_radii, regions[1]);
    stroke_box_outline_clipped(canvas, outline, band, first, band_radii, regions[2]);
    stroke_box_outline_clipped(canvas, outline, band, second, band_radii, regions[3]);
}

void paint_border_ring(Canvas& canvas, const Rect& box, Pt width, const Color& color, BorderStyle style,
                       const CornerRadii& radii) {
    if (width <= Pt{}) return;
    if (style == BorderStyle::Inset || style == BorderStyle::Outset) {
        const BorderShades shades = shade_border_color(style, color);
        paint_ring_band(canvas, box, half_of(width), width, shades.first, shades.second, radii);
        return;
    }
    if (style != BorderStyle::Groove && style != BorderStyle::Ridge) return;
    const Pt hw = half_of(width);
    // The remainder rather than a second half, so both bands add up to the width even when halving
    // rounds.
    const Pt iw = pt_max(Pt{}, width - hw);
    if (hw <= Pt{} || iw <= Pt{}) return;
    const BorderShades outer = shade_border_color(style, color);
    // Asking for the opposite style swaps the two tones: a Groove is dark outside and light inside
    // on the top and left, and the reverse on the bottom and right.
    const BorderShades inner =
        shade_border_color(style == BorderStyle::Groove ? BorderStyle::Ridge : BorderStyle::Groove, color);
    paint_ring_band(canvas, box, half_of(hw), hw, outer.first, outer.second, radii);
    // For a width of 8 the two bands are centred 2 and 6 inside the box, each 4 wide.
    paint_ring_band(canvas, box, hw + half_of(iw), iw, inner.first, inner.second, radii);
}

void paint_rounded_dotted_dashed_side(Canvas& canvas, const Rect& box, const SideWidths& widths, Pt w,
                                      const BorderSide& border, BorderStyle style, const CornerRadii& radii) {
    // Each side is halved by itself, so with unequal widths the ring still runs along the middle
    // of every band.
    const SideWidths h{half_of(widths.top), half_of(widths.right), half_of(widths.bottom), half_of(widths.left)};
    const Pt x_m = box.x + h.left;
    const Pt y_m = box.y + h.top;
    const Pt w_m = pt_max(Pt{}, (box.width - h.left) - h.right);
    const Pt h_m = pt_max(Pt{}, (box.height - h.top) - h.bottom);
    if (w_m == Pt{} || h_m == Pt{}) return;
    const CornerRadii r_m = shrink_corner_radii(radii, h);
    const Pt length = middle_ring_length(w_m, h_m, r_m);
    canvas.save_state();
    canvas.set_stroke_color(border.color);
    if (style == BorderStyle::Dotted) {
        canvas.set_line_width(pt_max(Pt{}, w));
        canvas.set_line_cap(1);
        const Pt pitch = twice_of(w);
        // A ring shorter than one pitch has room for a single dot; the pattern then does not
        // repeat within it.
        if (length < pitch) {
            record_dash(canvas, {Pt{}, pitch});
        } else {
            const Pt gap = fit_dash_gap(length, w, w);
            // The dots are zero-length dashes, so the off length is the full period, gap plus dot.
            // A length of 100 with w = 4 fits 13 periods of 7.692; 8 thousandths less gives 7.684.
            record_dash(canvas, {Pt{}, core::pt_from_milli(gap.thousandths() + w.thousandths() - 8)});
        }
    } else if (style == BorderStyle::Dashed) {
        // Wider than any side's band: the caller's clip trims the stroke to its side.
        const Pt widest = pt_max(pt_max(widths.top, widths.right), pt_max(widths.bottom, widths.left));
        // With all widths 4 the stroke is 8.8 wide and reaches 4.4 to each side of the middle
        // line, while the band's edges are only 2 away.
        canvas.set_line_width(pt_max(Pt{}, core::pt_mul_f32(widest, 2.2f)));
        canvas.set_line_cap(0);
        const Pt dash = twice_of(w);
        // Two dashes or less leave no length for gaps, so the ring is solid.
        if (length <= dash + dash) {
            record_dash(canvas, {});
        } else if (length < (dash + w) + (dash + w)) {
            const std::int64_t l = length.thousandths();
            // Between two dashes and two periods the pattern shrinks to exactly two repeats: a
            // third plus a sixth is half the length. With w = 4 and a length of 20 the dash is
            // 6.667 and the gap 3.333.
            record_dash(canvas, {core::pt_from_milli(rounded_div(l, 3)), core::pt_from_milli(rounded_div(l, 6))});
        } else {
            record_dash(canvas, {dash, fit_dash_gap(length, dash, w)});
        }
    } else {
        canvas.set_line_width(pt_max(Pt{}, w));
        emit_paint_settings(canvas, style, w);
    }
    build_rounded_box_path(canvas, x_m, y_m, w_m, h_m, r_m, CornerForm::Fine);
    canvas.stroke();
    canvas.restore_state();
}

}  // namespace quirewell::paint
