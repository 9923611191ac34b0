#pragma once

// Strict PNG reading: every colour type and bit depth, palettes with transparency and Adam7 interlacing, into
// 8-bit straight-alpha RGBA. Every chunk CRC is verified, chunk order is enforced and nothing may follow IEND.

#include <cstdint>
#include <span>
#include <vector>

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

// The parts of a PNG file that a reader of the same filtered data (a PDF FlateDecode stream with PNG predictors)
// can take as they are: the header, the palette (RGB triples, empty without PLTE), whether a tRNS chunk is
// present, and the zlib stream of the IDAT chunks joined in order. The chunks are checked as decode_png checks
// them (CRCs, order, IEND last); the zlib stream and the rows it holds are not: decode_png does that.
struct PngStream {
    PngHeader header;
    std::vector<std::uint8_t> palette;
    bool transparency = false;
    std::vector<std::uint8_t> zlib;
};
core::Result<PngStream, ImageError> read_png_stream(std::span<const std::uint8_t> bytes);

// Decodes a whole PNG file.
core::Result<DecodedImage, ImageError> decode_png(std::span<const std::uint8_t> bytes);

// The layout a validated PNG colour type decodes from.
SourceLayout png_color_type_layout(std::uint8_t color_type);

// The PNG CRC-32 of `bytes` continued from `crc` (0 for a fresh checksum).
std::uint32_t png_crc32(std::span<const std::uint8_t> bytes, std::uint32_t crc = 0);

}  // namespace quirewell::image
