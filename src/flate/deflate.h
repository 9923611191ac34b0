#pragma once

// The compressor's DEFLATE halves: greedy LZ77 tokenising of one piece, and fixed-Huffman block output.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace quirewell::flate {

// A literal byte (distance == 0) or a match of `length` 3..258 bytes at `distance` 1..32768.
struct DeflateToken {
    std::uint16_t length = 0;    // the literal byte when distance == 0
    std::uint16_t distance = 0;

    static DeflateToken literal(std::uint8_t byte) { return DeflateToken{byte, 0}; }
    static DeflateToken match(std::uint16_t length, std::uint16_t distance) { return DeflateToken{length, distance}; }
    bool is_literal() const { return distance == 0; }
    friend bool operator==(const DeflateToken&, const DeflateToken&) = default;
};

// How the tokeniser indexes the earlier positions of a piece. Both indexes give the same candidates in the same
// order, hence the same tokens; Auto picks per piece the one that is faster on its bytes and effort. The others
// exist so tests can hold each index to the other.
enum class MatchIndex { Auto, BucketRings, PositionLinks };

// Tokenises data[start, end) as a stream of its own (no match reaches before `start`), examining at most
// max(1, min(effort, 64)) hash-chain candidates per position. Uses this thread's tables, so the result depends
// only on the piece's bytes and `effort`. Requires start <= end <= data.size() (an internal fault otherwise).
std::vector<DeflateToken> deflate_compress_piece(std::span<const std::uint8_t> data, std::uint32_t effort,
                                                 std::size_t start, std::size_t end,
                                                 MatchIndex index = MatchIndex::Auto);

// DEFLATE output bits, least significant first.
class DeflateBitWriter {
public:
    explicit DeflateBitWriter(std::vector<std::uint8_t>& out) : out_(out) {}

    // Appends the low `width` bits of `value` (width <= 32).
    void put(std::uint32_t value, unsigned width) {
        buffer_ |= std::uint64_t(value) << pending_;
        pending_ += width;
        while (pending_ >= 8) {
            out_.push_back(std::uint8_t(buffer_));
            buffer_ >>= 8;
            pending_ -= 8;
        }
    }
    // Appends the pending bits, zero-padded, as one last byte.
    void flush() {
        if (pending_ > 0) out_.push_back(std::uint8_t(buffer_));
        buffer_ = 0;
        pending_ = 0;
    }
    unsigned pending_bits() const { return pending_; }

private:
    std::vector<std::uint8_t>& out_;
    std::uint64_t buffer_ = 0;
    unsigned pending_ = 0;
};

// Appends one fixed-Huffman block holding `tokens` and the end-of-block code; no byte alignment.
void write_fixed_block(DeflateBitWriter& writer, std::span<const DeflateToken> tokens, bool final);

// One piece's fixed-Huffman block, coded on its own from bit 0 so that pieces can be coded on different threads:
// `bit_length` bits, least significant first, in ceil(bit_length / 8) bytes whose unused high bits are zero.
struct PieceBits {
    std::vector<std::uint8_t> bytes;
    std::uint64_t bit_length = 0;
};

// Tokenises data[start, end) exactly as deflate_compress_piece does and codes the tokens as one block, final
// when `final`: the same bits write_fixed_block would put, without building the token list. Uses this thread's
// tables; requires start <= end <= data.size() (an internal fault otherwise).
PieceBits deflate_encode_piece(std::span<const std::uint8_t> data, std::uint32_t effort, std::size_t start,
                               std::size_t end, bool final);

// Appends the bits of `piece` to a stream whose last byte holds `pending` valid low bits (0..7, 0 when the stream
// is byte-aligned), shifting the piece to that bit offset. Returns the new pending count; the bits after the end
// of the stream are zero.
unsigned append_piece_bits(std::vector<std::uint8_t>& out, unsigned pending, const PieceBits& piece);

// Writes the bytes of a stream that `piece` owns when its bits start at bit `offset` of `out` and `next` (nullptr
// after the last piece) follows it directly: every byte whose lowest bit lies inside the piece, that is bytes
// ceil(offset / 8) up to ceil((offset + piece.bit_length) / 8) - 1, the last of them completed with the first bits
// of `next` (zero bits after the last piece). The bits of the byte holding `offset`, when it is not aligned, are
// the previous piece's to write. Pieces placed this way never write the same byte, so the pieces of one stream
// can be placed at the same time on different threads. Requires next->bit_length >= 8 and the owned bytes inside
// `out` (an internal fault otherwise).
void place_piece_bits(std::span<std::uint8_t> out, std::uint64_t offset, const PieceBits& piece,
                      const PieceBits* next);

}  // namespace quirewell::flate
