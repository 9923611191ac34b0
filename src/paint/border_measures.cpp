// The small measures the border and outline painters share: the two tones of the 3D styles, corner lengths, dash
// fitting, double-line insets and the cap and dash of a stroked border line.

#include "paint/border_paint.h"
#include "core/unit_interval.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "paint/border_paint_internal.h"

namespace quirewell::paint {

namespace {

// floor(v * 255.99998) clamped to a byte, as a colour component.
float quantise(float v) {
    // The factor just under 256 gives each byte an equal share of the range while 1.0 still floors
    // to 255, not 256; 0.5 gives 127. A NaN falls out of fmax as 0.
    const float scaled = std::floor(v * 255.99998f);
    return std::fmin(std::fmax(scaled, 0.0f), 255.0f) / 255.0f;
}


// One factor scales all three components, so their proportions hold apart from the byte steps. k
// may exceed 1; quantise then caps the component at 1.
Color scaled_tone(const Color& c, float k) {
    return {quantise(core::clamp01(c.r) * k), quantise(core::clamp01(c.g) * k), quantise(core::clamp01(c.b) * k)};
}

float linear(float c) {
    if (c <= 0.03928f) return c / 12.92f;
    return float(std::pow(double((c + 0.055f) / 1.055f), double(2.4f)));
}

// Float sums depend on their grouping, so adding the terms in another order can change the last
// bit and tip a colour across the 1.75 threshold.
float luminance(const Color& c) { return (0.7152f * linear(c.g) + 0.2126f * linear(c.r)) + 0.0722f * linear(c.b); }

}  // namespace

BorderShades shade_border_color(BorderStyle style, const Color& color) {
    if (!is_3d_style(style)) return {color, color};
    const float m = std::fmax(std::fmax(color.r, color.g), color.b);
    Color dark;
    Color light = color;
    // Exact white would reach the same grey below (0.67 * 256 floors to 171), but components above
    // 1 would raise m and with it k, so they are held to this grey too.
    if (color.r >= 1.0f && color.g >= 1.0f && color.b >= 1.0f) {
        const float grey = 171.0f / 255.0f;
        dark = {grey, grey, grey};
    } else {
        // With m = 0.8, k is 0.47 / 0.8 = 0.5875, which brings the largest component down to about
        // 0.47. At m of 0.33 or less k is not positive and the dark tone is black.
        float k = m > 0.0f ? (m - 0.33f) / m : 0.0f;
        // Written as a negated comparison so that a NaN also becomes 0.
        if (!(k >= 0.0f)) k = 0.0f;
        dark = scaled_tone(color, k);
        // A dark colour whose dark tone would hardly differ from it gets a lighter light tone instead.
        if (color.r < 0.5882353f && color.g < 0.36078432f) {
            const float l1 = luminance(color);
            const float l2 = luminance(dark);
            // The contrast ratio of the two tones, at least 1. Pure blue has 0.122 / 0.079, about
            // 1.54, and so counts as low contrast.
            const float ratio = (std::fmax(l1, l2) + 0.05f) / (std::fmin(l1, l2) + 0.05f);
            if (ratio < 1.75f) {
                if (m > 0.0f) {
                    // Raises the largest component by 0.33, up to 1: m = 0.2 gives the factor 2.65
                    // and a largest component near 0.53. For pure blue the factor is 1 and the
                    // light tone stays the colour.
                    light = scaled_tone(color, std::fmin(m + 0.33f, 1.0f) / m);
                } else {
                    // Black has no component to scale; 84 is 0.33 in the same byte steps.
                    const float grey = 84.0f / 255.0f;
                    light = {grey, grey, grey};
                }
            }
        }
    }
    if (style == BorderStyle::Groove || style == BorderStyle::Inset) return {dark, light};
    return {light, dark};
}

float quarter_ellipse_length(Pt rx, Pt ry) {
    if (rx > Pt{} && ry > Pt{}) {
        const float a = core::pt_to_f32(rx);
        const float b = core::pt_to_f32(ry);
        // The factors are the cosine and sine differences between neighbouring points at 0, 22.5,
        // 45, 67.5 and 90 degrees. Radii of 10 give about 15.61, where the true arc is 15.71.
        float sum = std::hypot(a * 0.38268343f, b * 0.076120496f);
        sum += std::hypot(a * 0.32442334f, b * 0.21677274f);
        sum += std::hypot(a * 0.21677274f, b * 0.32442334f);
        sum += std::hypot(a * 0.076120496f, b * 0.38268343f);
        return sum;
    }
    return core::pt_to_f32(core::pt_max(Pt{}, rx + ry));
}

Pt fit_dash_gap(Pt path_length, Pt dash, Pt gap) {
    const std::int64_t length = path_length.thousandths();
    const std::int64_t a = dash.thousandths();
    // A dash and gap that add up to zero would otherwise divide by zero.
    const std::int64_t period = std::max<std::int64_t>(1, (dash + gap).thousandths());
    // A path shorter than one period still counts as one, which also keeps the divisor of
    // rounded_div at 1 or more.
    const std::int64_t count = std::clamp<std::int64_t>(length / period, 1, 2147483646);
    auto fitted = [length](std::int64_t n) { return rounded_div(length, n); };
    const std::int64_t fewer = fitted(count);
    const std::int64_t more = fitted(count + 1);
    // A tie goes to the larger count. Length 110 with dash 20 and gap 10 compares periods of
    // 36.667 and 27.5 with 30, and takes 27.5, a gap of 7.5.
    const bool take_more = std::llabs(more - period) <= std::llabs(fewer - period) && more > a;
    return core::pt_from_milli(std::max<std::int64_t>(0, (take_more ? more : fewer) - a));
}

SideWidths double_line_insets(const SideWidths& widths, float factor) {
    auto inset = [factor](Pt w) {
        // A width of 6pt is 8 pixels: factor 1 gives 2.67, rounded to 3 pixels (2.25pt), and
        // factor 2 gives 5.33, rounded to 5 (3.75pt), so the lines are 3 pixels each with 2
        // between.
        const float px = core::pt_to_f32(w) / 0.75f * factor / 3.0f;
        const Pt v = core::pt_from_f32(std::round(px) * 0.75f);
        return core::pt_min(core::pt_max(v, Pt{}), w);
    };
    return {inset(widths.top), inset(widths.right), inset(widths.bottom), inset(widths.left)};
}

void emit_paint_settings(Canvas& canvas, BorderStyle style, Pt w) {
    const float f = core::pt_to_f32(w);
    switch (style) {
        case BorderStyle::Dotted: {
            canvas.set_line_cap(1);
            // The round cap makes the dot, so the dash itself is only a sliver: 1% of the width,
            // but at least 0.01pt.
            const Pt on = core::pt_max(core::pt_from_f32(f * 0.01f), core::pt_from_milli(10));
            record_dash(canvas, {on, core::pt_from_f32(f + f)});
            return;
        }
        case BorderStyle::Dashed:
            canvas.set_line_cap(0);
            record_dash(canvas, {core::pt_from_f32(f + f), w});
            return;
        default:
            canvas.set_line_cap(0);
            // The empty pattern is recorded too, so that a dash set earlier does not carry over
            // into a solid line.
            record_dash(canvas, {});
            return;
    }
}

void record_dash(Canvas& canvas, std::vector<Pt> pattern) {
    bool any_on = false;
    for (Pt& v : pattern) {
        v = core::pt_max(v, Pt{});
        any_on = any_on || v > Pt{};
    }
    // One positive length is enough to keep a pattern: [0, 6] stays, and with round caps its
    // zero-length dashes draw dots.
    if (!any_on) pattern.clear();
    canvas.set_dash(std::move(pattern), Pt{});
}

std::int64_t rounded_div(std::int64_t a, std::int64_t k) {
    // Rounding on the magnitude and restoring the sign keeps halves symmetric: 5 / 2 gives 3 and
    // -5 / 2 gives -3.
    const std::int64_t q = (std::llabs(a) + k / 2) / k;
    return a < 0 ? -q : q;
}

}  // namespace quirewell::paint
