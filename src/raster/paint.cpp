/*
 * Works out the colour of a paint at a point and merges colours into premultiplied RGBA8 pixels. A
 * gradient lookup takes the point into gradient space, reduces it to one parameter t by the
 * gradient's shape, and interpolates the stops at t. Compositing goes back to straight colours for
 * the blend function, then weights its result by both alphas. The functions keep no state between
 * calls; only the two compositing functions write to pixels, and they do so in place.
 */
#include "raster/paint.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "core/unit_interval.h"

namespace quirewell::raster {

namespace {

constexpr float kFloatEpsilon = 1.1920929e-7f;

using core::clamp01;

std::uint8_t to_byte(float v) { return byte_from_unit(v); }

RasterColor stop_color(const RasterGradientStop& s) { return {s.red, s.green, s.blue, s.alpha}; }

RasterPoint to_gradient_space(const RasterMatrix& m, float x, float y) {
    if (const auto inverse = invert_raster_matrix(m)) return inverse->apply(x, y);
    return {x, y};
}

float linear_t(const LinearGradient& g, RasterPoint p) {
    const float dx = g.p1.x - g.p0.x, dy = g.p1.y - g.p0.y;
    const float dd = dx * dx + dy * dy;
    // Projects the point onto the axis: with p0 = (0, 0) and p1 = (10, 0), the point (4, 7) gives
    // 40 / 100 = 0.4. An axis of almost no length would divide by zero, so it takes the colour at
    // t = 1 everywhere.
    const float t = dd <= kFloatEpsilon ? 1.0f : ((p.x - g.p0.x) * dx + (p.y - g.p0.y) * dy) / dd;
    return std::clamp(t, 0.0f, 1.0f);
}

float radial_t(const RadialGradient& g, RasterPoint p) {
    const float cfx = g.center.x - g.focal.x, cfy = g.center.y - g.focal.y;
    const float pfx = p.x - g.focal.x, pfy = p.y - g.focal.y;
    // The point lies on the circle of parameter t when a t^2 + b t + c = 0. With the focal point
    // at the centre, radius 10 and a point 5 away, a = -100, b = 0 and c = 25; the roots are 0.5
    // and -0.5, and the negative one is dropped because it would mean a negative radius.
    const float a = cfx * cfx + cfy * cfy - g.radius * g.radius;
    const float b = -2.0f * (pfx * cfx + pfy * cfy);
    const float c = pfx * pfx + pfy * pfy;
    float t = 0;
    // The focal point lies on the outer circle, so the quadratic term vanishes and dividing by 2a
    // would blow up; the equation left is b t + c = 0.
    if (std::fabs(a) <= 1e-8f) {
        t = std::fabs(b) > 1e-8f ? -c / b : 0.0f;
    } else {
        const float disc = b * b - 4.0f * a * c;
        if (disc >= 0) {
            const float root = std::sqrt(disc);
            const float t1 = (-b - root) / (2.0f * a), t2 = (root - b) / (2.0f * a);
            const bool ok1 = std::isfinite(t1) && t1 >= 0, ok2 = std::isfinite(t2) && t2 >= 0;
            t = ok1 && ok2 ? std::min(t1, t2) : ok1 ? t1 : ok2 ? t2 : 0.0f;
        }
    }
    return std::clamp(t, 0.0f, 1.0f);
}

float conic_t(const ConicGradient& g, RasterPoint p) {
    // x is passed before y, which is what puts angle 0 on +y. A point straight along +x is at 90
    // degrees: t = 0.25 for a start angle of 0. For a start angle of 180 it is at -90, which fmod
    // leaves negative and the next step wraps to 270, so t = 0.75.
    const double angle = std::atan2(double(p.x - g.center.x), double(p.y - g.center.y));
    const float deg = float(angle) * 57.29578f - g.start_angle_deg;
    double m = std::fmod(double(deg), 360.0);
    if (m < 0) m += 360.0;
    return float(m / 360.0);
}

float non_separable_min(const Rgb& c) { return std::min({c[0], c[1], c[2]}); }
float non_separable_max(const Rgb& c) { return std::max({c[0], c[1], c[2]}); }

float soft_light(float cb, float cs) {
    if (cs <= 0.5f) return cb - (1.0f - 2.0f * cs) * cb * (1.0f - cb);
    // The two forms of d meet at cb = 0.25, where both give 0.5, so there is no step in the
    // result. At cs = 0.5 either side of the function returns the backdrop unchanged.
    const float d = cb <= 0.25f ? ((16.0f * cb - 12.0f) * cb + 4.0f) * cb : std::sqrt(cb);
    return cb + (2.0f * cs - 1.0f) * (d - cb);
}

float separable(core::BlendMode mode, float cb, float cs) {
    using core::BlendMode;
    switch (mode) {
        case BlendMode::Multiply: return cs * cb;
        case BlendMode::Screen: return cs + cb - cs * cb;
        case BlendMode::Overlay: return cb <= 0.5f ? 2.0f * cs * cb : 1.0f - 2.0f * (1.0f - cs) * (1.0f - cb);
        case BlendMode::Darken: return std::min(cs, cb);
        case BlendMode::Lighten: return std::max(cs, cb);
        // Testing cs first keeps the divisor above zero; ColorBurn below guards its own division
        // the same way.
        case BlendMode::ColorDodge: return cs < 1.0f ? std::min(1.0f, cb / (1.0f - cs)) : 1.0f;
        case BlendMode::ColorBurn: return cs > 0.0f ? 1.0f - std::min(1.0f, (1.0f - cb) / cs) : 0.0f;
        case BlendMode::HardLight: return cs <= 0.5f ? 2.0f * cs * cb : 1.0f - 2.0f * (1.0f - cs) * (1.0f - cb);
        case BlendMode::SoftLight: return soft_light(cb, cs);
        case BlendMode::Difference: return std::fabs(cb - cs);
        case BlendMode::Exclusion: return cb + cs - 2.0f * cb * cs;
        default: return cs;
    }
}

}  // namespace

RasterColor gradient_color_at(std::span<const RasterGradientStop> stops, float t) {
    if (stops.empty()) return {0, 0, 0, 1};
    if (t <= stops.front().offset) return stop_color(stops.front());
    for (std::size_t i = 0; i + 1 < stops.size(); ++i) {
        const RasterGradientStop& s0 = stops[i];
        const RasterGradientStop& s1 = stops[i + 1];
        // The first pair whose end reaches t wins. With stops at 0, 0.5, 0.5 and 1, t = 0.5 takes
        // the second stop's colour and anything just above it starts from the third, which makes a
        // hard edge. A NaN t fails every comparison and falls through to the last stop.
        if (!(t <= s1.offset)) continue;
        const float gap = s1.offset - s0.offset;
        float e = gap <= kFloatEpsilon ? 1.0f : (t - s0.offset) / gap;
        if (e < 0) e = 0;
        if (e > 1) e = 1;
        const float a = s0.alpha * (1 - e) + s1.alpha * e;
        if (a <= kFloatEpsilon) return {0, 0, 0, 0};
        // Weighting by alpha keeps the hidden colour of a transparent stop from bleeding in:
        // halfway from opaque red to fully transparent blue is pure red at alpha 0.5. The test
        // above keeps the divisor away from zero.
        const auto mix = [&](float c0, float c1) { return (c0 * s0.alpha * (1 - e) + c1 * s1.alpha * e) / a; };
        return {mix(s0.red, s1.red), mix(s0.green, s1.green), mix(s0.blue, s1.blue), a};
    }
    return stop_color(stops.back());
}

RasterColor paint_color_in_gradient_space(const LinearGradient& g, float x, float y) {
    return gradient_color_at(g.stops, linear_t(g, {x, y}));
}
RasterColor paint_color_in_gradient_space(const RadialGradient& g, float x, float y) {
    return gradient_color_at(g.stops, radial_t(g, {x, y}));
}
RasterColor paint_color_in_gradient_space(const ConicGradient& g, float x, float y) {
    return gradient_color_at(g.stops, conic_t(g, {x, y}));
}

RasterColor paint_color_at(const PaintSource& source, float x, float y) {
    if (const auto* solid = std::get_if<Solid>(&source)) return solid->color;
    if (const auto* g = std::get_if<LinearGradient>(&source)) {
        return gradient_color_at(g->stops, linear_t(*g, to_gradient_space(g->matrix, x, y)));
    }
    if (const auto* g = std::get_if<RadialGradient>(&source)) {
        return gradient_color_at(g->stops, radial_t(*g, to_gradient_space(g->matrix, x, y)));
    }
    // The tests above leave ConicGradient as the only alternative; a new type in the variant needs
    // its own branch before this, or std::get throws.
    const auto& g = std::get<ConicGradient>(source);
    return gradient_color_at(g.stops, conic_t(g, to_gradient_space(g.matrix, x, y)));
}

float blend_lum(const Rgb& c) { return 0.3f * c[0] + 0.59f * c[1] + 0.11f * c[2]; }
float blend_sat(const Rgb& c) { return non_separable_max(c) - non_separable_min(c); }

Rgb set_lum(const Rgb& c, float lum) {
    const float d = lum - blend_lum(c);
    Rgb out{c[0] + d, c[1] + d, c[2] + d};
    // The weights sum to 1, so l equals `lum` up to rounding. Pulling the channels towards l
    // brings them into range without moving it: red (1, 0, 0) set to 0.8 shifts to (1.5, 0.5,
    // 0.5), then scales to about (1, 0.714, 0.714), still 0.8. The epsilon tests guard the
    // divisions.
    const float l = blend_lum(out);
    const float n = non_separable_min(out), x = non_separable_max(out);
    if (n < 0 && std::fabs(l - n) > kFloatEpsilon) {
        for (float& v : out) v = l + (v - l) * l / (l - n);
    }
    if (x > 1 && std::fabs(x - l) > kFloatEpsilon) {
        for (float& v : out) v = l + (v - l) * (1 - l) / (x - l);
    }
    for (float& v : out) v = clamp01(v);
    return out;
}

Rgb set_sat(const Rgb& c, float sat) {
    // Ascending under the total order of floats; a stable sort keeps equal values in the order r, g, b.
    std::array<int, 3> order{0, 1, 2};
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
        // A plain < is not a valid sort order when a channel is NaN; strong_order is.
        return std::strong_order(c[std::size_t(a)], c[std::size_t(b)]) < 0;
    });
    const std::size_t lo = std::size_t(order[0]), md = std::size_t(order[1]), hi = std::size_t(order[2]);
    Rgb out = c;
    if (c[hi] > c[lo]) {
        // The middle channel keeps its relative place between the other two: (0.2, 0.6, 1.0) at
        // saturation 0.4 becomes (0, 0.2, 0.4). A grey has no spread to scale and becomes black.
        out[md] = (c[md] - c[lo]) * sat / (c[hi] - c[lo]);
        out[hi] = sat;
    } else {
        out[md] = out[hi] = 0;
    }
    out[lo] = 0;
    return out;
}

