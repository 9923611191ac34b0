#pragma once

// Sizes and caps of the zlib codec.

#include <cstddef>
#include <cstdint>

namespace quirewell::flate {

// Largest output the PDF reader's FlateDecode filter lets one stream inflate to (512 MiB).
inline constexpr std::size_t kPdfInflateLimit = 536'870'912;

// The compressor tokenises in pieces of this many bytes, one fixed-Huffman block each; the Adler-32 of each piece
// is summed on the same worker and the sums are joined afterwards.
inline constexpr std::size_t kTokenPieceSize = 131'072;

// Hash-chain candidates examined per position at most, whatever effort a caller asks for.
inline constexpr std::uint32_t kMaxEffort = 64;
// The effort every caller uses unless it has a reason to trade ratio for speed.
inline constexpr std::uint32_t kDefaultEffort = 64;

// DEFLATE's window: no back-reference reaches further.
inline constexpr std::size_t kWindowSize = 32'768;

// Inflate writes its output in segments of at most this many bytes (the first window's worth of each later
// segment repeats the end of the one before), joined once the stream is complete. No segment is ever copied
// to grow, so the peak memory is the output (never more than the limit) plus about one segment.
inline constexpr std::size_t kInflateSegmentSize = 4'194'304;

// Streaming inflate hands out its output in pieces of about this many bytes; its buffer holds one piece after the
// last window of history, small enough to stay in the processor's cache.
inline constexpr std::size_t kInflateStreamPiece = 262'144;

}  // namespace quirewell::flate
