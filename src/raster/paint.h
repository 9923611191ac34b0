#pragma once

// Paints and pixel compositing: where every raster operation ends. A colour source (solid, or a linear, radial
// or conic gradient looked up per pixel), a coverage and a blend mode are combined with one premultiplied RGBA8
// pixel by composite_pixel, in 32-bit floats, with the W3C compositing formulas (source-over with the separable
// and non-separable blend functions, plus-lighter as a clamped sum). PlusDarker is not per-pixel against the
// target: such operations paint Normal into a transparent scratch layer that composite_plus_darker merges.

#include <array>
#include <cstdint>
#include <span>
#include <variant>
#include <vector>

#include "core/paint_records.h"
#include "raster/pixel_buffer.h"
#include "raster/raster_path.h"

namespace quirewell::raster {

// A colour in 32-bit floats, nominally 0 to 1; straight or premultiplied as each use says.
struct RasterColor {
    float r = 0, g = 0, b = 0, a = 0;
    friend bool operator==(const RasterColor&, const RasterColor&) = default;
};

// One gradient stop: straight colour and alpha, and its offset. Stops are searched in list order.
struct RasterGradientStop {
    float red = 0, green = 0, blue = 0, alpha = 1, offset = 0;
};

// The gradients' matrix maps gradient coordinates to user coordinates; points are looked up through its inverse
// (unchanged when it is not invertible).
struct Solid {
    RasterColor color;  // straight
};
struct LinearGradient {
    std::vector<RasterGradientStop> stops;
    RasterPoint p0, p1;
    RasterMatrix matrix;
};
struct RadialGradient {  // the circle of parameter t has centre focal + t (center - focal) and radius t radius
    std::vector<RasterGradientStop> stops;
    RasterPoint focal, center;
    float radius = 0;
    RasterMatrix matrix;
};
struct ConicGradient {  // angle 0 points along +y, growing towards +x
    std::vector<RasterGradientStop> stops;
    RasterPoint center;
    float start_angle_deg = 0;
    RasterMatrix matrix;
};
using PaintSource = std::variant<Solid, LinearGradient, RadialGradient, ConicGradient>;

// What a fill or stroke paints with: the source, whether coverage is sampled S x S (anti_alias) or at pixel
// centres, and the blend code (Normal ... PlusLighter; the executor passes PlusDarker to the layered entries).
struct RasterPaint {
    PaintSource source;
    bool anti_alias = true;
    core::BlendMode blend = core::BlendMode::Normal;
};

// Byte i as the float i / 255, from a table (the same values as the division, without dividing per channel).
// Built at compile time, so it is ready before any static initialiser could paint.
inline constexpr std::array<float, 256> kUnitFromByte = [] {
    std::array<float, 256> table{};
    for (std::size_t i = 0; i < table.size(); ++i) table[i] = float(i) / 255.0f;
    return table;
}();
inline float unit_from_byte(std::uint8_t b) { return kUnitFromByte[b]; }

// round(clamp(v, 0, 1) x 255) with halves away from zero, the product taken in 32-bit float; NaN gives 0.
inline std::uint8_t byte_from_unit(float v) {
    if (!(v > 0.0f)) return 0;
    if (v >= 1.0f) return 255;
    const float scaled = v * 255.0f;
    return std::uint8_t(double(scaled) + 0.5);  // exact in double, so no half is lost to rounding
}

// The straight colour of `source` at the user-space point (x, y).
RasterColor paint_color_at(const PaintSource& source, float x, float y);

// The straight colour of a gradient at a point already in gradient space (paint_color_at without the inverse of
// the gradient's matrix, for callers that map many points with one inverse).
RasterColor paint_color_in_gradient_space(const LinearGradient& gradient, float x, float y);
RasterColor paint_color_in_gradient_space(const RadialGradient& gradient, float x, float y);
RasterColor paint_color_in_gradient_space(const ConicGradient& gradient, float x, float y);

// The straight colour at parameter t: the first stop at or before the first offset, the last beyond the last
// offset, otherwise interpolated in premultiplied form between the enclosing stops. No stops: opaque black.
RasterColor gradient_color_at(std::span<const RasterGradientStop> stops, float t);

// Combines the premultiplied colour `source` at `coverage` with the premultiplied pixel (4 bytes: r, g, b, a) in
// place under `blend`; results are rounded half away from zero. Coverage or alpha 0 leaves the pixel unchanged.
// PlusDarker, which is not a per-pixel mode, acts as Normal here.
void composite_pixel(std::span<std::uint8_t, 4> pixel, const RasterColor& source, float coverage,
                     core::BlendMode blend);

// The non-separable blend helpers on straight colours (r, g, b): Lum = 0.3 r + 0.59 g + 0.11 b and
// Sat = max - min. set_lum shifts the colour to luminosity `lum` and clips it back into [0, 1] keeping Lum;
// set_sat gives the colour saturation `sat` keeping the order of its channels.
using Rgb = std::array<float, 3>;
float blend_lum(const Rgb& c);
float blend_sat(const Rgb& c);
Rgb set_lum(const Rgb& c, float lum);
Rgb set_sat(const Rgb& c, float sat);

// B(Cb, Cs) of a blend mode for straight backdrop and source colours, each channel clamped to [0, 1]; the
// per-channel function of composite_pixel (Normal for PlusLighter and PlusDarker, which are not blend functions).
Rgb blend_colors(core::BlendMode blend, const Rgb& backdrop, const Rgb& source);

// Merges a scratch layer of the target's size into it with plus-darker: per pixel with layer alpha above 0,
// alpha = (1 - as) ab + as and colour = clamp((s - as) + (alpha + (d - ab)), 0, alpha). Different sizes: nothing.
void composite_plus_darker(PixelBuffer& target, const PixelBuffer& layer);

}  // namespace quirewell::raster
