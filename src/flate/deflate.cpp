#include "flate/deflate.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <memory>

#include "core/result.h"
#include "flate/deflate_tables.h"
#include "flate/limits.h"

namespace quirewell::flate {

namespace {

constexpr std::size_t kHashSize = 32768;
constexpr std::uint32_t kNoPosition = 0xFFFFFFFF;
constexpr unsigned kMaxMatch = 258;

// Per-thread tokeniser tables. A generation counter makes the previous piece's head entries invisible without
// clearing the 32768 entries for every piece.
struct DeflateThreadState {
    std::array<std::uint32_t, kHashSize> head;
    std::array<std::uint32_t, kHashSize> tag{};
    std::vector<std::int32_t> link;
    std::uint32_t generation = 0;
    bool in_use = false;

    DeflateThreadState() { head.fill(kNoPosition); }
};

DeflateThreadState& thread_state() {
    thread_local std::unique_ptr<DeflateThreadState> state = std::make_unique<DeflateThreadState>();
    return *state;
}

inline std::uint32_t hash3(std::uint8_t b0, std::uint8_t b1, std::uint8_t b2) {
    return ((std::uint32_t(b0) << 16 | std::uint32_t(b1) << 8 | b2) * 0x1E35A7BDu) >> 17;
}

// Length of the common run of a and b, at most `limit`: 8 bytes at a time, then byte by byte.
inline unsigned common_run(const std::uint8_t* a, const std::uint8_t* b, unsigned limit) {
    unsigned n = 0;
    while (n + 8 <= limit) {
        std::uint64_t x, y;
        std::memcpy(&x, a + n, 8);
        std::memcpy(&y, b + n, 8);
        const std::uint64_t diff = x ^ y;
        if (diff != 0) return n + unsigned(std::countr_zero(diff) >> 3);
        n += 8;
    }
    while (n < limit && a[n] == b[n]) ++n;
    return n;
}

// Clears the in-use mark however the tokeniser returns.
struct StateLease {
    DeflateThreadState& state;
    explicit StateLease(DeflateThreadState& s) : state(s) {
        QW_CHECK(!state.in_use);
        state.in_use = true;
    }
    ~StateLease() { state.in_use = false; }
};

// Fixed literal/length code of `symbol`, already reversed for least-significant-first output, and its width.
struct FixedCode {
    std::uint16_t bits;
    std::uint8_t width;
};

constexpr std::uint32_t reverse_bits(std::uint32_t code, unsigned width) {
    std::uint32_t r = 0;
    for (unsigned i = 0; i < width; ++i) {
        r = (r << 1) | (code & 1);
        code >>= 1;
    }
    return r;
}

constexpr std::array<FixedCode, 288> make_fixed_codes() {
    std::array<FixedCode, 288> codes{};
    for (unsigned s = 0; s < 288; ++s) {
        std::uint32_t code = 0;
        unsigned width = 0;
        if (s < 144) {
            code = 0x30 + s;
            width = 8;
        } else if (s < 256) {
            code = 0x190 + (s - 144);
            width = 9;
        } else if (s < 280) {
            code = s - 256;
            width = 7;
        } else {
            code = 0xC0 + (s - 280);
            width = 8;
        }
        codes[s] = FixedCode{std::uint16_t(reverse_bits(code, width)), std::uint8_t(width)};
    }
    return codes;
}
constexpr std::array<FixedCode, 288> kFixedCodes = make_fixed_codes();

// Length 3..258 -> index 0..28 of the length symbols (symbol 257 + index).
constexpr std::array<std::uint8_t, 259> make_length_index() {
    std::array<std::uint8_t, 259> index{};
    for (unsigned i = 0; i < 29; ++i) {
        const unsigned hi = i == 28 ? 258 : (i == 27 ? 257 : kLengthBase[i + 1] - 1);
        for (unsigned l = kLengthBase[i]; l <= hi; ++l) index[l] = std::uint8_t(i);
    }
    return index;
}
constexpr std::array<std::uint8_t, 259> kLengthIndex = make_length_index();

// Distance 1..32768 -> symbol 0..29, through two small tables.
inline unsigned distance_symbol(unsigned distance) {
    // Symbols group distances by the position of the top bit of (distance - 1).
    if (distance <= 4) return distance - 1;
    const unsigned d = distance - 1;
    const unsigned top = 31 - unsigned(std::countl_zero(d));
    return 2 * top + ((d >> (top - 1)) & 1);
}

constexpr std::array<std::uint8_t, 30> make_reversed_distance_codes() {
    std::array<std::uint8_t, 30> codes{};
    for (unsigned s = 0; s < 30; ++s) codes[s] = std::uint8_t(reverse_bits(s, 5));
    return codes;
}
constexpr std::array<std::uint8_t, 30> kReversedDistanceCodes = make_reversed_distance_codes();

// Whole-word stores and loads may run this many bytes past the last byte a piece or a stream needs.
constexpr std::size_t kStoreSlack = 8;

// Little-endian 64-bit store and load, whatever the host order: byte k holds bits 8k..8k+7.
inline void store_word(std::uint8_t* p, std::uint64_t v) {
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(p, &v, 8);
    } else {
        for (int k = 0; k < 8; ++k) p[k] = std::uint8_t(v >> (8 * k));
    }
}
inline std::uint64_t load_word(const std::uint8_t* p) {
    std::uint64_t v = 0;
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(&v, p, 8);
    } else {
        for (int k = 0; k < 8; ++k) v |= std::uint64_t(p[k]) << (8 * k);
    }
    return v;
}

