#include "flate_native/deflate.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <memory>

#include "core/result.h"
#include "flate_native/deflate_tables.h"
#include "flate_native/limits.h"

namespace quirewell::flate_native {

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

}  // namespace

std::vector<DeflateToken> deflate_compress_piece(std::span<const std::uint8_t> data, std::uint32_t effort,
                                                 std::size_t start, std::size_t end) {
    QW_CHECK(start <= end && end <= data.size());
    DeflateThreadState& state = thread_state();
    StateLease lease(state);
    const std::uint32_t max_candidates = std::min(effort, kMaxEffort);
    const std::size_t m = end - start;
    std::vector<DeflateToken> tokens;
    if (m == 0) return tokens;
    QW_CHECK(m <= kTokenPieceSize * 32768);  // positions must fit the signed 32-bit link entries

    if (++state.generation == 0) {
        state.tag.fill(0);
        state.generation = 1;
    }
    const std::uint32_t gen = state.generation;
    if (state.link.size() < m) state.link.resize(m, -1);
    tokens.reserve(m / 2);

    const std::uint8_t* d = data.data() + start;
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
            tokens.push_back(DeflateToken::literal(d[p]));
            ++p;
            continue;
        }
        std::int64_t c = insert(p);
        if (c < 0) {
            tokens.push_back(DeflateToken::literal(d[p]));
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
            tokens.push_back(DeflateToken::literal(d[p]));
            ++p;
            continue;
        }
        tokens.push_back(DeflateToken::match(std::uint16_t(best_length), std::uint16_t(best_distance)));
        for (std::size_t q = p + 1; q < p + best_length && q + 3 <= m; ++q) insert(q);
        p += best_length;
    }
    return tokens;
}

void write_fixed_block(DeflateBitWriter& writer, std::span<const DeflateToken> tokens, bool final) {
    writer.put(final ? 3u : 2u, 3);
    for (const DeflateToken& token : tokens) {
        if (token.is_literal()) {
            const FixedCode code = kFixedCodes[token.length];
            writer.put(code.bits, code.width);
            continue;
        }
        const unsigned li = kLengthIndex[token.length];
        const FixedCode code = kFixedCodes[257 + li];
        writer.put(code.bits, code.width);
        if (kLengthExtra[li] != 0) writer.put(token.length - kLengthBase[li], kLengthExtra[li]);
        const unsigned ds = distance_symbol(token.distance);
        writer.put(reverse_bits(ds, 5), 5);
        if (kDistExtra[ds] != 0) writer.put(token.distance - kDistBase[ds], kDistExtra[ds]);
    }
    writer.put(0, 7);
}

}  // namespace quirewell::flate_native
