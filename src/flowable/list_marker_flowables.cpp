/*
 * Turns sizes into marker artwork with integer arithmetic: lengths are taken as whole thousandths
 * of a point, scaled through div_round in 128 bits and turned back into Pt by milli.
 * list_bullet_metrics derives a bullet's lengths from a font size, while ListBulletFlowable::draw
 * reads its stored fields and never sees a font size. CjkDecimalMarkerFlowable::draw instead
 * scales a table of bars from its font size as it draws. Both draws nest their steps alike: open
 * the tag, save the state, set colours, draw, restore the state, close the tag.
 */
#include "flowable/list_marker_flowables.h"

#include <array>

#include "flowable/kind_glue.h"

namespace quirewell::flowable {

static_assert(kind_matches_table<ListBulletFlowable>());
static_assert(kind_matches_table<CjkDecimalMarkerFlowable>());

namespace {

using core::Int128;

// p / d on whole thousandths, halves away from zero (d > 0).
std::int64_t div_round(Int128 p, Int128 d) {
    // Adding d before dividing by 2d rounds the magnitude half up, and the sign goes back on
    // afterwards, so both signs round alike: 5 / 2 gives (10 + 2) / 4 = 3, and -5 / 2 gives -3.
    const Int128 q = (p < 0 ? -p : p) * 2 + d;
    const Int128 r = q / (2 * d);
    const Int128 v = p < 0 ? -r : r;
    // Out-of-range quotients saturate here, because the narrowing below would otherwise change
    // their value.
    if (v > Int128(INT64_MAX)) return INT64_MAX;
    if (v < Int128(INT64_MIN)) return INT64_MIN;
    return std::int64_t(v);
}

Pt milli(Int128 m) { return core::pt_from_milli(m); }

std::int64_t fraction_of(std::int64_t m, CjkFraction f) { return div_round(Int128(m) * f.numerator, f.denominator); }

// Tests the same role as close_tag, so the begin and end of the tag stay paired as long as role is
// unchanged between them.
void open_tag(Canvas& canvas, const std::optional<core::SharedText>& role) {
    if (role) canvas.begin_tag(role->view(), std::nullopt, std::nullopt, std::nullopt, std::nullopt, false);
}

void close_tag(Canvas& canvas, const std::optional<core::SharedText>& role) {
    if (role) canvas.end_tag();
}

constexpr std::array<CjkBar, 6> kCjkBars = {{
    {{1, 25}, {34, 55}, {101, 110}, {2, 25}},   // one
    {{7, 50}, {4, 11}, {5, 7}, {2, 25}},        // two, upper
    {{3, 55}, {19, 20}, {8, 9}, {2, 25}},       // two, lower
    {{31, 275}, {63, 200}, {25, 33}, {1, 14}},  // three, upper
    {{2, 11}, {7, 11}, {20, 33}, {2, 25}},      // three, middle
    {{3, 55}, {109, 110}, {48, 55}, {1, 14}},   // three, lower
}};

}  // namespace

void draw_bullet_shape(Canvas& canvas, Pt cx, Pt cy, Pt rx, Pt ry) {
    // The control distance 0.5522848 r in integers, so every platform records the same thousandths.
    const Pt kx = milli(div_round(Int128(rx.thousandths()) * 5522848, 10000000));
    const Pt ky = milli(div_round(Int128(ry.thousandths()) * 5522848, 10000000));
    // With y growing down, the arcs run from the rightmost point to the bottom, left, top and
    // back. A radius of 1 pt gives a control distance of 552 thousandths.
    canvas.move_to(cx + rx, cy);
    canvas.curve_to(cx + rx, cy + ky, cx + kx, cy + ry, cx, cy + ry);
    canvas.curve_to(cx - kx, cy + ry, cx - rx, cy + ky, cx - rx, cy);
    canvas.curve_to(cx - rx, cy - ky, cx - kx, cy - ry, cx, cy - ry);
    canvas.curve_to(cx + kx, cy - ry, cx + rx, cy - ky, cx + rx, cy);
    canvas.close_path();
}

ListBulletMetrics list_bullet_metrics(Pt font_size, BulletShape shape) {
    const std::int64_t m = font_size.thousandths();
    const std::int64_t w0 = shape == BulletShape::Circle ? div_round(Int128(m) * 4, 11) : div_round(Int128(m) * 7, 22);
    const std::int64_t s = div_round(m, 22);
    ListBulletMetrics out;
    out.width = milli(std::max<std::int64_t>(w0, 500));
    out.stroke_width = milli(std::max<std::int64_t>(s, 250));
    out.center_offset = milli(s);
    // Uses the raw w0, not the clamped width. At 11 pt a disc has w0 = 3500, so the extra is 8250
    // - 1750 = 6500. At 1 pt w0 is 318 and the width is raised to 500, yet the extra is still 750
    // - 159 = 591.
    out.marker_extra = milli(std::max<Int128>(0, Int128(div_round(Int128(m) * 3, 4)) - div_round(w0, 2)));
    return out;
}

void ListBulletFlowable::draw(Canvas& canvas, Pt x, Pt y, Pt, Pt) const {
    // Returns before the tag opens, so a hidden marker leaves no empty marked content.
    if (!visible) return;
    open_tag(canvas, role);
    canvas.save_state();
    canvas.set_fill_color(color);
    canvas.set_stroke_color(color);
    const Pt half_width = milli(div_round(width.thousandths(), 2));
    const Pt cx = x + half_width;
    const Pt cy = y + milli(div_round(height.thousandths(), 2)) + center_offset;
    switch (shape) {
        case BulletShape::Disc:
            draw_bullet_shape(canvas, cx, cy, half_width, half_width);
            canvas.fill();
            break;
        case BulletShape::Circle: {
            canvas.set_line_width(stroke_width);
            // The stroke's outer edge lies on the box's circle of diameter `width`.
            const std::int64_t inner = (width - stroke_width).thousandths();
            // The radius is that of the stroke's centre line: width 4000 and stroke 500 give 1750,
            // and half the stroke brings the outer edge to 2000. A stroke as wide as the box
            // collapses the ring to its centre instead of giving a negative radius.
            const Pt r = inner <= 0 ? Pt{} : milli(div_round(inner, 2));
            draw_bullet_shape(canvas, cx, cy, r, r);
            canvas.stroke();
            break;
        }
        case BulletShape::Square:
            canvas.fill_rect(x, cy - half_width, width, width);
            break;
    }
    canvas.restore_state();
    close_tag(canvas, role);
}

// The offsets and counts follow the row order of kCjkBars, so reordering or inserting rows means
// changing them too. The spans point into static storage and stay valid.
std::span<const CjkBar> cjk_digit_bars(std::uint32_t value) {
    switch (value) {
        case 1: return std::span<const CjkBar>(kCjkBars).subspan(0, 1);
        case 2: return std::span<const CjkBar>(kCjkBars).subspan(1, 2);
        case 3: return std::span<const CjkBar>(kCjkBars).subspan(3, 3);
        default: return {};
    }
}

void CjkDecimalMarkerFlowable::draw(Canvas& canvas, Pt x, Pt y, Pt, Pt) const {
    const std::span<const CjkBar> bars = cjk_digit_bars(value);
    if (!visible || bars.empty()) return;
    open_tag(canvas, role);
    canvas.save_state();
    canvas.set_fill_color(color);
    const std::int64_t m = font_size.thousandths();
    const std::int64_t left = x.thousandths();
    const std::int64_t top = y.thousandths();
    for (const CjkBar& bar : bars) {
        // No bar is thinner than half a point, so small sizes still print.
        const std::int64_t thickness = std::max<std::int64_t>(fraction_of(m, bar.height), 500);
        // Positions are summed in 128 bits before conversion. A bar raised to the minimum
        // thickness keeps its top edge and grows downward: at 6 pt, 2/25 gives 480, drawn as 500.
        canvas.fill_rect(milli(Int128(left) + fraction_of(m, bar.x)), milli(Int128(top) + fraction_of(m, bar.y)),
                         milli(fraction_of(m, bar.width)), milli(thickness));
    }
    canvas.set_stroke_color(color);
    canvas.set_line_width(milli(std::max<std::int64_t>(0, fraction_of(m, {1, 11}))));
    canvas.set_line_cap(1);
    // The comma starts one em plus 1/11 from the left, in the right half of the box. At 11 pt with
    // left and top at 0 it runs from (12000, 9833) to (13833, 11833).
    const Int128 sx = Int128(left) + m + fraction_of(m, {1, 11});
    const Int128 sy = Int128(top) + fraction_of(m, {59, 66});
    canvas.move_to(milli(sx), milli(sy));
    canvas.line_to(milli(sx + fraction_of(m, {1, 6})), milli(sy + fraction_of(m, {2, 11})));
    canvas.stroke();
    canvas.restore_state();
    close_tag(canvas, role);
}

}  // namespace quirewell::flowable
