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

// The five filters (None, Sub, Up, Average, Paeth) of one row of 4-byte pixels: each is scored by the sum of
// |residual as signed 8-bit| and the lowest score wins, ties going to the lower filter type. Writes the filter type
// and the row's residuals to `out` (1 + cur.size() bytes). `up` is the row above, empty for the first row (which
// filters against zeros); otherwise it has cur.size() bytes. Rows depend only on themselves and the row above, so
// callers may filter disjoint bands of rows at once.
void filter_png_row(std::span<const std::uint8_t> cur, std::span<const std::uint8_t> up, std::span<std::uint8_t> out);

// The bytes of a width x height RGBA image's filtered data, height x (1 + 4 x width), after the same size checks
// as encode_png_rgba (whose messages it fails with).
core::Result<std::size_t, ImageError> png_filtered_length(std::uint32_t width, std::uint32_t height);

// Wraps filtered RGBA rows (filter_png_row's output, top row first; png_filtered_length bytes) in a PNG file:
// IHDR, the compressed data in IDAT chunks, IEND. Fails on sizes as encode_png_rgba does, or when `filtered` has
// the wrong length.
core::Result<std::vector<std::uint8_t>, ImageError> encode_png_filtered(std::span<const std::uint8_t> filtered,
                                                                        std::uint32_t width, std::uint32_t height);

// Appends one chunk: length, four type bytes, data, CRC-32 of type and data.
void write_png_chunk(std::vector<std::uint8_t>& out, std::string_view type, std::span<const std::uint8_t> data);

}  // namespace quirewell::image