Rgb blend_colors(core::BlendMode blend, const Rgb& cb, const Rgb& cs) {
    using core::BlendMode;
    Rgb out;
    switch (blend) {
        // set_sat moves the lowest channel to 0 and so changes the luminosity; set_lum has to come
        // after it to restore the backdrop's.
        case BlendMode::Hue: out = set_lum(set_sat(cs, blend_sat(cb)), blend_lum(cb)); break;
        case BlendMode::Saturation: out = set_lum(set_sat(cb, blend_sat(cs)), blend_lum(cb)); break;
        case BlendMode::Color: out = set_lum(cs, blend_lum(cb)); break;
        case BlendMode::Luminosity: out = set_lum(cb, blend_lum(cs)); break;
        default:
            for (std::size_t i = 0; i < 3; ++i) out[i] = separable(blend, cb[i], cs[i]);
    }
    for (float& v : out) v = clamp01(v);
    return out;
}

void composite_pixel(std::span<std::uint8_t, 4> pixel, const RasterColor& source, float coverage,
                     core::BlendMode blend) {
    const float as = clamp01(coverage * source.a);
    if (!(as > 0)) return;
    Rgb cs{0, 0, 0};
    // Blend functions need straight colours, so both premultiplied inputs are divided by their
    // alpha; at a near-zero alpha the colour stays black instead of dividing.
    if (source.a > 1e-8f) cs = {clamp01(source.r / source.a), clamp01(source.g / source.a), clamp01(source.b / source.a)};
    const float d[4] = {unit_from_byte(pixel[0]), unit_from_byte(pixel[1]), unit_from_byte(pixel[2]),
                       unit_from_byte(pixel[3])};
    const float ab = d[3];
    Rgb cb{0, 0, 0};
    if (ab > 1e-8f) cb = {std::min(d[0] / ab, 1.0f), std::min(d[1] / ab, 1.0f), std::min(d[2] / ab, 1.0f)};
    if (blend == core::BlendMode::PlusLighter) {
        for (std::size_t i = 0; i < 3; ++i) pixel[i] = to_byte(std::min(1.0f, cs[i] * as + d[i]));
        pixel[3] = to_byte(std::min(1.0f, as + ab));
        return;
    }
    const Rgb b = blend_colors(blend, cb, cs);
    // The three terms are source outside the backdrop, backdrop outside the source, and the
    // blended overlap. Multiply of 0.5 over an opaque 0.5 at coverage 0.5 gives 0 + 0.25 + 0.5 x
    // 0.25 = 0.375. Over a transparent pixel only the first term is left, so the blend mode has no
    // effect.
    for (std::size_t i = 0; i < 3; ++i) pixel[i] = to_byte(as * (1 - ab) * cs[i] + (1 - as) * d[i] + as * ab * b[i]);
    pixel[3] = to_byte(as + ab * (1 - as));
}

void composite_plus_darker(PixelBuffer& target, const PixelBuffer& layer) {
    if (target.width != layer.width || target.height != layer.height) return;
    // Takes the shorter buffer, cut to whole pixels, so a data length that disagrees with the
    // dimensions is not overrun.
    const std::size_t n = std::min(target.data.size(), layer.data.size()) / 4 * 4;
    for (std::size_t i = 0; i < n; i += 4) {
        const float as = unit_from_byte(layer.data[i + 3]);
        if (!(as > 0)) continue;
        const float ab = unit_from_byte(target.data[i + 3]);
        const float alpha = clamp01((1 - as) * ab + as);
        for (std::size_t c = 0; c < 3; ++c) {
            const float s = unit_from_byte(layer.data[i + c]), d = unit_from_byte(target.data[i + c]);
            // With both pixels opaque this is s + d - 1: 0.7 and 0.6 give 0.3. The upper bound
            // alpha keeps the result a valid premultiplied colour, no channel above its alpha.
            const float v = std::clamp((s - as) + (alpha + (d - ab)), 0.0f, alpha);
            target.data[i + c] = to_byte(std::min(v, 1.0f));
        }
        target.data[i + 3] = to_byte(alpha);
    }
}

}  // namespace quirewell::raster
