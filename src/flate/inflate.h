#pragma once

// Strict zlib decompression of a whole in-memory stream under an output limit, with the Adler-32 check.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"

namespace quirewell::flate {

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

// Receives the output of zlib_inflate_to in order, in pieces of any length, as decoding goes.
class InflateSink {
public:
    virtual ~InflateSink() = default;
    // `bytes` is valid only during the call.
    virtual void write(std::span<const std::uint8_t> bytes) = 0;
};

// Decompresses one complete zlib stream exactly as zlib_inflate does (same limit, same checks, same errors), but
// hands the output to `sink` as it is decoded instead of keeping it, so the working memory is one window buffer
// whatever the output size. Returns the output length. On an error the sink has been given part of the output,
// which the caller must discard.
core::Result<std::size_t, InflateError> zlib_inflate_to(std::span<const std::uint8_t> data, std::size_t limit,
                                                        InflateSink& sink);

// Adler-32 of `bytes` continued from `adler` (1 for a fresh checksum).
std::uint32_t adler32(std::span<const std::uint8_t> bytes, std::uint32_t adler = 1);

}  // namespace quirewell::flate
