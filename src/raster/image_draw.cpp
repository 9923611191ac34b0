#include "raster/image_draw.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "raster/coverage_internal.h"

namespace quirewell::raster {

namespace {

std::int64_t clamp_index(std::int64_t v, std::uint32_t size) { return std::clamp<std::int64_t>(v, 0, std::int64_t(size) - 1); }

// floor of a float as a signed 32-bit integer, saturated; NaN gives 0. Truncation corrected downwards is the
// exact floor inside the range and, unlike std::floor on the baseline instruction set, needs no library call in
// the per-pixel loop.
std::int64_t floor_i32(float v) {
    if (!(v > -2147483648.0f)) return std::isnan(v) ? 0 : std::numeric_limits<std::int32_t>::min();
    if (v >= 2147483647.0f) return std::numeric_limits<std::int32_t>::max();
    const std::int64_t t = std::int64_t(v);
    return float(t) > v ? t - 1 : t;
}

}  // namespace

void draw_image(PixelBuffer& target, const RasterImage& image, const ImageDrawOptions& options,
                const RasterMatrix& matrix, const ClipMask* clip) {
    const std::uint32_t w = image.width, h = image.height;
    if (w == 0 || h == 0 || image.pixels.size() != std::size_t(w) * h * 4) return;
    const auto inverse = invert_raster_matrix(matrix);
    if (!inverse) return;
    const RasterPoint corners[] = {matrix.apply(0, 0), matrix.apply(float(w), 0), matrix.apply(0, float(h)),
                                   matrix.apply(float(w), float(h))};
    const auto rect = detail::working_rect(corners, target.width, target.height);
    if (!rect) return;
    const float opacity = std::clamp(options.opacity, 0.0f, 1.0f);
    const float fw = float(w), fh = float(h);
    const auto pixel_at = [&](std::int64_t i, std::int64_t j) {
        return image.pixels.data() + (std::size_t(clamp_index(j, h)) * w + std::size_t(clamp_index(i, w))) * 4;
    };
    const RasterMatrix& inv = *inverse;
    const std::size_t stride = std::size_t(w) * 4;
    for (std::int64_t y = rect->top; y < rect->bottom; ++y) {
        std::uint8_t* row = target.data.data() + std::size_t(y) * target.width * 4;
        // The row's share of the mapping, (m0 x + m1 y) + m4 with m1 y taken once: the same operations in the
        // same order as RasterMatrix::apply.
        const float cy = float(y) + 0.5f;
        const float row_u = inv.m1 * cy, row_v = inv.m3 * cy;
        for (std::int64_t x = rect->left; x < rect->right; ++x) {
            const float cx = float(x) + 0.5f;
            const RasterPoint uv{inv.m0 * cx + row_u + inv.m4, inv.m2 * cx + row_v + inv.m5};
            if (!(uv.x >= 0 && uv.x < fw && uv.y >= 0 && uv.y < fh)) continue;
            float sample[4];
            if (options.sampling == Sampling::Nearest) {
                const std::uint8_t* p = pixel_at(floor_i32(uv.x), floor_i32(uv.y));
                for (int c = 0; c < 4; ++c) sample[c] = unit_from_byte(p[c]);
            } else {
                const float xs = uv.x - 0.5f, ys = uv.y - 0.5f;
                const std::int64_t i = floor_i32(xs), j = floor_i32(ys);
                const float fx = xs - float(i), fy = ys - float(j);
                const std::uint8_t *p00, *p10, *p01, *p11;
                if (i >= 0 && j >= 0 && i + 1 < std::int64_t(w) && j + 1 < std::int64_t(h)) {  // no clamping needed
                    p00 = image.pixels.data() + std::size_t(j) * stride + std::size_t(i) * 4;
                    p10 = p00 + 4;
                    p01 = p00 + stride;
                    p11 = p01 + 4;
                } else {
                    p00 = pixel_at(i, j);
                    p10 = pixel_at(i + 1, j);
                    p01 = pixel_at(i, j + 1);
                    p11 = pixel_at(i + 1, j + 1);
                }
                const float w00 = (1 - fx) * (1 - fy), w10 = fx * (1 - fy), w01 = (1 - fx) * fy, w11 = fx * fy;
                for (int c = 0; c < 4; ++c) {
                    sample[c] = unit_from_byte(p00[c]) * w00 + unit_from_byte(p10[c]) * w10 +
                                unit_from_byte(p01[c]) * w01 + unit_from_byte(p11[c]) * w11;
                }
            }
            const float clip_value = clip ? unit_from_byte(clip->at(std::uint32_t(x), std::uint32_t(y))) : 1.0f;
            if (!(clip_value > 0 && sample[3] > 0)) continue;
            std::uint8_t* pixel = row + std::size_t(x) * 4;
            // An opaque Normal sample over an opaque or empty pixel replaces it: composite_pixel's arithmetic
            // reduces exactly to the source colour there, so the bytes are written straight away.
            if (options.blend == core::BlendMode::Normal && clip_value * opacity * sample[3] >= 1.0f &&
                (pixel[3] == 255 || pixel[3] == 0)) {
                if (sample[3] == 1.0f) {  // x / 1 is x: no division for the common opaque sample
                    for (int c = 0; c < 3; ++c) pixel[c] = byte_from_unit(sample[c]);
                } else {
                    for (int c = 0; c < 3; ++c) pixel[c] = byte_from_unit(sample[c] / sample[3]);
                }
                pixel[3] = 255;
                continue;
            }
            composite_pixel(std::span<std::uint8_t, 4>(pixel, 4),
                            RasterColor{sample[0], sample[1], sample[2], sample[3]}, clip_value * opacity, options.blend);
        }
    }
}

RasterStatus draw_image_layered(PixelBuffer& target, const RasterImage& image, const ImageDrawOptions& options,
                                const RasterMatrix& matrix, const ClipMask* clip, core::BlendMode raw_blend) {
    if (raw_blend != core::BlendMode::PlusDarker) {
        draw_image(target, image, options, matrix, clip);
        return {};
    }
    ImageDrawOptions normal = options;
    normal.blend = core::BlendMode::Normal;
    return detail::with_plus_darker_layer(target, [&](PixelBuffer& layer) -> RasterStatus {
        draw_image(layer, image, normal, matrix, clip);
        return {};
    });
}

}  // namespace quirewell::raster
