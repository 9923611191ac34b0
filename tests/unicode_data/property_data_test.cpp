#include <gtest/gtest.h>

#include <cstdint>

#include "unicode_data/unicode_data.h"

namespace quirewell::unicode_data {
namespace {

// Alphabetic and Uppercase at Unicode 14.0, including the Other_Alphabetic and Other_Uppercase members that the
// general category alone would miss.
TEST(PropertyData, AlphabeticAndUppercase) {
    struct Case {
        std::uint32_t c;
        bool alphabetic;
        bool uppercase;
    };
    const Case cases[] = {
        {'A', true, true},      {'z', true, false},     {'1', false, false},    {' ', false, false},
        {0x00AA, true, false},  // feminine ordinal: Lo, lowercase
        {0x00DF, true, false},  // sharp s
        {0x00D7, false, false},  // multiplication sign
        {0x0345, true, false},  // combining ypogegrammeni: Other_Alphabetic
        {0x03A9, true, true},   {0x0416, true, true},   {0x0936, true, false},  // Devanagari SHA
        {0x093E, true, false},  // Devanagari vowel sign AA (Mc): Other_Alphabetic
        {0x2160, true, true},   // Roman numeral one: Nl, Other_Uppercase
        {0x24B6, true, true},   // circled Latin capital A: So, Other_Alphabetic and Other_Uppercase
        {0x3042, true, false},  {0x4E00, true, false},  {0x1F130, true, true},  // squared Latin capital A
        {0x1F600, false, false},
        {0x11F04, false, false},  // a Kawi letter, added after 14.0
        {0x10FFFF, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.c);
        EXPECT_EQ(is_alphabetic(c.c), c.alphabetic);
        EXPECT_EQ(is_uppercase(c.c), c.uppercase);
    }
}

}  // namespace
}  // namespace quirewell::unicode_data
