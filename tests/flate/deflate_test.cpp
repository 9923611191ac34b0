#include "flate/deflate.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "flate/inflate.h"
#include "flate/zlib_compress.h"
#include "parallel/parallel.h"

namespace fn = quirewell::flate;

namespace {

using Bytes = std::vector<std::uint8_t>;
using Tokens = std::vector<fn::DeflateToken>;

Bytes random_bytes(std::size_t n, std::uint32_t seed, int alphabet = 256) {
    std::mt19937 rng(seed);
    Bytes out(n);
    for (auto& b : out) b = std::uint8_t(rng() % unsigned(alphabet));
    return out;
}

}  // namespace

TEST(DeflateCompressPiece, ShortPiecesAreLiterals) {
    const Bytes data = {'a', 'b', 'a'};
    EXPECT_TRUE(fn::deflate_compress_piece(data, 64, 1, 1).empty());
    EXPECT_EQ(fn::deflate_compress_piece(data, 64, 0, 1), (Tokens{fn::DeflateToken::literal('a')}));
    EXPECT_EQ(fn::deflate_compress_piece(data, 64, 1, 3),
              (Tokens{fn::DeflateToken::literal('b'), fn::DeflateToken::literal('a')}));
}

TEST(DeflateCompressPiece, RunOfEqualBytes) {
    const Bytes data(300, 'z');
    EXPECT_EQ(fn::deflate_compress_piece(data, 64, 0, data.size()),
              (Tokens{fn::DeflateToken::literal('z'), fn::DeflateToken::match(258, 1), fn::DeflateToken::match(41, 1)}));
}

TEST(DeflateCompressPiece, WindowAndPieceBounds) {
    // A 16-byte pattern repeated after 40000 random bytes is out of the window.
    Bytes data = random_bytes(16, 1);
    const Bytes filler = random_bytes(40000, 2, 7);  // a small alphabet: plenty of local matches, no far ones needed
    Bytes far = data;
    far.insert(far.end(), filler.begin(), filler.end());
    far.insert(far.end(), data.begin(), data.end());
    const Tokens tokens = fn::deflate_compress_piece(far, 64, 0, far.size());
    std::size_t at = 0;
    for (const auto& t : tokens) {
        if (!t.is_literal()) {
            EXPECT_LE(t.distance, 32768u);
        }
        at += t.is_literal() ? 1 : t.length;
    }
    EXPECT_EQ(at, far.size());

    // A piece is a stream of its own: its first bytes never match bytes before `start`.
    const Bytes twice = {'a', 'b', 'c', 'd', 'a', 'b', 'c', 'd'};
    EXPECT_EQ(fn::deflate_compress_piece(twice, 64, 4, 8).size(), 4u);
}

TEST(DeflateCompressPiece, EffortBoundsTheChain) {
    // "abc" five times with different continuations, then "abcEFGH": the full match is the fifth candidate.
    const std::string text = "abcEFGH1abc1234abc5678abc9012abc3456abcEFGH";
    const Bytes data(text.begin(), text.end());
    const auto deep = fn::deflate_compress_piece(data, 64, 0, data.size());
    const auto shallow = fn::deflate_compress_piece(data, 4, 0, data.size());
    EXPECT_EQ(deep.back(), fn::DeflateToken::match(7, 36));
    EXPECT_EQ(shallow[shallow.size() - 2], fn::DeflateToken::match(3, 7));  // only "abc" among the first four

    // Equal lengths: the nearer candidate wins.
    const std::string tie = "abcdXabcdYabcd";
    const Bytes tie_bytes(tie.begin(), tie.end());
    EXPECT_EQ(fn::deflate_compress_piece(tie_bytes, 64, 0, tie_bytes.size()).back(), fn::DeflateToken::match(4, 5));
}

