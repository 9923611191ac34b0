/*
 * Answers questions about single characters, mostly by binary search over the sorted constant
 * tables. A character found in no row gets the neutral answer: class 0, false, nothing, or itself
 * for a case mapping. Combining class, transparency and spacing marks up to U+FFFF are read
 * instead from one table that bmp() builds from the same ranges on its first call, so both routes
 * agree.
 */
#include "unicode_data/unicode_data.h"

#include <algorithm>
#include <array>
#include <vector>

#include "unicode_data/case_data.h"
#include "unicode_data/lowercase_data.h"
#include "unicode_data/property_data.h"
#include "unicode_data/shaping_data.h"

namespace quirewell::unicode_data {

namespace {

// Comparing only last finds the first range that does not end before c. As the ranges are sorted
// and disjoint, no other one can hold c. With ranges 10-20 and 30-40, c = 25 lands on 30-40, whose
// first is greater, so the result is null.
template <typename Row>
const Row* find_range(const Row* rows, std::size_t count, std::uint32_t c) {
    const Row* end = rows + count;
    const Row* it = std::lower_bound(rows, end, c, [](const Row& r, std::uint32_t v) { return r.last < v; });
    if (it == end || it->first > c) return nullptr;
    return it;
}

// The shaper asks for the combining class and the mark categories of every character several times, so the
// Basic Multilingual Plane gets a two-level table, built once from the sorted ranges: 256 blocks of 256 entries
// (combining class in the low byte, bit 8 Mn/Me/Cf, bit 9 Mc), identical blocks shared (most are all zero).
constexpr std::uint16_t kTransparentBit = 1 << 8, kSpacingMarkBit = 1 << 9;

class BmpProperties {
public:
    BmpProperties() {
        std::array<std::uint16_t, 256> block{};
        for (std::uint32_t b = 0; b < 256; ++b) {
            for (std::uint32_t i = 0; i < 256; ++i) {
                const std::uint32_t c = b << 8 | i;
                const ClassRange* ccc = find_range(kCombiningClasses, kCombiningClasses_count, c);
                std::uint16_t v = ccc ? ccc->value : 0;
                if (find_range(kTransparent, kTransparent_count, c)) v |= kTransparentBit;
                if (find_range(kSpacingMarks, kSpacingMarks_count, c)) v |= kSpacingMarkBit;
                block[i] = v;
            }
            // A linear search over the distinct blocks, paid only during construction. There are
            // at most 256 of them, so k stays at or below 255 and fits the byte stored in index_.
            std::size_t k = 0;
            while (k < blocks_.size() && blocks_[k] != block) ++k;
            if (k == blocks_.size()) blocks_.push_back(block);
            index_[b] = std::uint8_t(k);
        }
    }
    // c must not exceed U+FFFF, or c >> 8 would index past the 256 entries of index_. U+0301 reads
    // entry 0x01 of the block chosen for 0x03.
    std::uint16_t operator()(std::uint32_t c) const { return blocks_[index_[c >> 8]][c & 0xFF]; }

private:
    std::array<std::uint8_t, 256> index_{};
    std::vector<std::array<std::uint16_t, 256>> blocks_;
};

const BmpProperties& bmp() {
    // The language runs this initialisation once even when several threads race to the first call.
    static const BmpProperties table;  // built on first use, then only read
    return table;
}

}  // namespace

std::uint8_t combining_class(std::uint32_t c) {
    // Characters below U+0300 all have class 0, so text made of them never causes the table to be
    // built.
    if (c < 0x0300) return 0;
    if (c <= 0xFFFF) return std::uint8_t(bmp()(c) & 0xFF);
    const ClassRange* r = find_range(kCombiningClasses, kCombiningClasses_count, c);
    return r ? r->value : 0;
}

std::span<const std::uint32_t> canonical_decomposition(std::uint32_t c) {
    const Decomposition* end = kDecompositions + kDecompositions_count;
    const Decomposition* it = std::lower_bound(kDecompositions, end, c,
                                               [](const Decomposition& d, std::uint32_t v) { return d.code_point < v; });
    if (it == end || it->code_point != c) return {};
    // A slice that would run past the pool counts as no decomposition, which keeps the span inside
    // the array.
    if (std::size_t(it->start) + it->length > kDecompositionPool_count) return {};
    return std::span<const std::uint32_t>(kDecompositionPool + it->start, it->length);
}

std::optional<std::uint32_t> compose_pair(std::uint32_t first, std::uint32_t second) {
    // The second character of a canonical pair lies at U+0300 or later, so ordinary letters skip
    // the search.
    if (second < 0x0300) return std::nullopt;
    const std::uint64_t key = std::uint64_t(first) << 21 | second;
    const Composition* end = kCompositions + kCompositions_count;
    const Composition* it =
        std::lower_bound(kCompositions, end, key, [](const Composition& p, std::uint64_t v) { return p.key < v; });
    if (it == end || it->key != key) return std::nullopt;
    return it->composite;
}

bool is_composition_exclusion(std::uint32_t c) {
    return std::binary_search(kCompositionExclusions, kCompositionExclusions + kCompositionExclusions_count, c);
}

std::optional<std::uint32_t> mirror_of(std::uint32_t c) {
    if (c >= 0x0590 && c < 0x0F3A) return std::nullopt;  // Hebrew, Arabic, Syriac ... Indic: nothing mirrors
    const Mirror* end = kMirrors + kMirrors_count;
    const Mirror* it = std::lower_bound(kMirrors, end, c, [](const Mirror& m, std::uint32_t v) { return m.code_point < v; });
    if (it == end || it->code_point != c) return std::nullopt;
    return it->mirror;
}

bool is_decimal_digit(std::uint32_t c) { return find_range(kDecimalDigits, kDecimalDigits_count, c) != nullptr; }

std::optional<std::uint8_t> joining_type(std::uint32_t c) {
    const ClassRange* r = find_range(kJoiningTypes, kJoiningTypes_count, c);
    if (!r) return std::nullopt;
    return r->value;
}

bool is_transparent(std::uint32_t c) {
    // U+00AD, the soft hyphen, is the first character of the three categories.
    if (c < 0x00AD) return false;
    if (c <= 0xFFFF) return (bmp()(c) & kTransparentBit) != 0;
    return find_range(kTransparent, kTransparent_count, c) != nullptr;
}

bool is_spacing_mark(std::uint32_t c) {
    // U+0903 is the first character of category Mc.
    if (c < 0x0903) return false;
    if (c <= 0xFFFF) return (bmp()(c) & kSpacingMarkBit) != 0;
    return find_range(kSpacingMarks, kSpacingMarks_count, c) != nullptr;
}

bool combining_class_less(std::uint32_t x, std::uint32_t y) { return combining_class(x) < combining_class(y); }

CaseMapped case_mapping(std::uint32_t c, CaseMap map) {
    const CaseMapping* rows = map == CaseMap::Upper ? kUppercase : map == CaseMap::Lower ? kLowercase : kTitlecase;
    const std::size_t count =
        map == CaseMap::Upper ? kUppercase_count : map == CaseMap::Lower ? kLowercase_count : kTitlecase_count;
    CaseMapped out;
    // Set before the search, with length 1 by default, so each early return below hands back c
    // itself.
    out.code_points[0] = c;
    const CaseMapping* end = rows + count;
    const CaseMapping* it =
        std::lower_bound(rows, end, c, [](const CaseMapping& m, std::uint32_t v) { return m.code_point < v; });
    if (it == end || it->code_point != c || it->length == 0 || it->length > 3) return out;
    if (std::size_t(it->start) + it->length > kCasePool_count) return out;
    out.length = it->length;
    for (std::uint8_t i = 0; i < it->length; ++i) out.code_points[i] = kCasePool[it->start + i];
    return out;
}

bool is_white_space(std::uint32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

namespace {

bool in_code_ranges(const CodeRange* begin, std::size_t count, std::uint32_t c) {
    const CodeRange* end = begin + count;
    const CodeRange* it =
        std::upper_bound(begin, end, c, [](std::uint32_t v, const CodeRange& r) { return v < r.first; });
    // The range just before the first one that starts after c is the only one that can hold c;
    // when there is none before it, c lies ahead of the whole table.
    return it != begin && c <= (it - 1)->last;
}

}  // namespace

bool is_lowercase(std::uint32_t c) { return in_code_ranges(kLowercaseRanges, kLowercaseRanges_count, c); }

bool is_alphabetic(std::uint32_t c) {
    // Setting bit 0x20 folds capitals onto small letters and lets no neighbour in: '@' (0x40)
    // becomes 0x60, just below 'a', and '[' (0x5B) becomes 0x7B, just above 'z'.
    if (c < 0x80) return (c | 0x20) >= 'a' && (c | 0x20) <= 'z';
    return in_code_ranges(kAlphabeticRanges, kAlphabeticRanges_count, c);
}

bool is_uppercase(std::uint32_t c) {
    if (c < 0x80) return c >= 'A' && c <= 'Z';
    return in_code_ranges(kUppercaseRanges, kUppercaseRanges_count, c);
}

}  // namespace quirewell::unicode_data
