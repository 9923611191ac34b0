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
constexpr unsigned kMaxMatch = 258;
// Each hash bucket keeps the gaps between its last kRingSize positions: enough for the deepest chain walk.
constexpr std::size_t kRingSize = 64;
static_assert(kRingSize >= kMaxEffort && (kRingSize & (kRingSize - 1)) == 0);
// The gap of a bucket's first position within the window: further back than any window, so a walk ends there.
constexpr std::uint16_t kNoGap = 0xFFFF;
static_assert(kNoGap > kWindowSize);
// How far a piece's stamps start past the end of the previous piece's: more than a window.
constexpr std::uint32_t kStampGap = std::uint32_t(kWindowSize) + 1;

// Per-thread tokeniser tables, kept from piece to piece. Positions in `head` are stamped: a piece's position q is
// stored as base + q, and `base` moves kStampGap past the end of every piece, so an entry of an earlier piece lies
// further back than any window and reads as empty. No table is cleared between pieces (a small piece costs nothing
// for the 32768 buckets it does not touch); only when the stamps would overflow is `head` cleared once.
//
// Two equivalent indexes of the same chains (every earlier position of the piece whose 3-byte hash is the bucket's,
// nearest first) serve the two kinds of data:
//  - bucket rings: `gaps` holds, per bucket, the distance from each of its last kRingSize positions to the one
//    before (kNoGap when there is none within the window). A walk reads one bucket's gaps in sequence, so the
//    loads do not wait on each other; fast on data with few distinct 3-byte strings (text), where the rings stay
//    in cache;
//  - position links: `link[q]` is the distance from q to the position before it in q's bucket (kNoGap likewise).
//    A walk follows one link after the other, but an insertion writes only the next link in sequence; fast on data
//    with many distinct 3-byte strings (noisy binary), where rings of 32768 buckets would not stay in cache.
// Both give the same candidates in the same order, so the choice (made per piece) never changes the output.
struct DeflateThreadState {
    std::unique_ptr<std::uint32_t[]> head = std::make_unique<std::uint32_t[]>(kHashSize);  // 0: never used
    std::unique_ptr<std::uint8_t[]> newest = std::make_unique<std::uint8_t[]>(kHashSize);  // ring slot of head
    // A gap is read only after this piece wrote it (a walk stops at the kNoGap its bucket's first position wrote),
    // so the rings need no clearing; their pages are touched only for the buckets the data uses.
    std::unique_ptr<std::uint16_t[]> gaps = std::make_unique_for_overwrite<std::uint16_t[]>(kHashSize * kRingSize);
    std::vector<std::uint16_t> link;  // sized to the largest piece that used it on this thread
    std::uint32_t base = kStampGap;
    bool in_use = false;
};

DeflateThreadState& thread_state() {
    thread_local std::unique_ptr<DeflateThreadState> state = std::make_unique<DeflateThreadState>();
    return *state;
}

// The bucket of the 3 bytes at p: (p[0] << 16 | p[1] << 8 | p[2]) * 0x1E35A7BD >> 17. Every earlier position of the
// bucket counts toward the walk's candidates, so the buckets (this very function) fix the tokens. The bytes are read
// as one big-endian word whose low byte is dropped, where at least 4 bytes are readable.
inline std::uint32_t hash3(const std::uint8_t* p) {
    return ((std::uint32_t(p[0]) << 16 | std::uint32_t(p[1]) << 8 | p[2]) * 0x1E35A7BDu) >> 17;
}
inline std::uint32_t hash3_wide(const std::uint8_t* p) {
    std::uint32_t v;
    std::memcpy(&v, p, 4);
    if constexpr (std::endian::native == std::endian::little) v = __builtin_bswap32(v);
    return ((v >> 8) * 0x1E35A7BDu) >> 17;
}

