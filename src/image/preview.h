#pragma once

// Grey previews: resamples a grey rendering to the common 240 x 320 preview size the visual audits compare.

#include <cstdint>
#include <utility>
#include <vector>

namespace quirewell::image {

// A grey image: row-major from the top, one byte per pixel.
struct GrayImage {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> samples;
};

inline constexpr std::uint32_t kPreviewWidth = 240;
inline constexpr std::uint32_t kPreviewHeight = 320;

// For each of `target` samples, its (source index, weight) pairs: a triangle filter whose support widens with
// the downscale factor, clamped at the edges, weights summing to 1. `source` and `target` must be at least 1.
std::vector<std::vector<std::pair<std::uint32_t, double>>> linear_resample_weights(std::uint32_t source,
                                                                                   std::uint32_t target);

// The image resampled to 240 wide by 320 high (rows first, then columns, in double precision). A zero-sized
// image gives no samples with the nominal size; an image already that size comes back as a copy.
GrayImage gray_preview_320x240(const GrayImage& image);

}  // namespace quirewell::image
