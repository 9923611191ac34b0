#pragma once

// The generated ranges of the Unicode binary properties Alphabetic and Uppercase (tools/gen_unicode_data.py
// properties), sorted and disjoint, ASCII included.

#include <cstddef>
#include <cstdint>

#include "unicode_data/lowercase_data.h"

namespace quirewell::unicode_data {

extern const CodeRange kAlphabeticRanges[];
extern const std::size_t kAlphabeticRanges_count;
extern const CodeRange kUppercaseRanges[];
extern const std::size_t kUppercaseRanges_count;

}  // namespace quirewell::unicode_data
