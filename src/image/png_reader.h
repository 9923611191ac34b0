#pragma once

// Strict PNG reading: every colour type and bit depth, palettes with transparency and Adam7 interlacing, into
// 8-bit straight-alpha RGBA. Every chunk CRC is verified, chunk order is enforced and nothing may follow IEND.

#include <cstdint>
#include <span>

#include "core/result.h"
#include "image/image.h"

namespace quirewell::image {

struct PngHeader {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint8_t bit_depth = 0;
    std::uint8_t color_type = 0;
    std::uint8_t interlace = 0;
};

// Reads and validates the signature and the IHDR chunk (CRC, dimensions and the pixel limit, depth and colour
// type, methods).
core::Result<PngHeader, ImageError> read_png_ihdr(std::span<const std::uint8_t> bytes);

// Decodes a whole PNG file.
core::Result<DecodedImage, ImageError> decode_png(std::span<const std::uint8_t> bytes);

// The layout a validated PNG colour type decodes from.
SourceLayout png_color_type_layout(std::uint8_t color_type);

// The PNG CRC-32 of `bytes` continued from `crc` (0 for a fresh checksum).
std::uint32_t png_crc32(std::span<const std::uint8_t> bytes, std::uint32_t crc = 0);

}  // namespace quirewell::image