TEST(DeflateCompressPiece, BothMatchIndexesGiveTheSameTokens) {
    // The bucket rings and the position links must name the same candidates in the same order for every effort:
    // long chains that wrap a ring (two letters), matches at exactly the window's distance and one byte beyond it,
    // maximal runs, noise, and text. Each token list must also rebuild the piece.
    const Bytes noise = random_bytes(32768, 41);
    Bytes window_edge = noise;  // the copy starts exactly 32768 bytes back
    window_edge.insert(window_edge.end(), noise.begin(), noise.end());
    Bytes past_edge = noise;  // one byte more: out of reach
    past_edge.push_back('#');
    past_edge.insert(past_edge.end(), noise.begin(), noise.end());
    Bytes text;
    for (const char* words = "total due the net amount of the page report "; text.size() < 70000;) {
        const Bytes number = random_bytes(3, std::uint32_t(text.size()), 10);
        text.insert(text.end(), words, words + 44);
        for (std::uint8_t digit : number) text.push_back(std::uint8_t('0' + digit));
    }
    struct Case {
        const char* name;
        Bytes data;
    };
    const Case cases[] = {{"two-letters", random_bytes(70000, 42, 2)}, {"window-edge", window_edge},
                          {"past-edge", past_edge},                    {"zeros", Bytes(70000, 0)},
                          {"noise", random_bytes(50000, 43)},          {"text", text}};
    for (const Case& c : cases) {
        for (std::uint32_t effort : {0u, 1u, 4u, 63u, 64u}) {
            SCOPED_TRACE(std::string(c.name) + " at effort " + std::to_string(effort));
            const Tokens rings = fn::deflate_compress_piece(c.data, effort, 0, c.data.size(), fn::MatchIndex::BucketRings);
            const Tokens links =
                fn::deflate_compress_piece(c.data, effort, 0, c.data.size(), fn::MatchIndex::PositionLinks);
            EXPECT_EQ(rings, links);
            EXPECT_EQ(fn::deflate_compress_piece(c.data, effort, 0, c.data.size()), links);
            Bytes rebuilt;
            for (const fn::DeflateToken& t : rings) {
                if (t.is_literal()) {
                    rebuilt.push_back(std::uint8_t(t.length));
                    continue;
                }
                ASSERT_TRUE(t.distance >= 1 && t.distance <= 32768 && t.distance <= rebuilt.size());
                ASSERT_TRUE(t.length >= 3 && t.length <= 258);
                for (unsigned i = 0; i < t.length; ++i) rebuilt.push_back(rebuilt[rebuilt.size() - t.distance]);
            }
            EXPECT_EQ(rebuilt, c.data);
        }
    }
    // A copy exactly the window back is found (all but its last two bytes, too short for a match); one byte
    // further back it is not.
    std::size_t copied = 0;
    for (const fn::DeflateToken& t : fn::deflate_compress_piece(window_edge, 64, 0, window_edge.size())) {
        if (!t.is_literal() && t.distance == 32768) copied += t.length;
    }
    EXPECT_EQ(copied, 32766u);
    const Tokens past = fn::deflate_compress_piece(past_edge, 64, 0, past_edge.size());
    for (const fn::DeflateToken& t : past) EXPECT_TRUE(t.is_literal() || t.distance < 32768);
}

