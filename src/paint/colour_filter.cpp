/*
 * Computes what a filter does to a single colour, with no pixels involved. apply_filter_to_color
 * first runs the filter's list of colour operations, then limits the six factors to usable ranges
 * and returns early when all are neutral. Otherwise the colour goes through one matrix or
 * per-channel step after another, and each step reads the clamped result of the one before, so
 * their order affects the outcome. filter_image_source repeats this for each stop of a gradient.
 */
#include "paint/colour_filter.h"
#include "core/unit_interval.h"

#include <cmath>
#include <type_traits>

#include "core/filter_colour.h"

namespace quirewell::paint {

namespace {

// Serves both the early return and the test before each step, so a neutral factor adds no rounding
// error.
constexpr float kEpsilon = 1e-6f;


core::Color clamped(float r, float g, float b) { return {core::clamp01(r), core::clamp01(g), core::clamp01(b)}; }

// The sRGB transfer function and its inverse, per channel, in single precision.
float to_linear(float v) { return v <= 0.04045f ? v / 12.92f : float(std::pow((double(v) + 0.055) / 1.055, 2.4)); }
float to_srgb(float v) {
    return v <= 0.0031308f ? v * 12.92f : float(1.055 * std::pow(double(v), 1.0 / 2.4) - 0.055);
}
core::Color linear_of(const core::Color& c) { return {to_linear(c.r), to_linear(c.g), to_linear(c.b)}; }
core::Color srgb_of(const core::Color& c) { return clamped(to_srgb(c.r), to_srgb(c.g), to_srgb(c.b)); }

}  // namespace

core::Color apply_filter_to_color(const core::PaintFilterSpec* filter, const core::Color& input) {
    if (filter == nullptr) return input;
    // The colour primitives of SVG filter references come first, in their own order (none: unchanged).
    const core::Color color = core::apply_colour_programs(filter->operations, input);
    // Negative factors count as 0, while invert and sepia are held to [0, 1] because they are used
    // as mixing weights.
    const float s = std::fmax(filter->saturate, 0.0f);
    const float k = std::fmax(filter->brightness, 0.0f);
    const float c = std::fmax(filter->contrast, 0.0f);
    const float i = core::clamp01(filter->invert);
    const float p = core::clamp01(filter->sepia);
    const float h = filter->hue_rotate;
    // Hue is neutral only near 0, so a full turn still goes through the matrix.
    if (std::fabs(s - 1.0f) <= kEpsilon && std::fabs(k - 1.0f) <= kEpsilon && std::fabs(h) <= kEpsilon &&
        std::fabs(c - 1.0f) <= kEpsilon && i <= kEpsilon && p <= kEpsilon) {
        return color;
    }
    // The three-digit coefficients of the filter-effect matrices, in single precision. Factors folded from SVG
    // filter references in linear light saturate and rotate the linear-light colour.
    core::Color x = filter->linear_rgb ? linear_of(clamped(color.r, color.g, color.b)) : color;
    if (std::fabs(s - 1.0f) > kEpsilon) {
        // Each row's coefficients sum to 1, so greys keep their value. At s = 0 the three rows are
        // equal, and pure red becomes the grey 0.213.
        x = clamped((0.213f + 0.787f * s) * x.r + (0.715f - 0.715f * s) * x.g + (0.072f - 0.072f * s) * x.b,
                    (0.213f - 0.213f * s) * x.r + (0.715f + 0.285f * s) * x.g + (0.072f - 0.072f * s) * x.b,
                    (0.213f - 0.213f * s) * x.r + (0.715f - 0.715f * s) * x.g + (0.072f + 0.928f * s) * x.b);
    }
    if (std::fabs(c - 1.0f) > kEpsilon) {
        // The bias keeps 0.5 fixed: with c = 2 it is -0.5, so 0.5 stays 0.5 and 0.75 becomes 1.
        const float bias = (1.0f - c) * 0.5f;
        x = clamped(c * x.r + bias, c * x.g + bias, c * x.b + bias);
    }
    if (std::fabs(h) > kEpsilon) {
        // The angle is in radians. The sine and cosine terms of each row cancel out for equal
        // channels, so greys do not shift.
        const float C = float(std::cos(double(h)));
        const float S = float(std::sin(double(h)));
        x = clamped((0.213f + 0.787f * C - 0.213f * S) * x.r + (0.715f - 0.715f * C - 0.715f * S) * x.g +
                        (0.072f - 0.072f * C + 0.928f * S) * x.b,
                    (0.213f - 0.213f * C + 0.143f * S) * x.r + (0.715f + 0.285f * C + 0.140f * S) * x.g +
                        (0.072f - 0.072f * C - 0.283f * S) * x.b,
                    (0.213f - 0.213f * C - 0.787f * S) * x.r + (0.715f - 0.715f * C + 0.715f * S) * x.g +
                        (0.072f + 0.928f * C + 0.072f * S) * x.b);
    }
    // Must come before invert, sepia and brightness, which work on the sRGB values.
    if (filter->linear_rgb) x = srgb_of(x);
    if (i > kEpsilon) {
        const float keep = 1.0f - i;
        // A blend of the colour and its inverse; at i = 0.5 every channel becomes 0.5.
        x = clamped(i * (1.0f - x.r) + keep * x.r, i * (1.0f - x.g) + keep * x.g, i * (1.0f - x.b) + keep * x.b);
    }
    if (p > kEpsilon) {
        const float keep = 1.0f - p;
        x = clamped(p * (0.393f * x.r + 0.769f * x.g + 0.189f * x.b) + keep * x.r,
                    p * (0.349f * x.r + 0.686f * x.g + 0.168f * x.b) + keep * x.g,
                    p * (0.272f * x.r + 0.534f * x.g + 0.131f * x.b) + keep * x.b);
    }
    // Runs even when brightness is neutral, so the result is clamped whichever steps were skipped.
    return clamped(k * x.r, k * x.g, k * x.b);
}

style::CssGradient filter_image_source(const core::PaintFilterSpec* filter, const style::CssGradient& image) {
    style::CssGradient out = image;
    std::visit(
        [filter](auto& value) {
            // Image kinds without a stops member pass through as plain copies.
            if constexpr (requires { value.stops; }) {
                for (core::ShadingStop& stop : value.stops) stop.color = apply_filter_to_color(filter, stop.color);
            }
        },
        out.value);
    return out;
}

}  // namespace quirewell::paint
