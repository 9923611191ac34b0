/*
 * Turns boxes with elliptical corners into canvas path commands and then fills, strokes or clips
 * with them. Radii are first clamped to zero and shrunk by one shared factor, and only then is the
 * outline recorded as lines and cubic curves, edge by edge. Every step continues from the canvas's
 * current point, so the order of the commands is part of the result: each edge must end exactly
 * where the next corner begins. No state is kept here between calls; the path under construction
 * lives in the canvas until a paint or clip call uses it.
 */
#include "paint/rounded_path.h"

#include <cmath>

namespace quirewell::paint {

namespace {

using core::pt_max;
using core::pt_min;
using core::pt_mul_f32;
using core::pt_to_f32;

// The single-precision value nearest to 4(sqrt(2) - 1)/3: the control distance of a quarter circle drawn with one
// cubic curve.
constexpr float kKappa = 0.5522847771644592f;

// Quadrant 0 of the unit circle, from (0, -1) to (1, 0), as four cubic pieces of 22.5 degrees: first control,
// second control and end point of each piece (controls at two thirds of tan 11.25 degrees along the tangents).
constexpr float kQuarterArc[4][3][2] = {
    {{0.13260825f, -1.0f}, {0.260169387f, -0.974626482f}, {0.382683426f, -0.923879504f}},
    {{0.505197525f, -0.873132527f}, {0.61333859f, -0.800874949f}, {0.707106769f, -0.707106769f}},
    {{0.800874949f, -0.61333859f}, {0.873132527f, -0.505197525f}, {0.923879504f, -0.382683426f}},
    {{0.974626482f, -0.260169387f}, {1.0f, -0.13260825f}, {1.0f, 0.0f}},
};

void rect_path(Canvas& canvas, Pt x, Pt y, Pt width, Pt height) {
    canvas.move_to(x, y);
    canvas.line_to(x + width, y);
    canvas.line_to(x + width, y + height);
    canvas.line_to(x, y + height);
    canvas.close_path();
}

// The common factor that makes the radii along every side fit its length: the smallest length / sum of the
// overfull sides, in single precision, and 1 when none is overfull.
float overlap_factor(const CornerRadii& r, Pt width, Pt height) {
    // On a side of 100 with radii 80 and 120 the sum is 200, so the factor is 0.5 and they become
    // 40 and 60. Radii that exactly fill a side leave the factor at 1.
    float f = 1.0f;
    auto side = [&f](Pt length, Pt a, Pt b) {
        const Pt sum = a + b;
        if (length < sum) f = std::fmin(f, pt_to_f32(length) / pt_to_f32(sum));
    };
    side(width, r.top_left_x, r.top_right_x);
    side(height, r.top_right_y, r.bottom_right_y);
    side(width, r.bottom_right_x, r.bottom_left_x);
    side(height, r.bottom_left_y, r.top_left_y);
    return f;
}

}  // namespace

// Each turn is done by swapping and negating the unit coordinates, which is exact. The start (0,
// -1) becomes (1, 0) in quadrant 1, which is where quadrant 0 ends. Only the low two bits of the
// quadrant count, so 4 means 0 again.
core::Point quarter_arc_point(std::uint8_t quadrant, Pt cx, Pt cy, Pt rx, Pt ry, float u, float v) {
    float X = u;
    float Y = v;
    switch (quadrant & 3) {
        case 1: X = -v; Y = u; break;
        case 2: X = -u; Y = -v; break;
        case 3: X = v; Y = -u; break;
        default: break;
    }
    // The radii are applied after the turn, so rx is the horizontal radius in all quadrants and
    // callers never swap the two.
    return {cx + pt_mul_f32(rx, X), cy + pt_mul_f32(ry, Y)};
}

// The current point must already be the start of the quadrant, because no move or line is recorded
// here; each piece then starts at the end point of the one before.
void append_quarter_arc(Canvas& canvas, Pt cx, Pt cy, Pt rx, Pt ry, std::uint8_t quadrant) {
    for (const auto& piece : kQuarterArc) {
        const core::Point c1 = quarter_arc_point(quadrant, cx, cy, rx, ry, piece[0][0], piece[0][1]);
        const core::Point c2 = quarter_arc_point(quadrant, cx, cy, rx, ry, piece[1][0], piece[1][1]);
        const core::Point e = quarter_arc_point(quadrant, cx, cy, rx, ry, piece[2][0], piece[2][1]);
        canvas.curve_to(c1.x, c1.y, c2.x, c2.y, e.x, e.y);
    }
}

void build_rounded_box_path(Canvas& canvas, Pt x, Pt y, Pt width, Pt height, const CornerRadii& radii,
                            CornerForm form) {
    // Clamping has to come before the factor: on a width of 100, radii of -20 and 120 would sum to
    // 100 and seem to fit, though the second alone is too long.
    CornerRadii r{pt_max(Pt{}, radii.top_left_x),    pt_max(Pt{}, radii.top_left_y),
                  pt_max(Pt{}, radii.top_right_x),   pt_max(Pt{}, radii.top_right_y),
                  pt_max(Pt{}, radii.bottom_right_x), pt_max(Pt{}, radii.bottom_right_y),
                  pt_max(Pt{}, radii.bottom_left_x), pt_max(Pt{}, radii.bottom_left_y)};
    const float f = overlap_factor(r, width, height);
    // All eight radii shrink together, even those on sides that fit, so each corner keeps the
    // proportions of its ellipse.
    for (Pt* v : {&r.top_left_x, &r.top_left_y, &r.top_right_x, &r.top_right_y, &r.bottom_right_x,
                  &r.bottom_right_y, &r.bottom_left_x, &r.bottom_left_y}) {
        *v = pt_mul_f32(*v, f);
    }
    // Tested after scaling, since scaling can remove the radii: a box of width 0 with positive top
    // radii gets the factor 0 and ends up as a plain rectangle.
    if (!has_positive_radius(r)) {
        rect_path(canvas, x, y, width, height);
        return;
    }
    const Pt right = x + width;
    const Pt bottom = y + height;
    auto k = [](Pt v) { return pt_mul_f32(v, kKappa); };
    // A corner is curved only when both its radii are positive; otherwise a line runs to the
    // corner point itself.
    auto rounded = [](Pt a, Pt b) { return a > Pt{} && b > Pt{}; };
    const bool fine = form == CornerForm::Fine;

    canvas.move_to(x + r.top_left_x, y);
    canvas.line_to(right - r.top_right_x, y);
    if (!rounded(r.top_right_x, r.top_right_y)) {
        canvas.line_to(right, y);
    } else if (fine) {
        append_quarter_arc(canvas, right - r.top_right_x, y + r.top_right_y, r.top_right_x, r.top_right_y, 0);
    } else {
        // With the box at (0, 0), a width of 100 and radii of 10, the curve goes from (90, 0)
        // through the controls (95.523, 0) and (100, 4.477) to (100, 10). Each control lies on the
        // edge it belongs to, so the curve leaves and joins the edges without a kink.
        const Pt sx = right - r.top_right_x;
        const Pt ey = y + r.top_right_y;
        canvas.curve_to(sx + k(r.top_right_x), y, right, ey - k(r.top_right_y), right, ey);
    }
    canvas.line_to(right, bottom - r.bottom_right_y);
    if (!rounded(r.bottom_right_x, r.bottom_right_y)) {
        canvas.line_to(right, bottom);
    } else if (fine) {
        // The centre is the corner moved inwards by both radii, so the arc starts at the point the
        // line above has just reached.
        append_quarter_arc(canvas, right - r.bottom_right_x, bottom - r.bottom_right_y, r.bottom_right_x,
                           r.bottom_right_y, 1);
    } else {
        const Pt sy = bottom - r.bottom_right_y;
        const Pt ex = right - r.bottom_right_x;
        canvas.curve_to(right, sy + k(r.bottom_right_y), ex + k(r.bottom_right_x), bottom, ex, bottom);
    }
    canvas.line_to(x + r.bottom_left_x, bottom);
    if (!rounded(r.bottom_left_x, r.bottom_left_y)) {
        canvas.line_to(x, bottom);
    } else if (fine) {
        append_quarter_arc(canvas, x + r.bottom_left_x, bottom - r.bottom_left_y, r.bottom_left_x, r.bottom_left_y,
                           2);
    } else {
        const Pt sx = x + r.bottom_left_x;
        const Pt ey = bottom - r.bottom_left_y;
        canvas.curve_to(sx - k(r.bottom_left_x), bottom, x, ey + k(r.bottom_left_y), x, ey);
    }
    canvas.line_to(x, y + r.top_left_y);
    if (!rounded(r.top_left_x, r.top_left_y)) {
        canvas.line_to(x, y);
    } else if (fine) {
        // Quadrant 3 ends at the point of the opening move, so closing adds no visible edge. After
        // a square corner with a horizontal radius, closing draws the rest of the top edge.
        append_quarter_arc(canvas, x + r.top_left_x, y + r.top_left_y, r.top_left_x, r.top_left_y, 3);
    } else {
        const Pt sy = y + r.top_left_y;
        const Pt ex = x + r.top_left_x;
        canvas.curve_to(x, sy - k(r.top_left_y), ex - k(r.top_left_x), y, ex, y);
    }
    canvas.close_path();
}

void fill_rounded_box(Canvas& canvas, Pt x, Pt y, Pt width, Pt height, const CornerRadii& radii) {
    build_rounded_box_path(canvas, x, y, width, height, radii, CornerForm::Plain);
    canvas.fill();
}

void clip_to_rounded_box(Canvas& canvas, Pt x, Pt y, Pt width, Pt height, const CornerRadii& radii) {
    if (!has_positive_radius(radii)) {
        canvas.clip_rect(x, y, width, height);
        return;
    }
    build_rounded_box_path(canvas, x, y, width, height, radii, CornerForm::Plain);
    canvas.clip_path(false);
}

void rounded_rect_path(Canvas& canvas, Pt x, Pt y, Pt w, Pt h, Pt r) {
    if (r <= Pt{}) {
        rect_path(canvas, x, y, w, h);
        return;
    }
    const Pt hw = pt_mul_f32(w, 0.5f);
    const Pt hh = pt_mul_f32(h, 0.5f);
    // A 40 x 20 rectangle with r = 15 gets 10, so the arcs on the short sides meet in the middle.
    // The zero-length lines between them are still recorded, which keeps the number of commands
    // constant.
    const Pt rr = pt_min(pt_min(hw, hh), r);
    const Pt k = pt_mul_f32(rr, kKappa);
    canvas.move_to(x + rr, y);
    canvas.line_to(x + w - rr, y);
    canvas.curve_to(x + w - rr + k, y, x + w, y + rr - k, x + w, y + rr);
    canvas.line_to(x + w, y + h - rr);
    canvas.curve_to(x + w, y + h - rr + k, x + w - rr + k, y + h, x + w - rr, y + h);
    canvas.line_to(x + rr, y + h);
    canvas.curve_to(x + rr - k, y + h, x, y + h - rr + k, x, y + h - rr);
    canvas.line_to(x, y + rr);
    canvas.curve_to(x, y + rr - k, x + rr - k, y, x + rr, y);
    canvas.close_path();
}

void stroke_rounded_rect(Canvas& canvas, Pt x, Pt y, Pt width, Pt height, Pt radius) {
    rounded_rect_path(canvas, x, y, width, height, radius);
    canvas.stroke();
}

void stroke_box_outline(Canvas& canvas, Pt x, Pt y, Pt width, Pt height, const CornerRadii& radii) {
    if (!has_positive_radius(radii)) {
        // A zero radius sends rounded_rect_path down its plain rectangle branch.
        stroke_rounded_rect(canvas, x, y, width, height, Pt{});
        return;
    }
    build_rounded_box_path(canvas, x, y, width, height, radii, CornerForm::Plain);
    canvas.stroke();
}

}  // namespace quirewell::paint
