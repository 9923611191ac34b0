#pragma once

// JPEG decoding: baseline, extended sequential and progressive Huffman-coded frames with one (grey), three
// (YCbCr or RGB) or four (CMYK or YCCK) components, turned into straight-alpha RGBA8 pixels.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/result.h"

namespace quirewell::jpeg_native {

// A decoding failure: a fixed message and the byte position in the input where it was found (0 where the
// problem concerns the whole image).
struct JpegError {
    std::string message;
    std::size_t offset = 0;
};

// A decoded JPEG image.
struct JpegImage {
    std::vector<std::uint8_t> pixels;  // 4 x width x height bytes, R G B A rows top first, A always 255
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::optional<std::uint8_t> adobe_transform;  // the colour-transform byte of the Adobe APP14 segment, if any
    std::uint8_t components = 0;                  // 1 (grey), 3 (colour) or 4 (CMYK); gives the source layout
};

// Decodes a complete JPEG file held in memory. Borrows `input` for the call only. Fails with a JpegError for
// every structural inconsistency, unsupported frame type or exceeded limit; never returns a partial image.
core::Result<JpegImage, JpegError> decode_jpeg(std::span<const std::uint8_t> input);

// As decode_jpeg, but stops before colour conversion: `pixels` holds `components` bytes per pixel, the
// component samples as stored (YCbCr, RGB, CMYK or YCCK), each resampled to the frame size. Used to check the
// transform and resampling apart from the colour conversion.
core::Result<JpegImage, JpegError> decode_jpeg_samples(std::span<const std::uint8_t> input);

}  // namespace quirewell::jpeg_native
