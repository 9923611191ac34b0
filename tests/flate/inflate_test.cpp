/*
 * Tests zlib decoding against exact error texts and reasons, mostly with streams made by hand.
 * Short streams are given as bytes; those with Huffman-coded blocks are written bit by bit through
 * `StreamBuilder`, whose `finish` must come last because it pads the final byte and adds header
 * and checksum. The streams are built to break one rule at a time, so the expected reason shows
 * which check fired. Where the body is meant to fail, `finish({})` is enough, since the checksum
 * is not reached.
 */
#include "flate/inflate.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "flate/deflate.h"
#include "flate/zlib_compress.h"

namespace fn = quirewell::flate;

namespace {

using Bytes = std::vector<std::uint8_t>;

// Builds a zlib stream from hand-written DEFLATE bits plus a correct (or given) checksum.
struct StreamBuilder {
    Bytes deflate;
    std::uint64_t buffer = 0;
    unsigned pending = 0;

    // Packs fields from the lowest bit up, as DEFLATE does. `value` must fit in `width` bits, or
    // its excess would be ORed into the next field. Fewer than 8 bits stay pending between calls,
    // so a 32-bit field still fits the buffer. For example, `bits(5, 3)` then `bits(30, 5)` gives
    // 5 + 30 * 8 = 0xF5 as one byte.
    void bits(std::uint32_t value, unsigned width) {
        buffer |= std::uint64_t(value) << pending;
        pending += width;
        while (pending >= 8) {
            deflate.push_back(std::uint8_t(buffer));
            buffer >>= 8;
            pending -= 8;
        }
    }
    // A Huffman code, most significant bit first.
    void code(std::uint32_t value, unsigned width) {
        // Sends single bits from the top, because `bits` alone would reverse the code. The test
        // before the decrement lets the unsigned index end at 0 without wrapping inside the loop.
        for (unsigned i = width; i-- > 0;) bits((value >> i) & 1, 1);
    }
    // Applies the fixed literal/length code, whose lengths are 8, 9, 7 and 8 bits over the four
    // ranges. 'q' is 113, so it becomes 0x30 + 113 = 0xA1. Symbols 286 and 287 can be written too,
    // which a test of reserved symbols needs.
    void fixed_literal(unsigned symbol) {
        if (symbol < 144) code(0x30 + symbol, 8);
        else if (symbol < 256) code(0x190 + symbol - 144, 9);
        else if (symbol < 280) code(symbol - 256, 7);
        else code(0xC0 + symbol - 280, 8);
    }
    Bytes finish(const Bytes& expected_output, std::uint32_t adler_xor = 0) {
        // The unused high bits of the last byte are zero.
        if (pending > 0) deflate.push_back(std::uint8_t(buffer));
        pending = 0;
        Bytes out(2 + deflate.size());
        // The two header bytes form 0x7801 = 30721 = 31 * 991, and zlib requires a multiple of 31.
        out[0] = 0x78;
        out[1] = 0x01;
        std::copy(deflate.begin(), deflate.end(), out.begin() + 2);
        const std::uint32_t a = fn::adler32(expected_output) ^ adler_xor;
        // The checksum is stored with its highest byte first, unlike the DEFLATE fields.
        for (int s = 24; s >= 0; s -= 8) out.push_back(std::uint8_t(a >> s));
        return out;
    }
};

std::string error_of(const Bytes& stream, std::size_t limit = 1 << 20) {
    auto out = fn::zlib_inflate(stream, limit);
    return out.ok() ? "ok" : out.error().message();
}

}  // namespace

TEST(ZlibInflate, EmptyStream) {
    // The low bits of 0x03 are a final block with fixed codes; the next seven zero bits are the
    // end-of-block code. The checksum of no output is 1.
    const Bytes stream = {0x78, 0x01, 0x03, 0x00, 0x00, 0x00, 0x00, 0x01};
    auto out = fn::zlib_inflate(stream, 0);
    ASSERT_TRUE(out.ok()) << out.error().message();
    EXPECT_TRUE(out.value().empty());
}

