/*
 * Turns code lengths into a canonical Huffman table, refusing bad alphabets before allocating
 * entries. Codes are counted per length, each length gets its first code value, and symbols then
 * take codes in ascending order, stored bit-reversed. The fixed-block tables come from the same
 * builder, once, on first use.
 */
#include "flate/huffman.h"

namespace quirewell::flate {

core::Result<HuffmanTable, std::string_view> build_huffman_table(std::span<const std::uint8_t> lengths) {
    std::array<std::uint32_t, 16> count{};
    // A length above 15 is refused before any other check.
    for (std::uint8_t length : lengths) {
        if (length > 15) return std::string_view("Huffman code length exceeds 15 bits");
    }
    for (std::uint8_t length : lengths) {
        if (length > 0) ++count[length];
    }
    if (count[1] > 2) return std::string_view("oversubscribed Huffman alphabet");
    std::uint32_t total = 0;
    for (unsigned l = 1; l <= 15; ++l) total += count[l];
    if (total == 0) return std::string_view("Huffman alphabet has no symbols");
    // Codes still free at this length; each further bit doubles them. Lengths 1, 2, 2 leave 1,
    // then 2 * 1 - 2 = 0. A positive remainder is an incomplete code and passes.
    std::int64_t left = 2 - std::int64_t(count[1]);
    for (unsigned l = 2; l <= 15; ++l) {
        left = 2 * left - std::int64_t(count[l]);
        if (left < 0) return std::string_view("oversubscribed Huffman alphabet");
    }

    HuffmanTable table;
    for (unsigned l = 1; l <= 15; ++l) {
        if (count[l] > 0) table.max_length = std::uint8_t(l);
    }
    // First code of each length; slot 16 exists because the loop writes l + 1. Lengths 2, 1, 3, 3
    // start at 0, 2 and 6.
    std::array<std::uint32_t, 17> next{};
    next[1] = 0;
    for (unsigned l = 1; l < 16; ++l) next[l + 1] = 2 * (next[l] + count[l]);
    table.first[0] = 0;
    table.first[1] = 0;
    for (unsigned l = 1; l <= 15; ++l) table.first[l + 1] = std::uint16_t(table.first[l] + count[l]);
    table.entries.resize(total);
    std::array<std::uint16_t, 16> fill{};
    for (unsigned l = 1; l <= 15; ++l) fill[l] = table.first[l];
    for (std::size_t symbol = 0; symbol < lengths.size(); ++symbol) {
        const unsigned l = lengths[symbol];
        if (l == 0) continue;
        std::uint32_t code = next[l]++;
        std::uint32_t reversed = 0;
        // Code 110 of length 3 becomes 011.
        for (unsigned i = 0; i < l; ++i) {
            reversed = (reversed << 1) | (code & 1);
            code >>= 1;
        }
        table.entries[fill[l]++] = HuffmanEntry{std::uint16_t(reversed), std::uint16_t(symbol)};
    }
    return table;
}

const FixedHuffmanTrees& fixed_huffman_trees() {
    static const FixedHuffmanTrees trees = [] {
        std::array<std::uint8_t, 288> literal{};
        // Reserved symbols 286 and 287 must be counted: without them the 9-bit codes would start
        // at 396, not 400.
        for (unsigned s = 0; s < 288; ++s) literal[s] = s < 144 ? 8 : s < 256 ? 9 : s < 280 ? 7 : 8;
        std::array<std::uint8_t, 32> distance{};
        distance.fill(5);
        auto lit = build_huffman_table(literal);
        auto dist = build_huffman_table(distance);
        QW_CHECK(lit.ok() && dist.ok());
        return FixedHuffmanTrees{std::move(lit).value(), std::move(dist).value()};
    }();
    return trees;
}

}  // namespace quirewell::flate