// Greedy LZ77 over d[0, m), handing each token to `sink` (literal(byte), match(length, distance)) as it is
// chosen. One body serves the token list and the direct bit coder, so both see exactly the same tokens.
template <typename Sink>
void tokenise(DeflateThreadState& state, const std::uint8_t* d, std::size_t m, std::uint32_t effort, Sink& sink) {
    const std::uint32_t max_candidates = std::min(effort, kMaxEffort);
    QW_CHECK(m <= kTokenPieceSize * 32768);  // positions must fit the signed 32-bit link entries

    if (++state.generation == 0) {
        state.tag.fill(0);
        state.generation = 1;
    }
    const std::uint32_t gen = state.generation;
    if (state.link.size() < m) state.link.resize(m, -1);

    std::int32_t* link = state.link.data();
    std::uint32_t* head = state.head.data();
    std::uint32_t* tag = state.tag.data();

    auto insert = [&](std::size_t q) -> std::int64_t {
        const std::uint32_t h = hash3(d[q], d[q + 1], d[q + 2]);
        const std::int64_t candidate = tag[h] == gen ? std::int64_t(head[h]) : -1;
        link[q] = std::int32_t(candidate);
        head[h] = std::uint32_t(q);
        tag[h] = gen;
        return candidate;
    };

    std::size_t p = 0;
    while (p < m) {
        if (p + 3 > m) {
            sink.literal(d[p]);
            ++p;
            continue;
        }
        std::int64_t c = insert(p);
        if (c < 0) {
            sink.literal(d[p]);
            ++p;
            continue;
        }
        const unsigned limit = unsigned(std::min<std::size_t>(m - p, kMaxMatch));
        unsigned best_length = 0, best_distance = 0;
        std::uint32_t examined = 0;
        for (;;) {
            const std::size_t distance = p - std::size_t(c);
            if (distance > kWindowSize) break;
            const std::uint8_t* cand = d + c;
            // A candidate that differs at the best length so far cannot be longer: skip measuring it. This only
            // saves work; the candidates examined and the match chosen are unchanged.
            const bool may_beat = best_length == 0 || cand[best_length] == d[p + best_length];
            if (may_beat && cand[0] == d[p] && cand[1] == d[p + 1] && cand[2] == d[p + 2]) {
                const unsigned run = common_run(cand, d + p, limit);
                // Candidates come nearest first, so "longer" alone keeps the smaller distance on a tie.
                if (run >= 3 && run > best_length) {
                    best_length = run;
                    best_distance = unsigned(distance);
                }
                if (run == kMaxMatch) break;
                if (best_length == limit) break;  // nothing later can be longer, and ties keep the nearer match
            }
            ++examined;
            if (effort == 0) break;
            c = link[c];
            if (c < 0 || examined >= max_candidates) break;
        }
        if (best_length < 3) {
            sink.literal(d[p]);
            ++p;
            continue;
        }
        sink.match(best_length, best_distance);
        for (std::size_t q = p + 1; q < p + best_length && q + 3 <= m; ++q) insert(q);
        p += best_length;
    }
}

// The fixed codes of one literal or one match, put through any writer with put(value, width).
template <typename Writer>
inline void put_literal(Writer& writer, std::uint8_t byte) {
    const FixedCode code = kFixedCodes[byte];
    writer.put(code.bits, code.width);
}

