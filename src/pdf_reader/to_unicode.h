#pragma once

// A font's ToUnicode map of a read PDF: character codes (with their byte length) to Unicode text. The CMap
// parser of the PDF page rasteriser fills it; text decoding looks codes up here.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <variant>
#include <vector>

namespace quirewell::pdf_reader {

// A bfrange: codes lo..hi of one byte length, mapped from a base UTF-16 destination (the last unit counting up)
// or from a list of texts, one per code.
struct ToUnicodeRange {
    std::uint32_t lo = 0;
    std::uint32_t hi = 0;
    std::uint8_t byte_len = 1;
    std::variant<std::vector<std::uint16_t>, std::vector<std::string>> dest;  // Utf16Start or Strings
};

struct ToUnicodeCMap {
    // bfchar entries keyed by (byte length << 32) | code, since a one-byte 0x41 and a two-byte 0x0041 differ.
    std::unordered_map<std::uint64_t, std::string> chars;
    std::vector<ToUnicodeRange> ranges;  // in definition order; later ranges take precedence

    static std::uint64_t key(std::uint8_t byte_len, std::uint32_t code) { return std::uint64_t(byte_len) << 32 | code; }

    // The text of `code`: the exact bfchar entry, else the last-defined range that covers the code with this
    // byte length (it alone decides), else nothing. Never fails.
    std::optional<std::string> lookup(std::uint8_t byte_len, std::uint32_t code) const;

    // Indexes the ranges so that lookup finds the deciding range by binary search instead of scanning every
    // range backwards (a map of a million ranges over a page of a million codes). Call again after changing
    // `ranges`; until then lookup scans.
    void build_range_index();

private:
    // Per byte length 1..4: disjoint code intervals, sorted, each with the index of the range that decides it.
    struct Segment {
        std::uint32_t lo;
        std::uint32_t hi;
        std::uint32_t range;
    };
    std::vector<Segment> index_[4];
    std::size_t indexed_ranges_ = SIZE_MAX;  // ranges.size() when the index was built
    std::optional<std::string> range_text(const ToUnicodeRange& range, std::uint32_t code) const;
};

}  // namespace quirewell::pdf_reader
