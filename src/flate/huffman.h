#pragma once

// Canonical Huffman tables of the DEFLATE decoder.

#include <array>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "core/result.h"

namespace quirewell::flate {

// One code of a table: the canonical code reversed over its length (the value its bits take when the first bit
// read is bit 0), and its symbol.
struct HuffmanEntry {
    std::uint16_t code = 0;
    std::uint16_t symbol = 0;
};

// The codes of a canonical Huffman alphabet grouped by length; within a length in ascending symbol order.
struct HuffmanTable {
    std::vector<HuffmanEntry> entries;          // all codes, ordered by (length, symbol)
    std::array<std::uint16_t, 17> first{};      // entries of length L are [first[L], first[L + 1])
    std::uint8_t max_length = 0;                // the longest code length present

    std::span<const HuffmanEntry> codes_of_length(unsigned length) const {
        if (length == 0 || length > max_length) return {};
        return std::span<const HuffmanEntry>(entries).subspan(first[length], first[length + 1] - first[length]);
    }
};

// Builds the table for `lengths` (one code length per symbol, 0 = no code), or refuses it with one of the
// reasons "Huffman code length exceeds 15 bits", "oversubscribed Huffman alphabet" or "Huffman alphabet has no
// symbols". Incomplete codes are accepted.
core::Result<HuffmanTable, std::string_view> build_huffman_table(std::span<const std::uint8_t> lengths);

struct FixedHuffmanTrees {
    HuffmanTable literal_length;  // 288 symbols
    HuffmanTable distance;        // 32 symbols
};

// The two tables of fixed-Huffman blocks, built once per process and shared read-only by all threads.
const FixedHuffmanTrees& fixed_huffman_trees();

}  // namespace quirewell::flate
