// The shaping properties served from the two-level table of the Basic Multilingual Plane equal the generated
// range tables they are built from, for every code point (a block shared by mistake or an off-by-one block
// boundary would show here), and the composition exclusions are what canonical composition never forms.

#include "unicode_data/unicode_data.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "unicode_data/shaping_data.h"

namespace quirewell::unicode_data {
namespace {

template <typename Row>
const Row* linear_find(const Row* rows, std::size_t count, std::uint32_t c) {
    const Row* end = rows + count;
    const Row* it = std::find_if(rows, end, [c](const Row& r) { return r.first <= c && c <= r.last; });
    return it == end ? nullptr : it;
}

TEST(ShapingProperties, TableAgreesWithTheRangesEverywhere) {
    int mismatches = 0;
    for (std::uint32_t c = 0; c < 0x110000 && mismatches < 10; ++c) {
        const ClassRange* ccc = linear_find(kCombiningClasses, kCombiningClasses_count, c);
        const bool transparent = linear_find(kTransparent, kTransparent_count, c) != nullptr;
        const bool spacing = linear_find(kSpacingMarks, kSpacingMarks_count, c) != nullptr;
        if (combining_class(c) != (ccc ? ccc->value : 0) || is_transparent(c) != transparent ||
            is_spacing_mark(c) != spacing) {
            ADD_FAILURE() << "U+" << std::hex << c;
            ++mismatches;
        }
    }
}

TEST(ShapingProperties, CompositionExclusions) {
    for (std::uint32_t c : {0x0958u, 0x0344u, 0xFB1Du, 0xFB2Au, 0xFB4Eu, 0x2ADCu, 0x1D15Eu}) {
        SCOPED_TRACE(c);
        EXPECT_TRUE(is_composition_exclusion(c));
    }
    for (std::uint32_t c : {0x00E9u, 0x0929u, 0x1E09u, 0xAC00u}) {
        SCOPED_TRACE(c);
        EXPECT_FALSE(is_composition_exclusion(c));
    }
    EXPECT_EQ(joining_type(0x200C), 0);  // ZWNJ breaks joining; it is not transparent
    EXPECT_EQ(mirror_of(0x0F3A), 0x0F3Bu);
    EXPECT_FALSE(mirror_of(0x05D0));
}

}  // namespace
}  // namespace quirewell::unicode_data
