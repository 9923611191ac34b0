#pragma once

// The filter engine of filtered forms: the CSS filter functions on premultiplied RGBA8 images in device pixels.
// Colour functions work per pixel on straight colour (one un-premultiply and one premultiply per run of
// consecutive colour functions); blur and drop shadow work on the whole image. Lengths arrive in points and are
// scaled by the linear part of the device transform. Every image here keeps its size.

#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "core/paint_records.h"
#include "raster/pixel_buffer.h"
#include "raster/raster_path.h"

namespace quirewell::raster {

// Images above this many pixels are not blurred (the blur fails or the shadow is dropped).
inline constexpr std::uint64_t kMaxFilterPixels = std::uint64_t(1) << 28;
// Blurs whose standard deviation in pixels is at or below this change nothing visible and are skipped.
inline constexpr float kMinBlurSigma = 0.05f;

// The horizontal, vertical and mean scale of a matrix's linear part: sx = |(m0, m1)|, sy = |(m2, m3)|,
// s = max((sx + sy) / 2, 0).
struct FilterScales {
    float sx = 1, sy = 1, s = 1;
};
FilterScales filter_scales(const RasterMatrix& m);

// Straight colour from premultiplied bytes: alpha 0 gives 0, alpha 255 the bytes unchanged, otherwise
// clamp(roundf(c x 255 / a)).
std::uint8_t unpremultiply_byte(std::uint8_t c, std::uint8_t a);
// Premultiplied from straight: with t = c x a + 127, (t + (t >> 8)) >> 8 (c and a clamped to 0..255 first).
std::uint8_t premultiply_byte(std::uint32_t c, std::uint32_t a);

// The hue-rotate matrix of `radians` on straight channels in 0..255, each result clamped; unchanged within 1e-6
// of 0.
void hue_rotate_rgb(float& r, float& g, float& b, float radians);

// The fixed colour fields of a filter (saturate, contrast, hue_rotate, invert, sepia, brightness, in that order)
// on straight channels in 0..255, each result clamped. Identity amounts are skipped.
void apply_fixed_colour_functions(const core::PaintFilterSpec& filter, float& r, float& g, float& b);

// The shadow colour bytes of a colour: each channel clamped to 0..1, through sRGB to linear when `linear`, then
// clamp(roundf(c x 255)).
std::array<std::uint8_t, 3> filter_color_to_rgb8(const core::Color& color, bool linear);

// The shadow of `image` alone, premultiplied: its alpha moved by the offsets (bilinear weights), times `strength`
// (clamped to 0..1), in the shadow colour, blurred. Nothing when a blur finds the image too large or its length
// wrong.
std::optional<PixelBuffer> make_shadow_image(const PixelBuffer& image, const core::FilterDropShadowSpec& shadow,
                                             const FilterScales& scales, float strength, bool linear, bool box_blur);

// A drop shadow of `image` with `image` composited over it. Offsets scale with sx and sy, the blur with s; the
// blur is the triple box when `box_blur`, else the sampled Gaussian. Nothing when a blur finds the image too large
// or its length wrong.
std::optional<PixelBuffer> apply_drop_shadow(const PixelBuffer& image, const core::FilterDropShadowSpec& shadow,
                                             const FilterScales& scales, bool linear, bool box_blur);

// The filtered image and, after a blur, the rectangle (x0, y0, x1, y1 device pixels, half-open) that bounds what
// is not transparent.
struct FilterRunResult {
    PixelBuffer image;
    std::optional<std::array<std::uint32_t, 4>> extent;
};

// Runs `operations` in order on a copy of `image`. Consecutive colour functions share one pass; `Url` operations
// and SVG programs this rasteriser cannot run are skipped. Blurs use the triple box, through the alpha alone when
// `css_shadow` (a one-colour shadow shape). Nothing when a blur or shadow finds the image too large or its byte
// length wrong.
std::optional<FilterRunResult> run_filter_primitives(const PixelBuffer& image,
                                                     std::span<const core::FilterOperation> operations,
                                                     const RasterMatrix& transform, bool css_shadow);

}  // namespace quirewell::raster
