#pragma once

// Strict zlib decompression of a whole in-memory stream under an output limit, with the Adler-32 check.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"

namespace quirewell::flate_native {

// Why a stream was refused and where: `offset` counts from the first byte after the two-byte zlib header for
// errors inside the DEFLATE data, from the start of the stream for header and checksum errors.
struct InflateError {
    std::size_t offset = 0;
    std::string_view reason;  // static text

    // "invalid DEFLATE stream at byte {offset}: {reason}"
    std::string message() const;
};

// Decompresses one complete zlib stream. The output never exceeds `limit` bytes (exactly `limit` is accepted).
// Fails with an InflateError on anything it cannot verify; no partial output is returned.
core::Result<std::vector<std::uint8_t>, InflateError> zlib_inflate(std::span<const std::uint8_t> data,
                                                                   std::size_t limit);

// Adler-32 of `bytes` continued from `adler` (1 for a fresh checksum).
std::uint32_t adler32(std::span<const std::uint8_t> bytes, std::uint32_t adler = 1);

}  // namespace quirewell::flate_native
