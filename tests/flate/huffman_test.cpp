/*
 * Checks Huffman table building against codes worked out by hand. The tests pass a list of code
 * lengths, indexed by symbol, to `build_huffman_table` and compare either the refusal text or the
 * resulting codes. `code_bits` turns a table entry into text, so the expectations read as plain
 * bit patterns and don't depend on how the bits are stored.
 */
#include "flate/huffman.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace fn = quirewell::flate;

namespace {

// The code of `symbol` as a bit string in reading order, or "" when it has none.
std::string code_bits(const fn::HuffmanTable& table, unsigned symbol) {
    for (unsigned l = 1; l <= table.max_length; ++l) {
        for (const fn::HuffmanEntry& e : table.codes_of_length(l)) {
            if (e.symbol != symbol) continue;
            std::string bits;
            // Bit 0 of `e.code` is the bit read first, so the loop goes upward: 110 in reading
            // order is stored as 3, binary 011.
            for (unsigned i = 0; i < l; ++i) bits += (e.code >> i) & 1 ? '1' : '0';
            return bits;
        }
    }
    return "";
}

}  // namespace

TEST(BuildHuffmanTable, CanonicalCodes) {
    const std::vector<std::uint8_t> lengths = {2, 1, 3, 3};
    auto table = fn::build_huffman_table(lengths);
    ASSERT_TRUE(table.ok());
    EXPECT_EQ(code_bits(table.value(), 1), "0");
    EXPECT_EQ(code_bits(table.value(), 0), "10");
    EXPECT_EQ(code_bits(table.value(), 2), "110");
    EXPECT_EQ(code_bits(table.value(), 3), "111");
    EXPECT_EQ(table.value().max_length, 3);

    const std::vector<std::uint8_t> two = {1, 1};
    auto pair = fn::build_huffman_table(two);
    ASSERT_TRUE(pair.ok());
    EXPECT_EQ(code_bits(pair.value(), 0), "0");
    EXPECT_EQ(code_bits(pair.value(), 1), "1");

    // A single 2-bit code leaves three patterns unassigned, yet the table is accepted.
    const std::vector<std::uint8_t> incomplete = {2, 0, 0};
    auto single = fn::build_huffman_table(incomplete);
    ASSERT_TRUE(single.ok());
    EXPECT_EQ(code_bits(single.value(), 0), "00");
}

TEST(BuildHuffmanTable, Refusals) {
    struct Case {
        std::vector<std::uint8_t> lengths;
        std::string_view reason;
    };
    // A code of n bits takes 1/2^n of the code space: three 1-bit codes need 1.5 and five 2-bit
    // codes need 1.25, both more than 1.
    const Case cases[] = {
        {{1, 1, 1}, "oversubscribed Huffman alphabet"},
        {{2, 2, 2, 2, 2}, "oversubscribed Huffman alphabet"},
        {{0, 0, 0}, "Huffman alphabet has no symbols"},
        {{}, "Huffman alphabet has no symbols"},
        // 16 is refused before the oversubscription of the three 1-bit codes is seen.
        {{1, 1, 1, 16}, "Huffman code length exceeds 15 bits"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.reason));
        auto table = fn::build_huffman_table(c.lengths);
        ASSERT_FALSE(table.ok());
        EXPECT_EQ(table.error(), c.reason);
    }
}

TEST(FixedHuffmanTrees, KnownCodes) {
    const fn::FixedHuffmanTrees& trees = fn::fixed_huffman_trees();
    EXPECT_EQ(&trees, &fn::fixed_huffman_trees());
    // The 24 symbols from 256 to 279 take the 7-bit codes 0 to 23, so the first 8-bit code is 24 *
    // 2 = 0x30, given to symbol 0.
    EXPECT_EQ(code_bits(trees.literal_length, 256), "0000000");
    EXPECT_EQ(code_bits(trees.literal_length, 0), "00110000");
    EXPECT_EQ(code_bits(trees.literal_length, 255), "111111111");
    EXPECT_EQ(code_bits(trees.distance, 31), "11111");
}
