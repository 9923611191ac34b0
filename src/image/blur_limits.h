#pragma once

// Scratch-space limits of the blurs. A blur whose scratch space would exceed them returns its input unchanged.

#include <cstdint>

namespace quirewell::image {

// Pixels of the enlarged canvas of the box blurs (the image plus three half-boxes on every side).
inline constexpr std::uint64_t kMaxBlurCanvasPixels = 0x10000000;
// Largest Gaussian radius: 2r + 1 double weights must stay addressable.
inline constexpr std::uint64_t kMaxGaussianRadius = 134217727;

}  // namespace quirewell::image