// Little-endian 32-bit load, whatever the host order: byte k holds bits 8k..8k+7.
inline std::uint32_t load_u32(const std::uint8_t* p) {
    if constexpr (std::endian::native == std::endian::little) {
        std::uint32_t v;
        std::memcpy(&v, p, 4);
        return v;
    } else {
        return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
    }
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

// Length 3..258 -> its fixed code followed by its extra bits, as one field.
constexpr std::array<FixedCode, 259> make_length_fields() {
    std::array<FixedCode, 259> fields{};
    for (unsigned l = 3; l <= 258; ++l) {
        const unsigned li = kLengthIndex[l];
        const FixedCode code = kFixedCodes[257 + li];
        fields[l] = FixedCode{std::uint16_t(code.bits | (l - kLengthBase[li]) << code.width),
                              std::uint8_t(code.width + kLengthExtra[li])};
    }
    return fields;
}
constexpr std::array<FixedCode, 259> kLengthFields = make_length_fields();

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

// Bucket rings are chosen when a sample of the piece's first positions shows few distinct hashes: the rings of
// that many buckets stay in cache. A piece too short to sample keeps the links, whose memory grows with the piece
// rather than with the buckets it touches (each touched ring is a page to fault in on a fresh thread).
constexpr std::size_t kSamplePositions = 4096;
constexpr std::uint32_t kRingMinimumEffort = 32;
bool few_distinct_hashes(const std::uint8_t* d, std::size_t m) {
    if (m < 2 * kSamplePositions) return false;
    std::array<std::uint64_t, kHashSize / 64> seen{};
    std::size_t distinct = 0;
    for (std::size_t q = 0; q < kSamplePositions; ++q) {
        const std::uint32_t h = hash3_wide(d + q);  // q + 4 <= m
        const std::uint64_t bit = std::uint64_t(1) << (h % 64);
        distinct += (seen[h / 64] & bit) == 0;
        seen[h / 64] |= bit;
    }
    // Text shows about one distinct hash in five positions, noisy binary one in two or more.
    return distinct * 3 < kSamplePositions;
}

// The longest match for position p among the candidates that `next` yields, nearest first: greedy LZ77's choice.
// Candidates are named by their distance back from p; `first` is the nearest one's (at most the window), and
// next(distance) gives the distance of the candidate after the one at `distance` (called in chain order, once per
// candidate but the last), above the window when the chain ends. At most `max_candidates` are examined; a longer
// match always wins, so on equal lengths the nearer one stays. Returns {length, distance}, length 0 when none
// reaches 3.
struct Match {
    unsigned length = 0;
    unsigned distance = 0;
};
template <typename Next>
inline Match longest_match(const std::uint8_t* d, std::size_t m, std::size_t p, std::size_t first,
                           std::uint32_t max_candidates, Next next) {
    const std::uint8_t* const here = d + p;
    const unsigned limit = unsigned(std::min<std::size_t>(m - p, kMaxMatch));
    // A candidate can be longer than the best so far only if it agrees with p on the 4 bytes ending at the best
    // length (on the first 3 before any match): the rest are skipped unmeasured, and the measured ones are still
    // judged by their whole run. Every load stays before p + limit (a candidate lies before p).
    unsigned probe_at = 0;
    std::uint32_t probe_mask = 0xFFFFFF;
    std::uint32_t probe = std::uint32_t(here[0]) | std::uint32_t(here[1]) << 8 | std::uint32_t(here[2]) << 16;
    Match best;
    std::size_t distance = first;
    for (std::uint32_t remaining = max_candidates;;) {
        const std::uint8_t* cand = here - distance;
        if ((load_u32(cand + probe_at) & probe_mask) == probe) {
            const unsigned run = common_run(cand, here, limit);
            if (run > best.length && run >= 3) {
                best = Match{run, unsigned(distance)};
                if (run == limit) break;  // nothing later can be longer, and ties keep the nearer match
                probe_at = run - 3;
                probe_mask = 0xFFFFFFFF;
                probe = load_u32(here + probe_at);
            }
        }
        if (--remaining == 0) break;
        distance = next(distance);
        if (distance > kWindowSize) break;
    }
    return best;
}

// Greedy LZ77 over d[0, m), handing each token to `sink` (literal(byte), match(length, distance)) as it is
// chosen. One body serves the token list and the direct bit coder, so both see exactly the same tokens.
template <typename Sink>
void tokenise(DeflateThreadState& state, const std::uint8_t* d, std::size_t m, std::uint32_t effort, MatchIndex index,
              Sink& sink) {
    // Effort 0 examines one candidate, as effort 1 does.
    const std::uint32_t max_candidates = std::max<std::uint32_t>(1, std::min(effort, kMaxEffort));
    QW_CHECK(m < 0x7FFFFFFF);  // positions and stamps must fit 32 bits
    if (state.base > 0xFFFFFFFFu - std::uint32_t(m) - kStampGap) {  // the next piece's base must fit
        std::fill_n(state.head.get(), kHashSize, 0u);
        state.base = kStampGap;
    }
    const std::uint32_t base = state.base;
    state.base += std::uint32_t(m) + kStampGap;
    std::uint32_t* head = state.head.get();

    // How far back from q bucket h's newest position lies: above the window when it has none in this piece
    // (never used: stamp 0; an earlier piece's stamps lie at least kStampGap below this piece's base).
    auto back = [&](std::uint32_t h, std::size_t q) -> std::uint32_t { return std::uint32_t(q) + base - head[h]; };

    // The shared loop: `insert(h, q)` records position q in bucket h, `find(h, p, first)` picks p's match.
    auto run = [&](auto& insert, auto& find) {
        std::size_t p = 0;
        while (p < m) {
            if (p + 3 > m) {
                sink.literal(d[p]);
                ++p;
                continue;
            }
            const std::uint32_t h = p + 4 <= m ? hash3_wide(d + p) : hash3(d + p);
            const std::uint32_t first = back(h, p);
            Match match;
            if (first <= kWindowSize) match = find(h, p, first);
            insert(h, p);
            if (match.length < 3) {
                sink.literal(d[p]);
                ++p;
                continue;
            }
            sink.match(match.length, match.distance);
            // The positions inside the match, up to the last that starts 3 bytes (4 for the word read).
            const std::size_t stop = std::min(p + match.length, m - 2);
            const std::size_t wide_stop = std::min(stop, m - 3);
            std::size_t q = p + 1;
            for (; q < wide_stop; ++q) insert(hash3_wide(d + q), q);
            for (; q < stop; ++q) insert(hash3(d + q), q);
            p += match.length;
        }
    };

    // The rings pay for their dearer insertions only on long walks.
    const bool rings = index == MatchIndex::Auto ? max_candidates >= kRingMinimumEffort && few_distinct_hashes(d, m)
                                                 : index == MatchIndex::BucketRings;
    if (rings) {
        std::uint16_t* gaps = state.gaps.get();
        std::uint8_t* newest = state.newest.get();
        auto insert = [&](std::uint32_t h, std::size_t q) {
            const std::uint32_t slot = std::uint32_t(newest[h] + 1) % kRingSize;
            newest[h] = std::uint8_t(slot);
            gaps[h * kRingSize + slot] = std::uint16_t(std::min<std::uint32_t>(back(h, q), kNoGap));
            head[h] = base + std::uint32_t(q);
        };
        auto find = [&](std::uint32_t h, std::size_t p, std::size_t first) {
            const std::uint16_t* ring = gaps + h * kRingSize;
            // The candidate after the k-th (k from 1) lies the gap of ring slot newest - k + 1 further back.
            return longest_match(d, m, p, first, max_candidates,
                                 [ring, slot = std::uint32_t(newest[h])](std::size_t distance) mutable {
                                     const std::size_t gap = ring[slot];
                                     slot = (slot - 1) & (kRingSize - 1);
                                     return distance + gap;
                                 });
        };
        run(insert, find);
    } else {
        if (state.link.size() < m) state.link.resize(m);
        std::uint16_t* link = state.link.data();
        auto insert = [&](std::uint32_t h, std::size_t q) {
            link[q] = std::uint16_t(std::min<std::uint32_t>(back(h, q), kNoGap));
            head[h] = base + std::uint32_t(q);
        };
        auto find = [&](std::uint32_t, std::size_t p, std::size_t first) {
            return longest_match(d, m, p, first, max_candidates, [&](std::size_t distance) {
                return distance + link[p - distance];
            });
        };
        run(insert, find);
    }
}

// The fixed codes of one literal or one match, put through any writer with put(value, width).
template <typename Writer>
inline void put_literal(Writer& writer, std::uint8_t byte) {
    const FixedCode code = kFixedCodes[byte];
    writer.put(code.bits, code.width);
}

// A match goes out as one field of at most 31 bits: the length's code and extra bits (at most 13, from
// kLengthFields), then the distance's 5-bit code and up to 13 extra bits; the same bits as four separate puts.
template <typename Writer>
inline void put_match(Writer& writer, unsigned length, unsigned distance) {
    const FixedCode length_field = kLengthFields[length];
    const unsigned ds = distance_symbol(distance);
    const std::uint32_t distance_field = kReversedDistanceCodes[ds] | (distance - kDistBase[ds]) << 5;
    writer.put(length_field.bits | distance_field << length_field.width, length_field.width + 5u + kDistExtra[ds]);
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
                                                 std::size_t start, std::size_t end, MatchIndex index) {
    QW_CHECK(start <= end && end <= data.size());
    DeflateThreadState& state = thread_state();
    StateLease lease(state);
    const std::size_t m = end - start;
    std::vector<DeflateToken> tokens;
    if (m == 0) return tokens;
    tokens.reserve(m / 2);
    TokenListSink sink{tokens};
    tokenise(state, data.data() + start, m, effort, index, sink);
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
        tokenise(state, data.data() + start, m, effort, MatchIndex::Auto, sink);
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
