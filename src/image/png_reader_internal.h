#pragma once

// Row kernels of the PNG reader, shared by the reader and its unit tests only.

#include <cstddef>
#include <cstdint>

namespace quirewell::image::detail {

// Row buffers handed to the fast kernels carry this many readable (and writable) bytes past the row's end, so the
// kernels may load whole 8-byte pixels at the last pixel.
inline constexpr std::size_t kRowPadding = 16;

// Reconstructs one row in place: `cur` holds the `length` filtered bytes, `prev` the reconstructed row above
// (zeros for a first row); `distance` is the filter distance in bytes (1 to 8); `type` is 0 to 4.
// The portable form is the plain byte loop; the fast form gives the same bytes with vector instructions where
// the processor has them and needs kRowPadding bytes after both rows.
void unfilter_row_portable(std::uint8_t type, std::uint8_t* cur, const std::uint8_t* prev, std::size_t length,
                           std::size_t distance);
void unfilter_row_fast(std::uint8_t type, std::uint8_t* cur, const std::uint8_t* prev, std::size_t length,
                       std::size_t distance);

// Expands `count` packed RGB triples to RGBA with alpha 255 (no transparency key); `out` gets 4 x count bytes.
void rgb_to_rgba_fast(const std::uint8_t* rgb, std::uint8_t* out, std::size_t count);

}  // namespace quirewell::image::detail
