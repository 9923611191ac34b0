#pragma once

// The generated case tables (tools/gen_case_data.py): one row per character whose full mapping differs from
// itself, sorted by code point, pointing into one pool of up to three code points per mapping.

#include <cstddef>
#include <cstdint>

namespace quirewell::unicode_data {

struct CaseMapping {
    std::uint32_t code_point;
    std::uint16_t start;  // into kCasePool
    std::uint8_t length;  // 1 to 3
};

extern const CaseMapping kUppercase[];
extern const std::size_t kUppercase_count;
extern const CaseMapping kLowercase[];
extern const std::size_t kLowercase_count;
extern const CaseMapping kTitlecase[];
extern const std::size_t kTitlecase_count;
extern const std::uint32_t kCasePool[];
extern const std::size_t kCasePool_count;

}  // namespace quirewell::unicode_data
