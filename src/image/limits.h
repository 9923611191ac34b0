#pragma once

// Caps on what an image decoder or encoder may allocate. Every size is checked against these before the
// allocation it governs, so a small hostile file can never ask for more than about 1 GiB.

#include <cstddef>
#include <cstdint>

namespace quirewell::image {

// Most pixels (width x height) of any decoded or encoded image.
inline constexpr std::uint64_t kMaxImagePixels = 0x1000'0000;
// Most bytes of PNG filtered (inflated) image data.
inline constexpr std::uint64_t kMaxPngFilteredBytes = 0x4000'0000;
// Pixel indexes stay below this (the RGBA output is at most 1 GiB).
inline constexpr std::uint64_t kMaxPixelIndex = 0x4000'0000;
// The PNG writer cuts its compressed data into IDAT chunks of this size.
inline constexpr std::size_t kPngIdatChunkSize = 0x10'0000;
// The effort the PNG writer asks of the compressor.
inline constexpr std::uint32_t kPngCompressionEffort = 64;
// Most bytes of a preview PNG the visual audits read (the decoder's pixel cap applies after that).
inline constexpr std::uint64_t kMaxPreviewFileBytes = 0x1000'0000;

}  // namespace quirewell::image
