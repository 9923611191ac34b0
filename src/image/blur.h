#pragma once

// Blurs of RGBA8 images: two triple-box approximations of a Gaussian (constant cost per sample whatever the
// standard deviation) and an exact separable Gaussian. None fails: an input that cannot or need not be
// processed comes back unchanged.

#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace quirewell::image {

// An RGBA8 image: row-major from the top, 4 bytes per pixel (R, G, B, A). The rasteriser keeps colour
// premultiplied by alpha. Invariant: data.size() == width x height x 4.
struct PixelBuffer {
    std::vector<std::uint8_t> data;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

// The cascade of three boxes that approximates a Gaussian: widths d, d, d (odd d) or d, d, d + 1 (even d).
struct TripleBox {
    std::uint64_t d = 0;
    std::array<std::uint64_t, 3> widths{};
    std::uint64_t radius = 0;      // the combined kernel spans 2 radius + 1 samples
    std::uint64_t divisor = 0;     // the sum of the combined kernel
    std::uint64_t reciprocal = 0;  // round(2^32 / divisor): 32.32 fixed point
};

// Box size for a standard deviation: floor(sigma x 3 sqrt(2 pi) / 4 + 0.5), at least 0. Sigma must be finite.
std::uint64_t box_size_for_sigma(float sigma);

// The triple box of size d (d >= 1).
TripleBox triple_box(std::uint64_t d);

// Filters `line` (zero outside) with the triple box into `out`, which must hold line.size() + 2 radius samples:
// output position radius + i is centred on input position i. `scratch` is reused between calls.
void triple_box_blur_line(std::span<const std::uint8_t> line, const TripleBox& box, std::span<std::uint8_t> out,
                          std::vector<std::uint64_t>& scratch);

// Blurs all four channels alike with the triple box of sigma; pixels outside the image count as 0.
PixelBuffer box_blur_rgba(PixelBuffer image, float sigma);

// Blurs a one-colour shape through its alpha: the colour of the first most-opaque pixel, premultiplied by the
// blurred alpha. Expects premultiplied samples.
PixelBuffer box_blur_rgba_premultiplied(PixelBuffer image, float sigma);

// Exact Gaussian of radius ceil(2 sigma); edges repeat the border pixels.
PixelBuffer gaussian_blur_rgba(PixelBuffer image, float sigma);

}  // namespace quirewell::image
