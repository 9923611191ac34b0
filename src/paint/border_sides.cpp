// The straight side painters (plain band, double lines, 3D tones, dotted and dashed centre lines) and the
// dispatcher that sends the four sides of a box to them.

#include <algorithm>
#include <cmath>
#include <limits>

#include "paint/border_paint.h"
#include "paint/border_paint_internal.h"

namespace quirewell::paint {

namespace {

using core::pt_from_f32;
using core::pt_from_milli;
using core::pt_max;
using core::pt_to_f32;

// The band of thickness t along a side's outer edge, reaching `from` inward: the rectangle of a side's strip.
Rect strip(std::uint8_t side, const Rect& box, Pt from, Pt t) {
    // The right and bottom sides measure inward from the far edge and so subtract the thickness as
    // well: on a box 100 wide, from = 3 and t = 2 give the right side a strip from 95 to 97.
    switch (side) {
        case 0: return {box.x, box.y + from, box.width, t};
        case 1: return {box.x + box.width - from - t, box.y, t, box.height};
        case 2: return {box.x, box.y + box.height - from - t, box.width, t};
        default: return {box.x + from, box.y, t, box.height};
    }
}

void fill(Canvas& canvas, const Rect& r) { canvas.fill_rect(r.x, r.y, r.width, r.height); }

// Saturating float-to-count conversion of a non-negative whole number held in single precision.
std::int64_t count_of(float v) {
    // The negated test also catches infinity and NaN, whose conversion to an integer would be
    // undefined.
    if (!(v < 2147483648.0f)) return 2147483647;
    return std::int64_t(v);
}

// The dotted pattern of a straight side of length L: [0, period] with the dot count whose gap is nearest to w.
std::vector<Pt> dotted_pattern(Pt length, Pt w, Pt pitch) {
    // A side of at most two widths gets one dot: the drawn line is a width shorter than the side
    // and ends before the next one is due.
    if (pitch >= length) return {Pt{}, pitch};
    const std::int64_t lm = length.thousandths();
    const std::int64_t wm = w.thousandths();
    const std::int64_t pm = std::max<std::int64_t>(1, pitch.thousandths());
    // n dots have only n - 1 gaps between them, hence the added width. Length 100 with w = 4 gives
    // 104 / 8 = 13 dots, and 12 gaps of exactly 4 fill the rest.
    const std::int64_t n = std::clamp<std::int64_t>((lm + wm) / pm, 1, 2147483646);
    std::int64_t gap;
    if (n == 1) {
        // With one dot there is no gap to divide by, so two dots are placed, one at each end:
        // length 10 with w = 4 leaves a gap of 2.
        gap = lm - 2 * wm;
    } else {
        const std::int64_t ga = rounded_div(lm - n * wm, n - 1);
        const std::int64_t gb = rounded_div(lm - (n + 1) * wm, n);
        // Compares n dots with n + 1 and prefers the larger number on a tie. In the example 14
        // dots would have gaps of 3.385, further from 4, so 13 stay.
        gap = std::llabs(gb - wm) <= std::llabs(ga - wm) ? gb : ga;
    }
    // A period of 8 thousandths less than gap plus dot keeps the last dot inside the line's end.
    return {Pt{}, pt_from_milli(gap + wm - 8)};
}

std::vector<Pt> dashed_pattern(Pt length, Pt w, Pt dash, Pt period) {
    const float l = pt_to_f32(length);
    // na is how many dashes fit with no gaps at all, nb how many periods come nearest to the
    // length. Taking the smaller keeps the dashes from outgrowing the side.
    const std::int64_t na =
        dash <= Pt{} ? 1 : count_of(std::fmax(float(std::floor(double(l / pt_to_f32(dash)))), 1.0f));
    const std::int64_t nb = period <= Pt{} ? 1 : count_of(std::fmax(std::round(l / pt_to_f32(period)), 1.0f));
    std::int64_t n = std::min(na, nb);
    // A single dash covers the whole side, which therefore looks solid.
    if (n == 1) return {length, w};
    const std::int64_t lm = length.thousandths();
    const std::int64_t dm = dash.thousandths();
    // The line starts and ends with a dash, so n dashes share n - 1 gaps. Length 100 with w = 4
    // has 8 dashes of 8 and gaps of 5.143.
    std::int64_t gap = rounded_div(lm - n * dm, n - 1);
    // Gaps as long as a dash look too open, so one more dash goes in; nb < na guarantees that it
    // fits. Length 29 with w = 4 starts with 2 dashes and a gap of 13, and ends with 3 dashes and
    // gaps of 2.5.
    if (nb < na && gap >= dm) {
        ++n;
        gap = rounded_div(lm - n * dm, n - 1);
    }
    return {dash, pt_from_milli(std::max<std::int64_t>(0, gap))};
}

bool equal_colors(const SideColors& c) { return c[0] == c[1] && c[0] == c[2] && c[0] == c[3]; }

// The paint order of mixed styles on a rounded box: lower classes are painted first and end up
// underneath.
int style_class(BorderStyle s) {
    if (s == BorderStyle::Solid) return 3;
    return is_3d_style(s) ? 2 : 1;
}

}  // namespace

void paint_border_side_simple(Canvas& canvas, std::uint8_t side, const Rect& box, Pt width, const Color& color) {
    canvas.set_fill_color(color);
    fill(canvas, strip(side, box, Pt{}, width));
}

void paint_border_double(Canvas& canvas, std::uint8_t side, const Rect& box, Pt width, const Color& color,
                         DoubleLines lines) {
    Pt t = third_of(width);
    // From one CSS pixel on, each line is a whole number of pixels.
    if (t >= pt_from_milli(750)) t = pt_from_milli(t.thousandths() - t.thousandths() % 750);
    if (t <= Pt{}) return;
    const Pt inset = width - t;
    // The inner line gives up one inset at each end, so its ends meet those of the neighbouring
    // sides' inner lines.
    const Pt d = twice_of(inset);
    canvas.set_fill_color(color);
    fill(canvas, strip(side, box, Pt{}, t));
    if (lines == DoubleLines::FullLength) {
        fill(canvas, strip(side, box, inset, t));
        return;
    }
    const Pt x = box.x;
    const Pt y = box.y;
    const Pt w = box.width;
    const Pt h = box.height;
    switch (side) {
        // In a box too small for both insets the length is held at 0 instead of turning negative.
        case 0: canvas.fill_rect(x + inset, y + inset, pt_max(Pt{}, w - d), t); break;
        case 1: canvas.fill_rect(x + w - inset - t, y + inset, t, pt_max(Pt{}, h - d)); break;
        case 2: canvas.fill_rect(x + inset, y + h - inset - t, pt_max(Pt{}, w - d), t); break;
        default: canvas.fill_rect(x + inset, y + inset, t, pt_max(Pt{}, h - d)); break;
    }
}

void paint_border_side_3d(Canvas& canvas, std::uint8_t side, const Rect& box, Pt width, const Color& color,
                          BorderStyle style) {
    if (!is_3d_style(style)) return;
    const bool first_side = side == 0 || side == 3;
    if (style == BorderStyle::Inset || style == BorderStyle::Outset) {
        const BorderShades shades = shade_border_color(style, color);
        paint_border_side_simple(canvas, side, box, width, first_side ? shades.first : shades.second);
        return;
    }
    const Pt half = half_of(width);
    // Subtracting instead of halving again makes the two bands fill the width exactly.
    const Pt rest = width - half;
    if (half <= Pt{} || rest <= Pt{}) return;
    const BorderShades shades = shade_border_color(style, color);
    // The inner band takes the opposite tone, so a Groove's top side is dark outside and light
    // inside, and its bottom side light outside and dark inside.
    const Color& outer = first_side ? shades.first : shades.second;
    const Color& inner = first_side ? shades.second : shades.first;
    canvas.set_fill_color(outer);
    fill(canvas, strip(side, box, Pt{}, half));
    canvas.set_fill_color(inner);
    fill(canvas, strip(side, box, half, rest));
}

void paint_border_dotted_dashed(Canvas& canvas, std::uint8_t side, const Rect& box, Pt w, const Color& color,
                                BorderStyle style) {
    // A side without width or colour has no border to draw: no hairline, no "-1 -1 -1" colour.
    if (w <= Pt{} || is_no_color(color)) return;
    const float f = pt_to_f32(w);
    const Pt h = pt_from_f32(f * 0.5f);
    const Pt x = box.x;
    const Pt y = box.y;
    const Pt W = box.width;
    const Pt H = box.height;
    const bool horizontal = side == 0 || side == 2;
    const Pt length = horizontal ? W : H;
    canvas.save_state();
    canvas.set_stroke_color(color);
    canvas.set_line_width(w);
    if (style == BorderStyle::Dotted) {
        canvas.set_line_cap(1);
        record_dash(canvas, dotted_pattern(length, w, pt_from_f32(f + f)));
    } else if (style == BorderStyle::Dashed) {
        canvas.set_line_cap(0);
        record_dash(canvas, dashed_pattern(length, w, pt_from_f32(f * 2.0f), pt_from_f32(f * 3.0f)));
    } else {
        emit_paint_settings(canvas, style, w);
    }
    // Dotted lines start and end half a width in, so the first dots of neighbouring sides coincide.
    const Pt in = style == BorderStyle::Dotted ? h : Pt{};
    Point start;
    Point end;
    // Lines run left to right or top to bottom along the middle of the band, and the pattern
    // starts at the first point. On a box of 100 by 100 with w = 4 the right side is drawn at x =
    // 98, for Dotted from y = 2 to 98, which is the length dotted_pattern reckons with.
    switch (side) {
        case 0: start = {x + in, y + h}; end = {x + W - in, y + h}; break;
        case 1: start = {x + W - h, y + in}; end = {x + W - h, y + H - in}; break;
        case 2: start = {x + in, y + H - h}; end = {x + W - in, y + H - h}; break;
        default: start = {x + h, y + in}; end = {x + h, y + H - in}; break;
    }
    canvas.move_to(start.x, start.y);
    canvas.line_to(end.x, end.y);
    canvas.stroke();
    canvas.restore_state();
}

void paint_border_sides(Canvas& canvas, const Rect& box, const SideWidths& widths, const SideColors& colors,
                        const BorderStyles& styles, const std::optional<CornerRadii>& radii) {
    const std::array<Pt, 4> w{widths.top, widths.right, widths.bottom, widths.left};
    const bool same_width = w[0] == w[1] && w[0] == w[2] && w[0] == w[3];
    const bool same_color = equal_colors(colors);
    const bool same_style = styles[0] == styles[1] && styles[0] == styles[2] && styles[0] == styles[3];
    const std::uint8_t order[4] = {0, 2, 3, 1};
    // Widths may differ here: the bands overlap only in the corners, where one colour hides it.
    // These fast paths do not read radii, so any rounding has to come from the caller's clip.
    if (same_color && same_style && styles[0] == BorderStyle::Solid && !is_no_color(colors[0])) {
        for (std::uint8_t s : order) {
            if (w[s] > Pt{}) paint_border_side_simple(canvas, s, box, w[s], colors[0]);
        }
        return;
    }
    bool uniform_sides = false;
    if (same_color && same_width) {
        if (same_style && styles[0] == BorderStyle::Double && w[0] > Pt{} && !is_no_color(colors[0])) {
            for (std::uint8_t s : order) paint_border_double(canvas, s, box, w[0], colors[0], DoubleLines::Uniform);
            return;
        }
        if (same_style && (styles[0] == BorderStyle::Dotted || styles[0] == BorderStyle::Dashed)) {
            // No width or colour test is needed here, because the painter returns at once for a
            // side that has neither.
            for (std::uint8_t s : order) paint_border_dotted_dashed(canvas, s, box, w[0], colors[0], styles[0]);
            return;
        }
        // Reached with four equal widths and colours but mixed or 3D styles, or with sides that
        // paint nothing.
        uniform_sides = true;
    }
    bool all_positive = true;
    bool any_no_color = false;
    for (std::size_t s = 0; s < 4; ++s) {
        all_positive = all_positive && w[s] > Pt{};
        any_no_color = any_no_color || is_no_color(colors[s]);
    }
    // Solid sides get this far only when their colours differ or are the no-colour.
    const bool all_solid = same_style && styles[0] == BorderStyle::Solid;
    const bool one_3d = uniform_sides && same_style && is_3d_style(styles[0]);
    // Plain bands run through the corner squares and rely on the left and right sides to cover
    // their share. If one of those painted nothing, the top or bottom colour would show in its
    // part of the corner, so all four sides must paint.
    const HorizontalSides horizontal = all_positive && !any_no_color && !radii && (all_solid || one_3d)
                                           ? HorizontalSides::PlainBands
                                           : HorizontalSides::Joined;
    // Top and bottom come first, which the plain bands need in order to lie under the left and
    // right sides.
    std::array<std::uint8_t, 4> list{0, 2, 3, 1};
    if (radii) {
        // Dotted, dashed and double first, then the 3D styles, solid last; within a class top, bottom, right, left.
        const int rank[4] = {0, 2, 1, 3};
        // Ranks differ for every side, so no two compare equal and the unstable sort still has one
        // possible result. With a Solid top and left, a Dotted right and a Groove bottom, the
        // order is right, bottom, top, left.
        std::sort(list.begin(), list.end(), [&](std::uint8_t a, std::uint8_t b) {
            const int ca = style_class(styles[a]);
            const int cb = style_class(styles[b]);
            return ca != cb ? ca < cb : rank[a] < rank[b];
        });
    }
    for (std::uint8_t s : list) {
        const BorderSide border{colors[s], 1.0f, s, styles[s]};
        paint_borders_general(canvas, s, box, widths, border, styles[s], horizontal, radii);
    }
}

}  // namespace quirewell::paint