template <typename Writer>
inline void put_match(Writer& writer, unsigned length, unsigned distance) {
    const unsigned li = kLengthIndex[length];
    const FixedCode code = kFixedCodes[257 + li];
    writer.put(code.bits, code.width);
    if (kLengthExtra[li] != 0) writer.put(length - kLengthBase[li], kLengthExtra[li]);
    const unsigned ds = distance_symbol(distance);
    writer.put(kReversedDistanceCodes[ds], 5);
    if (kDistExtra[ds] != 0) writer.put(distance - kDistBase[ds], kDistExtra[ds]);
}

struct TokenListSink {
    std::vector<DeflateToken>& tokens;
    void literal(std::uint8_t byte) { tokens.push_back(DeflateToken::literal(byte)); }
    void match(unsigned length, unsigned distance) {
        tokens.push_back(DeflateToken::match(std::uint16_t(length), std::uint16_t(distance)));
    }
};

// A bit writer over a buffer sized in advance for the worst case, with room for one 8-byte store past the last
// byte: bits gather in a 64-bit word and leave four bytes at a time, so no field costs a bounds check or a
// push_back. Gives the same bytes as DeflateBitWriter.
class PieceBitWriter {
public:
    explicit PieceBitWriter(std::uint8_t* out) : out_(out) {}

    void put(std::uint32_t value, unsigned width) {
        buffer_ |= std::uint64_t(value) << pending_;  // pending_ < 32 and width <= 32 keep every bit in the word
        pending_ += width;
        if (pending_ >= 32) {
            store_word(out_ + pos_, buffer_);
            pos_ += 4;
            buffer_ >>= 32;
            pending_ -= 32;
        }
    }
    // The total number of bits put; writes the pending bits (zero-padded) into the bytes after pos_.
    std::uint64_t finish() {
        store_word(out_ + pos_, buffer_);
        return std::uint64_t(pos_) * 8 + pending_;
    }

private:
    std::uint8_t* out_;
    std::size_t pos_ = 0;
    std::uint64_t buffer_ = 0;
    unsigned pending_ = 0;
};

struct BitSink {
    PieceBitWriter& writer;
    void literal(std::uint8_t byte) { put_literal(writer, byte); }
    void match(unsigned length, unsigned distance) { put_match(writer, length, distance); }
};

// Fixed-Huffman output takes at most 9 bits per input byte (a literal above 143; a match of n >= 3 bytes costs at
// most 31 bits), plus the 3-bit header and the 7-bit end-of-block code.
constexpr std::size_t max_piece_bytes(std::size_t m) { return (9 * m + 10 + 7) / 8; }

}  // namespace

std::vector<DeflateToken> deflate_compress_piece(std::span<const std::uint8_t> data, std::uint32_t effort,
                                                 std::size_t start, std::size_t end) {
    QW_CHECK(start <= end && end <= data.size());
    DeflateThreadState& state = thread_state();
    StateLease lease(state);
    const std::size_t m = end - start;
    std::vector<DeflateToken> tokens;
    if (m == 0) return tokens;
    tokens.reserve(m / 2);
    TokenListSink sink{tokens};
    tokenise(state, data.data() + start, m, effort, sink);
    return tokens;
}

void write_fixed_block(DeflateBitWriter& writer, std::span<const DeflateToken> tokens, bool final) {
    writer.put(final ? 3u : 2u, 3);
    for (const DeflateToken& token : tokens) {
        if (token.is_literal()) {
            put_literal(writer, std::uint8_t(token.length));
        } else {
            put_match(writer, token.length, token.distance);
        }
    }
    writer.put(0, 7);
}

PieceBits deflate_encode_piece(std::span<const std::uint8_t> data, std::uint32_t effort, std::size_t start,
                               std::size_t end, bool final) {
    QW_CHECK(start <= end && end <= data.size());
    const std::size_t m = end - start;
    // The bits go to this thread's scratch buffer, sized for the worst case, and only the bytes used are copied
    // out: a worst-case buffer per piece would be zero-filled (and, above the allocator's mapping threshold,
    // page-faulted) for every piece, three times the size of what text compresses to.
    thread_local std::vector<std::uint8_t> scratch;
    if (scratch.size() < max_piece_bytes(m) + kStoreSlack) scratch.resize(max_piece_bytes(m) + kStoreSlack);
    PieceBits piece;
    PieceBitWriter writer(scratch.data());
    writer.put(final ? 3u : 2u, 3);
    if (m > 0) {
        DeflateThreadState& state = thread_state();
        StateLease lease(state);
        BitSink sink{writer};
        tokenise(state, data.data() + start, m, effort, sink);
    }
    writer.put(0, 7);
    piece.bit_length = writer.finish();
    piece.bytes.assign(scratch.begin(), scratch.begin() + std::ptrdiff_t((piece.bit_length + 7) / 8));
    return piece;
}

