#pragma once

// Size limits of the JPEG decoder. Every buffer it allocates is checked against these before allocation, so a
// small hostile file cannot ask for more than about a gibibyte per buffer.

#include <cstdint>

namespace quirewell::jpeg {

// Output pixels (width x height) of one decoded image.
inline constexpr std::uint64_t kMaxDecodedPixels = 0x10000000;
// Bytes of the coefficient store of one frame (256 bytes per 8x8 block, all components together).
inline constexpr std::uint64_t kMaxCoefficientBytes = 0x40000000;
// Blocks and coefficients of one component's store.
inline constexpr std::uint64_t kMaxComponentBlocks = 0x3FFFFFF;
inline constexpr std::uint64_t kMaxComponentCoefficients = 0x3FFFFFFF;
// Samples of one component's plane during reconstruction.
inline constexpr std::uint64_t kMaxPlaneSamples = 0x40000000;
// Blocks of all components in one MCU.
inline constexpr int kMaxBlocksPerMcu = 10;

}  // namespace quirewell::jpeg