TEST(ZlibInflate, HeaderErrors) {
    struct Case {
        Bytes stream;
        std::string message;
    };
    // Positions in header and checksum errors count from the start of the stream, those in DEFLATE
    // errors from the byte after the 2-byte header. 0x789D leaves remainder 1 modulo 31, while
    // 0x78BB is 31 * 997 and so reaches the dictionary check. With the extra zero byte, the last
    // four bytes still count as the checksum, which leaves one byte after the final block.
    const Case cases[] = {
        {{0x78, 0x01, 0x03, 0x00, 0x00}, "invalid DEFLATE stream at byte 0: zlib stream is too short"},
        {{0x79, 0x01, 0x03, 0x00, 0x00, 0x00, 0x00, 0x01}, "invalid DEFLATE stream at byte 0: zlib stream does not use DEFLATE"},
        {{0x88, 0x01, 0x03, 0x00, 0x00, 0x00, 0x00, 0x01}, "invalid DEFLATE stream at byte 0: zlib window size exceeds 32 KiB"},
        {{0x78, 0x9D, 0x03, 0x00, 0x00, 0x00, 0x00, 0x01}, "invalid DEFLATE stream at byte 1: zlib header check bits are invalid"},
        {{0x78, 0xBB, 0x03, 0x00, 0x00, 0x00, 0x00, 0x01}, "invalid DEFLATE stream at byte 1: preset dictionaries are not supported"},
        {{0x78, 0x01, 0x03, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00} , "invalid DEFLATE stream at byte 2: trailing bytes after final DEFLATE block"},
        {{0x78, 0x01, 0x03, 0x00, 0x00, 0x00, 0x00, 0x02}, "invalid DEFLATE stream at byte 4: Adler-32 checksum mismatch"},
        {{0x78, 0x01, 0x07, 0x00, 0x00, 0x00, 0x00, 0x01}, "invalid DEFLATE stream at byte 1: reserved DEFLATE block type"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        EXPECT_EQ(error_of(c.stream), c.message);
    }
}

TEST(ZlibInflate, LimitIsExact) {
    Bytes data(1000, 'x');
    for (std::size_t i = 0; i < data.size(); i += 7) data[i] = std::uint8_t(i);
    const Bytes stream = fn::zlib_compress(data);
    auto exact = fn::zlib_inflate(stream, data.size());
    ASSERT_TRUE(exact.ok()) << exact.error().message();
    EXPECT_EQ(exact.value(), data);
    auto over = fn::zlib_inflate(stream, data.size() - 1);
    ASSERT_FALSE(over.ok());
    EXPECT_EQ(over.error().reason, "decoded output exceeds configured limit");

    // Stored blocks check the limit before copying too.
    const Bytes stored = {0x78, 0x01, 0x01, 0x03, 0x00, 0xFC, 0xFF, 'a', 'b', 'c', 0x02, 0x4D, 0x01, 0x27};
    EXPECT_EQ(error_of(stored, 3), "ok");
    EXPECT_EQ(error_of(stored, 2), "invalid DEFLATE stream at byte 5: decoded output exceeds configured limit");
}

TEST(ZlibInflate, StoredBlockErrors) {
    struct Case {
        Bytes stream;
        std::string message;
    };
    // The last four bytes belong to the checksum and must not serve as block data. In the second
    // case the length 4 therefore meets only three bytes, and in the third only one byte is left
    // for the 2-byte complement. The last case ends right after the block header.
    const Case cases[] = {
        {{0x78, 0x01, 0x01, 0x03, 0x00, 0xFC, 0xFE, 'a', 'b', 'c', 0x02, 0x4D, 0x01, 0x27},
         "invalid DEFLATE stream at byte 5: stored block length complement is invalid"},
        {{0x78, 0x01, 0x01, 0x04, 0x00, 0xFB, 0xFF, 'a', 'b', 'c', 0x02, 0x4D, 0x01, 0x27},
         "invalid DEFLATE stream at byte 5: stored block exceeds compressed input"},
        {{0x78, 0x01, 0x01, 0x03, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01},
         "invalid DEFLATE stream at byte 3: unexpected end of stored block header"},
        {{0x78, 0x01, 0x01, 0x03, 0x00, 0x00, 0x01}, "invalid DEFLATE stream at byte 1: unexpected end of stored block header"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        EXPECT_EQ(error_of(c.stream), c.message);
    }
}

TEST(ZlibInflate, FixedBlockMatchesAndErrors) {
    {
        // One literal, then distance 1 length 258: 259 equal bytes.
        StreamBuilder b;
        b.bits(3, 3);
        b.fixed_literal('q');
        // Symbol 285 means length 258 and takes no extra bits. At distance 1 the source overlaps
        // the output, so the copy must read bytes it has just written.
        b.fixed_literal(285);
        b.code(0, 5);
        b.fixed_literal(256);
        const Bytes expected(259, 'q');
        auto out = fn::zlib_inflate(b.finish(expected), 1 << 20);
        ASSERT_TRUE(out.ok()) << out.error().message();
        EXPECT_EQ(out.value(), expected);
    }
    struct Case {
        const char* name;
        // A plain function pointer, so the lambdas can't capture anything.
        void (*write)(StreamBuilder&);
        std::string_view reason;
    };
    const Case cases[] = {
        {"distance beyond history",
         [](StreamBuilder& b) {
             b.bits(3, 3);
             b.fixed_literal('a');
             b.fixed_literal(257);
             b.code(1, 5);  // distance 2 with one byte decoded
             b.fixed_literal(256);
         },
         "back-reference exceeds decoded history"},
        {"match first in stream",
         [](StreamBuilder& b) {
             b.bits(3, 3);
             // Symbol 257 is the shortest match, 3 bytes.
             b.fixed_literal(257);
             b.code(0, 5);
             b.fixed_literal(256);
         },
         "back-reference exceeds decoded history"},
        {"distance symbol 30",
         [](StreamBuilder& b) {
             b.bits(3, 3);
             b.fixed_literal('a');
             b.fixed_literal(257);
             // All 32 distance patterns of 5 bits can be decoded, but 30 and 31 stand for no
             // distance, so the refusal comes after the lookup.
             b.code(30, 5);
             b.fixed_literal(256);
         },
         "reserved distance symbol"},
        {"literal symbol 286",
         [](StreamBuilder& b) {
             b.bits(3, 3);
             b.fixed_literal(286);
             b.fixed_literal(256);
         },
         "reserved literal/length symbol"},
        {"missing end of block",
         [](StreamBuilder& b) {
             b.bits(3, 3);
             // Three header bits and eight literal bits leave five padding zeros, too few for the
             // 7-bit end-of-block code. Reading on into the checksum would find its missing zeros.
             b.fixed_literal('a');
         },
         "unexpected end of compressed data"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StreamBuilder b;
        c.write(b);
        auto out = fn::zlib_inflate(b.finish({}), 1 << 20);
        ASSERT_FALSE(out.ok());
        EXPECT_EQ(out.error().reason, c.reason);
    }
}

TEST(ZlibInflate, DynamicHeaderErrors) {
    struct Case {
        const char* name;
        void (*write)(StreamBuilder&);
        std::string_view reason;
    };
    const Case cases[] = {
        {"HLIT 30",
         [](StreamBuilder& b) {
             b.bits(5, 3);  // final, dynamic
             // The field is stored minus 257, so 30 asks for 287 literal/length codes, above the
             // 286 allowed.
             b.bits(30, 5);
             b.bits(0, 5);
             b.bits(0, 4);
         },
         "dynamic Huffman alphabet size is invalid"},
        {"no code-length codes",
         [](StreamBuilder& b) {
             b.bits(5, 3);
             b.bits(0, 5);
             b.bits(0, 5);
             b.bits(0, 4);
             // Code-length lengths arrive in the order 16, 17, 18, 0; with all four zero, no
             // symbol has a code.
             for (int i = 0; i < 4; ++i) b.bits(0, 3);
         },
         "invalid code-length Huffman alphabet"},
        {"repeat without previous length",
         [](StreamBuilder& b) {
             b.bits(5, 3);
             b.bits(0, 5);
             b.bits(0, 5);
             b.bits(0, 4);
             b.bits(1, 3);  // symbol 16: 1 bit
             b.bits(1, 3);  // symbol 17: 1 bit
             b.bits(0, 3);
             b.bits(0, 3);
             // Symbol 16 copies the preceding length, and here nothing precedes it.
             b.code(0, 1);  // symbol 16 first
             b.bits(0, 2);
         },
         "repeat code has no previous length"},
        {"zero repeat past the end",
         [](StreamBuilder& b) {
             b.bits(5, 3);
             b.bits(0, 5);
             b.bits(0, 5);
             b.bits(0, 4);
             b.bits(0, 3);
             b.bits(1, 3);  // symbol 17
             b.bits(1, 3);  // symbol 18
             b.bits(0, 3);
             for (int i = 0; i < 23; ++i) {  // 23 * 11 = 253 zeros, then 10 more overflow 259
                 b.code(1, 1);
                 b.bits(0, 7);
             }
             // Symbol 17 with extra value 7 stands for 3 + 7 = 10 zeros. The header declares 257 +
             // 1 = 258 lengths, and 253 + 10 = 263 goes past them.
             b.code(0, 1);
             b.bits(7, 3);
         },
         "zero repeat exceeds Huffman alphabet"},
        {"end-of-block without a code",
         [](StreamBuilder& b) {
             b.bits(5, 3);
             b.bits(0, 5);
             b.bits(0, 5);
             b.bits(0, 4);
             b.bits(0, 3);
             b.bits(0, 3);
             b.bits(1, 3);  // symbol 18: code 1
             // Codes follow symbol order, not the order of arrival, so 0 gets the lower code
             // although 18 came first.
             b.bits(1, 3);  // symbol 0: code 0
             for (int i = 0; i < 23; ++i) {  // 253 zeros, then 5 single zeros = 258 lengths
                 b.code(1, 1);
                 b.bits(0, 7);
             }
             // The lengths fill exactly 258 places, so the repeat check passes and the missing
             // length for symbol 256 is what gets refused.
             for (int i = 0; i < 5; ++i) b.code(0, 1);
         },
         "literal alphabet omits end-of-block symbol"},
        {"undefined code",
         [](StreamBuilder& b) {
             b.bits(5, 3);
             b.bits(0, 5);
             b.bits(0, 5);
             b.bits(0, 4);
             b.bits(0, 3);
             b.bits(0, 3);
             b.bits(1, 3);  // symbol 18 alone: code 0, code 1 undefined
             b.bits(0, 3);
             b.code(1, 1);
             // More bits follow the bad one, so the input has not run out when it is read.
             b.bits(0, 8);
         },
         "compressed data uses an undefined Huffman code"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StreamBuilder b;
        c.write(b);
        auto out = fn::zlib_inflate(b.finish({}), 1 << 20);
        ASSERT_FALSE(out.ok());
        EXPECT_EQ(out.error().reason, c.reason);
    }
}