unsigned append_piece_bits(std::vector<std::uint8_t>& out, unsigned pending, const PieceBits& piece) {
    QW_CHECK(pending < 8 && piece.bytes.size() == (piece.bit_length + 7) / 8);
    const std::size_t n = piece.bytes.size();
    const unsigned next_pending = unsigned((pending + piece.bit_length) % 8);
    if (pending == 0) {
        out.insert(out.end(), piece.bytes.begin(), piece.bytes.end());
        return next_pending;
    }
    QW_CHECK(!out.empty());
    // The piece's bits go in after the `pending` bits of the stream's last byte: every byte of the piece splits
    // over two output bytes. Words of 8 bytes move at once; the carry holds the bits pushed out of the word.
    const std::size_t base = out.size() - 1;
    const std::size_t total_bits = pending + std::size_t(piece.bit_length);
    out.resize(base + (total_bits + 7) / 8 + kStoreSlack);
    const std::uint8_t* src = piece.bytes.data();
    std::uint8_t* dst = out.data() + base;
    const unsigned shift = pending;
    std::uint64_t carry = dst[0] & ((1u << shift) - 1);
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        const std::uint64_t word = load_word(src + i);
        store_word(dst + i, carry | word << shift);
        carry = word >> (64 - shift);
    }
    for (; i < n; ++i) {
        dst[i] = std::uint8_t(carry | unsigned(src[i]) << shift);
        carry = std::uint64_t(src[i]) >> (8 - shift);
    }
    dst[n] = std::uint8_t(carry);
    out.resize(base + (total_bits + 7) / 8);
    return next_pending;
}

namespace {

// Bits [from, from + 8) of `piece`, least significant first; zero past its last byte.
inline std::uint8_t piece_byte_at(const PieceBits& piece, std::uint64_t from) {
    const std::size_t n = piece.bytes.size();
    const std::size_t byte = std::size_t(from / 8);
    const unsigned shift = unsigned(from % 8);
    const unsigned low = byte < n ? piece.bytes[byte] : 0u;
    const unsigned high = shift != 0 && byte + 1 < n ? piece.bytes[byte + 1] : 0u;
    return std::uint8_t(low >> shift | high << (8 - shift));
}

}  // namespace

void place_piece_bits(std::span<std::uint8_t> out, std::uint64_t offset, const PieceBits& piece,
                      const PieceBits* next) {
    QW_CHECK(piece.bytes.size() == (piece.bit_length + 7) / 8);
    QW_CHECK(next == nullptr || (next->bit_length >= 8 && next->bytes.size() == (next->bit_length + 7) / 8));
    const std::uint64_t end = offset + piece.bit_length;  // where `next` starts
    const std::size_t first = std::size_t((offset + 7) / 8);
    const std::size_t stop = std::size_t((end + 7) / 8);  // one past the last owned byte
    QW_CHECK(stop <= out.size());
    if (first >= stop) return;
    // Output byte b holds the piece's bits from 8b - offset on. Whole words while all eight bytes lie inside the
    // piece: each comes from one unaligned 8-byte load and the byte after it.
    const std::uint8_t* src = piece.bytes.data();
    const std::size_t n = piece.bytes.size();
    std::uint8_t* dst = out.data();
    std::size_t b = first;
    const unsigned shift = unsigned((8 * std::uint64_t(first) - offset) % 8);  // 8b - offset = 8k + shift
    std::size_t k = std::size_t((8 * std::uint64_t(first) - offset) / 8);
    if (shift == 0) {
        for (; 8 * std::uint64_t(b + 8) <= end && k + 8 <= n; b += 8, k += 8) store_word(dst + b, load_word(src + k));
    } else {
        for (; 8 * std::uint64_t(b + 8) <= end && k + 9 <= n; b += 8, k += 8) {
            store_word(dst + b, load_word(src + k) >> shift | std::uint64_t(src[k + 8]) << (64 - shift));
        }
    }
    for (; b < stop; ++b) {
        const std::uint64_t at = 8 * std::uint64_t(b);
        unsigned value = piece_byte_at(piece, at - offset);
        // The byte that holds the piece's last bits starts the next piece too.
        if (next != nullptr && at + 8 > end) value |= unsigned(next->bytes[0]) << (end - at);
        dst[b] = std::uint8_t(value);
    }
}

}  // namespace quirewell::flate
