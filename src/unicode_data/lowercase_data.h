#pragma once

// The generated ranges of the Unicode Lowercase property (tools/gen_lowercase_data.py), sorted and disjoint.

#include <cstddef>
#include <cstdint>

namespace quirewell::unicode_data {

struct CodeRange {
    std::uint32_t first;
    std::uint32_t last;  // inclusive
};

extern const CodeRange kLowercaseRanges[];
extern const std::size_t kLowercaseRanges_count;

}  // namespace quirewell::unicode_data
