// The general side painter with its corner joins, the entry that settles a box's border alphas, and the double
// side along rounded corners.

#include <cstdlib>

#include "core/result.h"
#include "paint/border_paint.h"
#include "paint/border_paint_internal.h"
#include "paint/decoration_line.h"
#include "paint/form_ops.h"
#include "paint/rounded_path.h"

namespace quirewell::paint {

namespace {

using core::Int128;
using core::pt_from_milli;
using core::pt_max;

// Widening to 128 bits keeps products of two coordinate differences exact, so whether two lines
// are parallel can be decided by comparing with zero.
Int128 milli(Pt v) { return v.thousandths(); }

Int128 abs128(Int128 v) { return v < 0 ? -v : v; }

// p + num * d / den on thousandths, rounded half away from zero; long double when the product could overflow.
Pt along(Pt p, Int128 num, Int128 d, Int128 den) {
    // With num under 2^84 and d under 2^41 the product stays under 2^125. Adding half of den,
    // under 2^126, still fits in a signed 128-bit integer.
    const Int128 limit = Int128(1) << 84;
    if (abs128(num) < limit && abs128(d) < (Int128(1) << 41) && abs128(den) > 0) {
        const Int128 prod = num * d;
        // Division truncates, so the rounding is done on magnitudes and the sign is put back
        // after. A product of 7 over 2 becomes (7 + 1) / 2 = 4, and -7 over 2 becomes -4.
        Int128 q = (abs128(prod) + abs128(den) / 2) / abs128(den);
        if ((prod < 0) != (den < 0)) q = -q;
        return pt_from_milli(milli(p) + q);
    }
    const long double value = (long double)(milli(p)) + (long double)(num) * (long double)(d) / (long double)(den);
    return pt_from_milli(Int128(std::llroundl(value)));
}

}  // namespace

// Treats each pair as an infinite line, not a segment, and solves for the fraction num / den along
// p1 to p2. For (0,0)-(2,2) and (0,4)-(4,0), den is -16 and num is -16, so the fraction is 1 and
// the answer is (2,2).
std::optional<Point> intersect_lines(Point p1, Point p2, Point q1, Point q2) {
    const Int128 d1x = milli(p2.x) - milli(p1.x);
    const Int128 d1y = milli(p2.y) - milli(p1.y);
    const Int128 d2x = milli(q2.x) - milli(q1.x);
    const Int128 d2y = milli(q2.y) - milli(q1.y);
    const Int128 den = d1x * d2y - d1y * d2x;
    // A zero determinant means the lines are parallel, or one pair is a single point and defines
    // no line. It also keeps the division in along() away from zero.
    if (den == 0) return std::nullopt;
    const Int128 ex = milli(q1.x) - milli(p1.x);
    const Int128 ey = milli(q1.y) - milli(p1.y);
    const Int128 num = ex * d2y - ey * d2x;
    return Point{along(p1.x, num, d1x, den), along(p1.y, num, d1y, den)};
}

// Gives the inner end of each mitre in the order top-left, top-right, bottom-right, bottom-left,
// the same order record_side_quad indexes. Without radii these are the inner box corners. At a
// rounded corner the mitre is extended to the chord of the inner curve, so neighbouring sides
// still share one join point.
std::array<Point, 4> border_corner_join_points(const Rect& box, const SideWidths& widths,
                                               const std::optional<CornerRadii>& radii) {
    const Pt t = pt_max(Pt{}, widths.top);
    const Pt r = pt_max(Pt{}, widths.right);
    const Pt b = pt_max(Pt{}, widths.bottom);
    const Pt l = pt_max(Pt{}, widths.left);
    const Pt x = box.x;
    const Pt y = box.y;
    const Point outer[4] = {{x, y}, {x + box.width, y}, {x + box.width, y + box.height}, {x, y + box.height}};
    const Point inner[4] = {{x + l, y + t},
                            {x + box.width - r, y + t},
                            {x + box.width - r, y + box.height - b},
                            {x + l, y + box.height - b}};
    std::array<Point, 4> joins{inner[0], inner[1], inner[2], inner[3]};
    if (!radii) return joins;
    const CornerRadii in = shrink_corner_radii(*radii, widths);
    const Pt a[4] = {in.top_left_x, in.top_right_x, in.bottom_right_x, in.bottom_left_x};
    const Pt v[4] = {in.top_left_y, in.top_right_y, in.bottom_right_y, in.bottom_left_y};
    // Directions from the inner corner along the inner edges, away from the corner.
    const int sx[4] = {1, -1, -1, 1};
    const int sy[4] = {1, 1, -1, -1};
    for (std::size_t k = 0; k < 4; ++k) {
        // A curve needs both radii, so a corner flat on either axis keeps its square join.
        if (a[k] <= Pt{} || v[k] <= Pt{}) continue;
        const Point& i = inner[k];
        // e1 and e2 are the two ends of the inner curve. With the box at the origin, widths of 10
        // and inner radii of 10, they are (10,20) and (20,10), and the mitre from (0,0) through
        // (10,10) meets that chord at (15,15).
        const Point e1{i.x, sy[k] > 0 ? i.y + v[k] : i.y - v[k]};
        const Point e2{sx[k] > 0 ? i.x + a[k] : i.x - a[k], i.y};
        // When both adjoining widths are zero the outer and inner corners coincide and give no
        // direction, so no intersection comes back and the join stays at the inner corner.
        if (std::optional<Point> j = intersect_lines(outer[k], i, e1, e2)) joins[k] = *j;
    }
    return joins;
}

// Records the path only; the caller fills it or clips to it. Sides count clockwise from the top,
// so side s runs from corner s to the next one, and the left side, 3, wraps round to corner 0.
void record_side_quad(Canvas& canvas, std::uint8_t side, const Rect& box, const std::array<Point, 4>& joins) {
    const Point corners[4] = {
        {box.x, box.y}, {box.x + box.width, box.y}, {box.x + box.width, box.y + box.height}, {box.x, box.y + box.height}};
    const std::size_t a = side;
    const std::size_t b = (side + 1) % 4;
    canvas.move_to(corners[a].x, corners[a].y);
    canvas.line_to(corners[b].x, corners[b].y);
    canvas.line_to(joins[b].x, joins[b].y);
    canvas.line_to(joins[a].x, joins[a].y);
    canvas.close_path();
}

void paint_borders_general(Canvas& canvas, std::uint8_t side, const Rect& box, const SideWidths& widths,
                           const BorderSide& border, BorderStyle style, HorizontalSides horizontal,
                           const std::optional<CornerRadii>& radii) {
    const Pt sides[4] = {widths.top, widths.right, widths.bottom, widths.left};
    const Pt w = sides[side & 3];
    // Returning before save_state keeps the state stack balanced; each later exit has its own
    // restore_state.
    if (w <= Pt{} || is_no_color(border.color)) return;
    canvas.save_state();
    // Plain bands affect the top and bottom alone. The left and right sides go on to the joined
    // quad below even when this mode is set.
    if (horizontal == HorizontalSides::PlainBands && (side == 0 || side == 2)) {
        if (style == BorderStyle::Solid) {
            paint_border_side_simple(canvas, side, box, w, border.color);
        } else {
            // Only four solid sides or four sides of one 3D style ask for plain bands.
            QW_CHECK(is_3d_style(style));
            paint_border_side_3d(canvas, side, box, w, border.color, style);
        }
        canvas.restore_state();
        return;
    }
    const std::array<Point, 4> joins = border_corner_join_points(box, widths, radii);
    if (style == BorderStyle::Solid) {
        canvas.set_fill_color(border.color);
        record_side_quad(canvas, side, box, joins);
        canvas.fill();
        canvas.restore_state();
        return;
    }
    // The remaining styles draw through the quad as a clip, so their painters may cover more than
    // the side's share of a corner and still meet the neighbours on the mitre. The clip lasts
    // until the final restore.
    record_side_quad(canvas, side, box, joins);
    canvas.clip_path(false);
    if (is_3d_style(style)) {
        paint_border_side_3d(canvas, side, box, w, border.color, style);
    } else if (style == BorderStyle::Dotted || style == BorderStyle::Dashed) {
        if (radii) {
            paint_rounded_dotted_dashed_side(canvas, box, widths, w, border, style, *radii);
        } else {
            paint_border_dotted_dashed(canvas, side, box, w, border.color, style);
        }
    } else if (style == BorderStyle::Double) {
        if (radii) {
            // This painter draws lines round the whole box. The clip set above is what reduces
            // them to the current side.
            paint_rounded_double_side(canvas, box, widths, border, *radii);
        } else {
            paint_border_double(canvas, side, box, w, border.color, DoubleLines::FullLength);
        }
    }
    canvas.restore_state();
}

void paint_box_borders(Canvas& canvas, const Rect& box, const SideWidths& widths, const SideColors& colors,
                       const std::array<float, 4>& alphas, const BorderStyles& styles,
                       const std::optional<CornerRadii>& radii) {
    bool shared = true;
    // Each alpha is compared with the top one, with a small tolerance so that rounding noise does
    // not force the side-by-side route.
    for (std::size_t s = 1; s < 4; ++s) shared = shared && std::fabs(alphas[0] - alphas[s]) <= 1e-6f;
    if (shared) {
        const float a = std::fmin(1.0f, std::fmax(0.0f, alphas[0]));
        if (a <= 0.0f) return;
        // An opaque border cannot blend twice at its corners, so it needs no group and is painted
        // straight onto the canvas.
        if (a >= 1.0f) {
            paint_border_sides(canvas, box, widths, colors, styles, radii);
            return;
        }
        // The sides are laid as pieces that overlap at the corners (full-length bands); under one opacity the
        // corners would blend twice and come out darker. They paint opaque into an isolated group that is
        // drawn at the alpha, so every point of the border is covered once.
        core::CommandList commands = record_form_commands(box.width, box.height, [&](Canvas& group) {
            // The group has its own origin, so the border is recorded at (0,0) and draw_form moves
            // it to the box position.
            paint_border_sides(group, Rect{Pt{}, Pt{}, box.width, box.height}, widths, colors, styles, radii);
        });
        std::string key = form_key("border-alpha", canvas, {box.x, box.y, box.width, box.height});
        canvas.define_isolated_form(key, box.width, box.height, std::move(commands));
        // The opacity is set between save and restore so that it applies to this group and not to
        // what is drawn afterwards.
        canvas.save_state();
        canvas.set_opacity(a, a);
        canvas.draw_form(box.x, box.y, box.width, box.height, std::move(key));
        canvas.restore_state();
        return;
    }
    // With differing alphas each side carries its own opacity, in the order top, bottom, left,
    // right. Joined sides are required here, because full-length bands would overlap and blend in
    // the corners.
    for (std::uint8_t s : {0, 2, 3, 1}) {
        const float alpha = alphas[s];
        if (alpha <= 0.0f) continue;
        canvas.save_state();
        if (alpha < 1.0f) canvas.push(core::cmd::SetOpacity{alpha, alpha});
        paint_borders_general(canvas, s, box, widths, BorderSide{colors[s], alpha, s, styles[s]}, styles[s],
                              HorizontalSides::Joined, radii);
        canvas.restore_state();
    }
}

// On false nothing has been added to the path, so the caller must not clip or fill. On true the
// path is left open for the caller to use. A box 10 wide with side insets of 6 and 6 has an inner
// width of -2 and gives false.
bool append_inset_rounded_box_path(Canvas& canvas, const Rect& box, const SideWidths& insets, const CornerRadii& radii) {
    const Rect inner{box.x + insets.left, box.y + insets.top, (box.width - insets.left) - insets.right,
                     (box.height - insets.top) - insets.bottom};
    if (inner.width <= Pt{} || inner.height <= Pt{}) return false;
    build_rounded_box_path(canvas, inner.x, inner.y, inner.width, inner.height, shrink_corner_radii(radii, insets),
                           CornerForm::Fine);
    return true;
}

void paint_rounded_double_side(Canvas& canvas, const Rect& box, const SideWidths& widths, const BorderSide& border,
                               const CornerRadii& radii) {
    const SideWidths one = double_line_insets(widths, 1.0f);
    const SideWidths two = double_line_insets(widths, 2.0f);
    canvas.set_fill_color(border.color);
    // Repeats the size test of append_inset_rounded_box_path, which is why the result of that call
    // can be ignored once this has passed.
    auto fits = [&box](const SideWidths& i) {
        return (box.width - i.left) - i.right > Pt{} && (box.height - i.top) - i.bottom > Pt{};
    };
    // The outer line: between the box and the box inset by a third. Its box path is recorded only when the inset
    // path follows, so no path is left unpainted before the restore.
    canvas.save_state();
    if (fits(one)) {
        record_quad_path(canvas, box.x, box.y, box.width, box.height);
        append_inset_rounded_box_path(canvas, box, one, radii);
        canvas.clip_path(true);
        canvas.fill_rect(box.x, box.y, box.width, box.height);
    }
    canvas.restore_state();
    // Clips can only shrink within one saved state, and the second line lies inside the area the
    // first clip left out. It therefore starts from a restored state.
    canvas.save_state();
    if (append_inset_rounded_box_path(canvas, box, two, radii)) {
        canvas.clip_path(false);
        canvas.fill_rect(box.x, box.y, box.width, box.height);
    }
    canvas.restore_state();
}

}  // namespace quirewell::paint
