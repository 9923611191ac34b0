#pragma once

// The system's compressor: a complete zlib stream from a byte slice, tokenised in 128 KiB pieces on worker
// threads. The output depends only on the input and the effort, never on the number of workers.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "flate/limits.h"

namespace quirewell::flate {

// [start, end) byte offsets of one piece.
struct PieceRange {
    std::size_t start = 0;
    std::size_t end = 0;
    friend bool operator==(const PieceRange&, const PieceRange&) = default;
};

// Cuts `length` bytes into consecutive ranges of `size` (0 acts as 1), the last possibly shorter; a length of 0
// gives the single empty range (0, 0).
std::vector<PieceRange> split_ranges(std::size_t length, std::size_t size);

// The Adler-32 sums of one piece, each reduced modulo 65521.
struct AdlerPieceSum {
    std::uint32_t a = 1;
    std::uint32_t b = 0;
    std::size_t length = 0;
};

AdlerPieceSum adler32_piece(std::span<const std::uint8_t> data, PieceRange range);

// Joins piece sums, in piece order, into the Adler-32 of the whole; 1 for no pieces.
std::uint32_t combine_adler32(std::span<const AdlerPieceSum> pieces);

// The zlib stream of `data`: header 78 01, one fixed-Huffman block per 128 KiB piece, Adler-32. `effort` bounds
// the hash-chain candidates examined per position (0 acts as 1, above 64 as 64). Never fails on input.
std::vector<std::uint8_t> zlib_compress(std::span<const std::uint8_t> data, std::uint32_t effort = kDefaultEffort);

}  // namespace quirewell::flate