namespace {

// Greedy LZ77 as the tokeniser is meant to choose, written plainly: every earlier position within the window whose
// 3 bytes fall in p's bucket is a candidate, nearest first (a bucket mixes strings, and every entry counts toward
// the effort); of the first max(1, min(effort, 64)) the longest run of at least 3 wins, the nearest on a tie.
Tokens reference_tokens(const Bytes& data, std::uint32_t effort) {
    const auto bucket = [&](std::size_t q) {
        return ((std::uint32_t(data[q]) << 16 | std::uint32_t(data[q + 1]) << 8 | data[q + 2]) * 0x1E35A7BDu) >> 17;
    };
    const std::size_t candidates = std::max<std::uint32_t>(1, std::min<std::uint32_t>(effort, 64));
    std::vector<std::vector<std::size_t>> positions(32768);
    Tokens tokens;
    const std::size_t m = data.size();
    std::size_t p = 0;
    while (p < m) {
        unsigned best = 0, best_distance = 0;
        if (p + 3 <= m) {
            const std::vector<std::size_t>& chain = positions[bucket(p)];
            const unsigned limit = unsigned(std::min<std::size_t>(m - p, 258));
            for (std::size_t k = 0; k < candidates && k < chain.size(); ++k) {
                const std::size_t q = chain[chain.size() - 1 - k];
                if (p - q > 32768) break;
                unsigned run = 0;
                while (run < limit && data[q + run] == data[p + run]) ++run;
                if (run >= 3 && run > best) {
                    best = run;
                    best_distance = unsigned(p - q);
                }
            }
        }
        const std::size_t step = best >= 3 ? best : 1;
        tokens.push_back(best >= 3 ? fn::DeflateToken::match(std::uint16_t(best), std::uint16_t(best_distance))
                                   : fn::DeflateToken::literal(data[p]));
        for (std::size_t q = p; q < p + step && q + 3 <= m; ++q) positions[bucket(q)].push_back(q);
        p += step;
    }
    return tokens;
}

}  // namespace

TEST(DeflateCompressPiece, TokensAreThoseOfThePlainGreedyChoice) {
    // Page content: text shows of 4-digit glyph codes, the strings that repeat most in the documents written.
    std::string content;
    std::mt19937 rng(7);
    for (int line = 0; content.size() < 60000; ++line) {
        content += "BT\n/F2 9 Tf\n56.693 " + std::to_string(775 - line % 60) + ".89 Td\n[<";
        for (int glyph = 0; glyph < 70; ++glyph) {
            static constexpr char kHex[] = "0123456789ABCDEF";
            const unsigned code = 3 + rng() % 80;
            content += {'0', '0', kHex[code >> 4], kHex[code & 15]};
            if (glyph % 11 == 10) content += "> 21.97266 <";
        }
        content += ">] TJ\nET\n";
    }
    struct Case {
        const char* name;
        Bytes data;
    };
    const Case cases[] = {{"content", Bytes(content.begin(), content.end())},
                          {"two-letters", random_bytes(40000, 44, 2)},
                          {"small-alphabet", random_bytes(40000, 45, 5)},
                          {"noise", random_bytes(20000, 46)},
                          // A match that runs to the last byte, and pieces that end 3 and 4 bytes after a repeat.
                          {"ends-in-match", Bytes{'x', 'a', 'b', 'c', 'd', 'y', 'a', 'b', 'c', 'd'}},
                          {"ends-3-after", Bytes{'a', 'b', 'c', 'q', 'a', 'b', 'c'}},
                          {"ends-4-after", Bytes{'a', 'b', 'c', 'd', 'q', 'a', 'b', 'c', 'd'}}};
    for (const Case& c : cases) {
        for (std::uint32_t effort : {1u, 8u, 64u}) {
            SCOPED_TRACE(std::string(c.name) + " at effort " + std::to_string(effort));
            const Tokens expected = reference_tokens(c.data, effort);
            for (fn::MatchIndex index :
                 {fn::MatchIndex::Auto, fn::MatchIndex::BucketRings, fn::MatchIndex::PositionLinks}) {
                EXPECT_EQ(fn::deflate_compress_piece(c.data, effort, 0, c.data.size(), index), expected);
            }
        }
    }
}

TEST(WriteFixedBlock, LiteralWidths) {
    Bytes out;
    fn::DeflateBitWriter writer(out);
    fn::write_fixed_block(writer, {}, true);
    EXPECT_EQ(writer.pending_bits() + 8 * out.size(), 10u);

    Bytes low, high;
    fn::DeflateBitWriter wl(low), wh(high);
    const Tokens lows(8, fn::DeflateToken::literal(143)), highs(8, fn::DeflateToken::literal(144));
    fn::write_fixed_block(wl, lows, true);
    fn::write_fixed_block(wh, highs, true);
    EXPECT_EQ(wl.pending_bits() + 8 * low.size(), 10u + 64);
    EXPECT_EQ(wh.pending_bits() + 8 * high.size(), 10u + 72);
}

