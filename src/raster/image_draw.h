#pragma once

// Transformed image drawing: a premultiplied RGBA8 image painted into a buffer under any affine matrix, with an
// opacity, a blend mode and an optional clip. It works backwards: each target pixel near the image's footprint
// maps its centre into the image and samples there, nearest or bilinear (indices clamped at the border). Image
// edges are not anti-aliased: a pixel whose centre maps outside the image is untouched.

#include <cstdint>
#include <span>

#include "raster/coverage.h"
#include "raster/paint.h"
#include "raster/raster_path.h"

namespace quirewell::raster {

// A borrowed premultiplied image: width x height x 4 bytes, rows from the top, r, g, b, a.
struct RasterImage {
    std::span<const std::uint8_t> pixels;
    std::uint32_t width = 0, height = 0;
};

enum class Sampling : std::uint8_t { Nearest, Smooth };

struct ImageDrawOptions {
    float opacity = 1;  // clamped to [0, 1]
    core::BlendMode blend = core::BlendMode::Normal;
    Sampling sampling = Sampling::Nearest;
};

// Draws `image` into `target`; `matrix` maps image space (pixel (i, j) covers [i, i + 1) x [j, j + 1)) to target
// pixels. Nothing when the matrix is not invertible, the image is empty or its byte length is not width x height
// x 4. Never allocates; always succeeds.
void draw_image(PixelBuffer& target, const RasterImage& image, const ImageDrawOptions& options,
                const RasterMatrix& matrix, const ClipMask* clip);

// draw_image, through the plus-darker scratch layer when raw_blend is PlusDarker (fails only when that layer
// cannot be allocated).
RasterStatus draw_image_layered(PixelBuffer& target, const RasterImage& image, const ImageDrawOptions& options,
                                const RasterMatrix& matrix, const ClipMask* clip, core::BlendMode raw_blend);

}  // namespace quirewell::raster
