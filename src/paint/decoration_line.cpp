#include "paint/decoration_line.h"

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

namespace quirewell::paint {

using core::Pt;

namespace {

constexpr std::uint8_t kButtCap = 0;
constexpr std::uint8_t kRoundCap = 1;

// k × f in single precision, where f is the length as a single-precision float, back to thousandths.
Pt scaled(Pt length, float k) {
    const float f = core::pt_to_f32(length);
    const float product = k * f;
    return core::pt_from_f32(product);
}

Pt at_least(Pt value, Pt minimum) { return value < minimum ? minimum : value; }

void set_solid_dash(core::Canvas& canvas) { canvas.set_dash({}, Pt{}); }

void set_width_for(core::Canvas& canvas, Pt thickness) {
    canvas.set_line_width(thickness < Pt{} ? Pt{} : thickness);
}

// The page extent a wave may usefully cover, in the canvas's own coordinates. Translations recorded as commands
// (positioned and transformed boxes) shift the canvas origin against the page, so the window reaches several pages
// to each side; it only has to stop an absurd length from turning into an absurd number of curves.
std::pair<Pt, Pt> wave_window(const core::Canvas& canvas) {
    const core::Size page = canvas.current_page_size();
    const Pt span = core::pt_max(core::pt_max(page.width, page.height), Pt::from_int(1));
    const Pt reach = core::pt_mul_div(span, 4, 1);
    return {-reach, span + reach};
}

void draw_wave(core::Canvas& canvas, Pt x, Pt y, Pt length, const DecorationMetrics& m) {
    const Pt half = m.half_wave;
    const Pt quarter = m.quarter_wave;

    // Start on the first half-wave that can reach the window and stop after the last one, keeping the phase of
    // the full line so the visible part is drawn exactly as it would be without the cut.
    const auto [window_start, window_end] = wave_window(canvas);
    const std::int64_t half_milli = half.thousandths();  // at least 3000: the wavelength is at least 6 pt
    std::int64_t first = 0;
    if (window_start > x) {
        first = std::int64_t((__int128(window_start.thousandths()) - x.thousandths()) / half_milli) - 1;
        if (first < 0) first = 0;
    }
    Pt end_limit = length;
    if (window_end < x + length) {
        const __int128 reach = __int128(window_end.thousandths()) - x.thousandths();
        end_limit = reach <= 0 ? Pt{} : core::pt_min(length, core::pt_from_milli((reach / half_milli + 2) * half_milli));
    }
    Pt d = core::pt_from_milli(__int128(first) * half_milli);
    if (d >= end_limit) return;

    canvas.move_to(x + d, y);
    std::int64_t k = first;
    while (d < end_limit) {
        const Pt e = core::pt_min(d + half, length);
        const Pt c1 = core::pt_min(d + quarter, e);
        const Pt c2 = core::pt_max(e - quarter, d);
        const Pt cy = (k % 2 == 0) ? y - m.amplitude : y + m.amplitude;
        canvas.curve_to(x + c1, cy, x + c2, cy, x + e, y);
        d = e;
        ++k;
    }
    canvas.stroke();
}

}  // namespace

DecorationMetrics decoration_metrics(Pt t) {
    DecorationMetrics m;
    m.double_offset = at_least(scaled(t, 2.0f), Pt::from_int(1));
    m.dot_length = at_least(scaled(t, 0.01f), core::pt_from_milli(10));
    m.dot_gap = scaled(t, 2.0f);
    m.dash_length = scaled(t, 3.0f);
    m.dash_gap = scaled(t, 2.0f);
    m.amplitude = at_least(scaled(t, 1.25f), Pt::from_int(1));
    m.wavelength = at_least(scaled(t, 6.0f), Pt::from_int(6));
    m.half_wave = scaled(m.wavelength, 0.5f);
    m.quarter_wave = scaled(m.half_wave, 0.5f);
    return m;
}

void stroke_horizontal_segment(core::Canvas& canvas, Pt x, Pt y, Pt length) {
    canvas.move_to(x, y);
    canvas.line_to(x + length, y);
    canvas.stroke();
}

void stroke_solid_line(core::Canvas& canvas, Pt x, Pt y, Pt length, Pt width) {
    canvas.set_line_cap(kButtCap);
    set_solid_dash(canvas);
    set_width_for(canvas, width);
    stroke_horizontal_segment(canvas, x, y, length);
}

void draw_decoration_line(core::Canvas& canvas, core::TextDecorationStyle style, Pt x, Pt y, Pt length,
                          Pt thickness) {
    if (thickness <= Pt{}) return;
    const DecorationMetrics m = decoration_metrics(thickness);
    switch (style) {
        case core::TextDecorationStyle::Solid:
            stroke_solid_line(canvas, x, y, length, thickness);
            return;
        case core::TextDecorationStyle::Double:
            stroke_solid_line(canvas, x, y - m.double_offset, length, thickness);
            stroke_solid_line(canvas, x, y + m.double_offset, length, thickness);
            return;
        case core::TextDecorationStyle::Dotted:
            canvas.set_line_cap(kRoundCap);
            canvas.set_dash({m.dot_length, m.dot_gap}, Pt{});
            set_width_for(canvas, thickness);
            stroke_horizontal_segment(canvas, x, y, length);
            set_solid_dash(canvas);
            canvas.set_line_cap(kButtCap);
            return;
        case core::TextDecorationStyle::Dashed:
            canvas.set_line_cap(kButtCap);
            canvas.set_dash({m.dash_length, m.dash_gap}, Pt{});
            set_width_for(canvas, thickness);
            stroke_horizontal_segment(canvas, x, y, length);
            set_solid_dash(canvas);
            return;
        case core::TextDecorationStyle::Wavy:
            if (length <= Pt{}) return;
            canvas.set_line_cap(kButtCap);
            set_solid_dash(canvas);
            set_width_for(canvas, thickness);
            draw_wave(canvas, x, y, length, m);
            return;
    }
}

void record_quad_path(core::Canvas& canvas, Pt x, Pt y, Pt width, Pt height) {
    canvas.move_to(x, y);
    canvas.line_to(x + width, y);
    canvas.line_to(x + width, y + height);
    canvas.line_to(x, y + height);
    canvas.close_path();
}

}  // namespace quirewell::paint