TEST(DeflateEncodePiece, SameBitsAsTheTokenWriterAtEveryBitOffset) {
    // Pieces coded on their own and shifted into place must give exactly the serial writer's bits, whatever the
    // bit offset the previous piece left: short pieces (the byte-by-byte tail of the join) and long ones (words).
    const Bytes mixed = random_bytes(20000, 11, 6);
    struct Case {
        const char* name;
        std::size_t start, end;
        bool final;
    };
    const Case cases[] = {{"empty", 0, 0, false}, {"empty-final", 0, 0, true}, {"three", 5, 8, true},
                          {"forty", 100, 140, false}, {"long", 0, mixed.size(), true}, {"tail", 19990, 20000, false}};
    for (const Case& c : cases) {
        const Tokens tokens = fn::deflate_compress_piece(mixed, 64, c.start, c.end);
        const fn::PieceBits piece = fn::deflate_encode_piece(mixed, 64, c.start, c.end, c.final);
        ASSERT_EQ(piece.bytes.size(), (piece.bit_length + 7) / 8);
        for (unsigned offset = 0; offset < 8; ++offset) {
            SCOPED_TRACE(std::string(c.name) + " at bit offset " + std::to_string(offset));
            // One byte and `offset` bits of the stream before the piece.
            const std::uint32_t before = 0x5A5Au & ((1u << (8 + offset)) - 1);
            Bytes serial;
            fn::DeflateBitWriter writer(serial);
            writer.put(before, 8 + offset);
            write_fixed_block(writer, tokens, c.final);
            const unsigned serial_pending = writer.pending_bits();
            writer.flush();

            Bytes joined;
            fn::DeflateBitWriter prefix(joined);
            prefix.put(before, 8 + offset);
            prefix.flush();
            const unsigned pending = fn::append_piece_bits(joined, offset, piece);
            EXPECT_EQ(pending, serial_pending);
            EXPECT_EQ(joined, serial);
        }
    }
}

