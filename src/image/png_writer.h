#pragma once

// PNG writing: 8-bit RGBA, non-interlaced, adaptive per-row filters, zlib data from the parallel compressor.

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "image/image.h"

namespace quirewell::image {

// Encodes `pixels` (4 x width x height bytes, R, G, B, A rows top first, stored unchanged) as a PNG file.
// Fails only on dimensions out of range or a buffer of the wrong length.
core::Result<std::vector<std::uint8_t>, ImageError> encode_png_rgba(std::span<const std::uint8_t> pixels,
                                                                    std::uint32_t width, std::uint32_t height);

// Appends one chunk: length, four type bytes, data, CRC-32 of type and data.
void write_png_chunk(std::vector<std::uint8_t>& out, std::string_view type, std::span<const std::uint8_t> data);

}  // namespace quirewell::image
