/*
 * Declares the row types and tables that the character lookups search: range rows carry an
 * inclusive first and last code point, mapping rows a single code point or key. Each table comes
 * with its own _count, because an extern array of unknown bound has no size its users could take.
 */
#pragma once

// The generated Unicode 14.0 tables (shaping_data.cpp, made by tools/gen_unicode_data.py). Every table
// is sorted by code point; unicode_data.h holds the lookups over them.

#include <cstddef>
#include <cstdint>

namespace quirewell::unicode_data {

struct ClassRange {
    std::uint32_t first, last;
    std::uint8_t value;
};
struct Range {
    std::uint32_t first, last;
};
// The mapping itself is the slice of kDecompositionPool from start, length entries long.
struct Decomposition {
    std::uint32_t code_point;
    std::uint16_t start;
    std::uint8_t length;
};
// 21 bits hold any code point up to U+10FFFF, so keys order by first, then by second.
struct Composition {
    std::uint64_t key;  // first << 21 | second
    std::uint32_t composite;
};
struct Mirror {
    std::uint32_t code_point, mirror;
};

extern const ClassRange kCombiningClasses[];
extern const std::size_t kCombiningClasses_count;
extern const Decomposition kDecompositions[];
extern const std::size_t kDecompositions_count;
extern const std::uint32_t kDecompositionPool[];
extern const std::size_t kDecompositionPool_count;
extern const Composition kCompositions[];
extern const std::size_t kCompositions_count;
extern const std::uint32_t kCompositionExclusions[];
extern const std::size_t kCompositionExclusions_count;
extern const Mirror kMirrors[];
extern const std::size_t kMirrors_count;
extern const Range kDecimalDigits[];
extern const std::size_t kDecimalDigits_count;
extern const ClassRange kJoiningTypes[];
extern const std::size_t kJoiningTypes_count;
extern const Range kTransparent[];
extern const std::size_t kTransparent_count;
extern const Range kSpacingMarks[];
extern const std::size_t kSpacingMarks_count;

}  // namespace quirewell::unicode_data