TEST(DeflatePlacePieceBits, EachPieceWritesOnlyItsOwnBytesAndTogetherTheSerialJoin) {
    // Pieces of many lengths put every bit offset 0..7 at a piece start, and both the word loop and the byte tail
    // to work. Each piece placed alone into a poisoned buffer must touch exactly its own bytes (so pieces placed
    // on different threads never write the same byte), and all of them, placed in any order, the serial join.
    const Bytes mixed = random_bytes(60000, 17, 5);
    std::vector<fn::PieceBits> pieces;
    std::size_t start = 0;
    for (std::size_t length : {0u, 1u, 3u, 9u, 40u, 123u, 3000u, 7u, 16000u, 2u, 501u, 64u, 30000u}) {
        const std::size_t end = std::min(start + length, mixed.size());
        pieces.push_back(fn::deflate_encode_piece(mixed, 64, start, end, false));
        start = end;
    }
    pieces.push_back(fn::deflate_encode_piece(mixed, 64, start, mixed.size(), true));

    Bytes serial = {0x78, 0x01};
    unsigned pending = 0;
    for (const fn::PieceBits& piece : pieces) pending = fn::append_piece_bits(serial, pending, piece);

    std::vector<std::uint64_t> offsets = {16};
    for (const fn::PieceBits& piece : pieces) offsets.push_back(offsets.back() + piece.bit_length);
    ASSERT_EQ(serial.size(), (offsets.back() + 7) / 8);
    std::set<unsigned> residues;
    for (std::size_t i = 0; i < pieces.size(); ++i) residues.insert(unsigned(offsets[i] % 8));
    EXPECT_EQ(residues.size(), 8u);

    constexpr std::uint8_t kPoison = 0xA5;
    Bytes together(serial.size(), kPoison);
    together[0] = 0x78;
    together[1] = 0x01;
    std::vector<std::size_t> order(pieces.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = order.size() - 1 - i;
    std::swap(order[2], order[7]);
    for (std::size_t i : order) {
        SCOPED_TRACE("piece " + std::to_string(i) + " at bit " + std::to_string(offsets[i]));
        const fn::PieceBits* next = i + 1 < pieces.size() ? &pieces[i + 1] : nullptr;
        Bytes alone(serial.size(), kPoison);
        fn::place_piece_bits(alone, offsets[i], pieces[i], next);
        const std::size_t first = std::size_t((offsets[i] + 7) / 8), stop = std::size_t((offsets[i + 1] + 7) / 8);
        for (std::size_t b = 0; b < alone.size(); ++b) {
            if (b >= first && b < stop) {
                ASSERT_EQ(alone[b], serial[b]) << "owned byte " << b;
            } else {
                ASSERT_EQ(alone[b], kPoison) << "byte " << b << " belongs to another piece";
            }
        }
        fn::place_piece_bits(together, offsets[i], pieces[i], next);
    }
    EXPECT_EQ(together, serial);
}

TEST(ZlibCompress, FramingAndPieces) {
    EXPECT_EQ(fn::zlib_compress({}), (Bytes{0x78, 0x01, 0x03, 0x00, 0x00, 0x00, 0x00, 0x01}));

    EXPECT_EQ(fn::split_ranges(0, 5), (std::vector<fn::PieceRange>{{0, 0}}));
    EXPECT_EQ(fn::split_ranges(11, 5), (std::vector<fn::PieceRange>{{0, 5}, {5, 10}, {10, 11}}));
    EXPECT_EQ(fn::split_ranges(2, 0), (std::vector<fn::PieceRange>{{0, 1}, {1, 2}}));

    for (std::size_t n : {std::size_t(131072), std::size_t(131073), std::size_t(1048577), std::size_t(3 << 20)}) {
        SCOPED_TRACE(n);
        const Bytes data = random_bytes(n, std::uint32_t(n), 16);
        const Bytes stream = fn::zlib_compress(data);
        auto back = fn::zlib_inflate(stream, n);
        ASSERT_TRUE(back.ok()) << back.error().message();
        EXPECT_EQ(back.value(), data);
        const auto ranges = fn::split_ranges(n, fn::kTokenPieceSize);
        std::vector<fn::AdlerPieceSum> sums;
        for (const auto& r : ranges) sums.push_back(fn::adler32_piece(data, r));
        EXPECT_EQ(fn::combine_adler32(sums), fn::adler32(data));
    }
}

TEST(ZlibCompress, EffortClamps) {
    const Bytes data = random_bytes(200000, 7, 4);
    EXPECT_EQ(fn::zlib_compress(data, 0), fn::zlib_compress(data, 1));
    EXPECT_EQ(fn::zlib_compress(data, 64), fn::zlib_compress(data, 1000));
    EXPECT_NE(fn::zlib_compress(data, 1), fn::zlib_compress(data, 64));
}

TEST(ZlibCompress, SameBytesForAnyWorkerCountAndOnWorkers) {
    const Bytes data = random_bytes(5 * 131072 + 77, 21, 24);
    const Bytes one = quirewell::parallel::with_worker_count(1, [&] { return fn::zlib_compress(data); });
    for (std::size_t workers : {2u, 3u, 16u}) {
        SCOPED_TRACE(workers);
        EXPECT_EQ(quirewell::parallel::with_worker_count(workers, [&] { return fn::zlib_compress(data); }), one);
    }
    // Nested inside a parallel map: each job compresses sequentially on its worker, with the same result.
    const std::vector<int> jobs = {0, 1, 2, 3};
    const auto nested = quirewell::parallel::with_worker_count(4, [&] {
        return quirewell::parallel::parallel_chunk_map(
            std::span<const int>(jobs), [&](std::size_t, const int&) { return fn::zlib_compress(data); });
    });
    for (const Bytes& out : nested) EXPECT_EQ(out, one);
}
