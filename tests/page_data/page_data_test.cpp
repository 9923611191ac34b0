/*
 * Checks that an integer and a count of decimal places are written as exact decimal text, with the
 * sign, the padding zeros and the 64-bit limits.
 */
#include "page_data/page_data.h"

#include <gtest/gtest.h>

#include <limits>

namespace quirewell::page_data {
namespace {

TEST(FormatScaledDecimal, WorkedValues) {
    struct Case {
        std::int64_t value;
        std::uint32_t scale;
        std::string_view text;
    };
    // The scale is the number of digits after the point, so -5 at scale 2 needs zeros: -0.05. The
    // smallest 64-bit value has no positive counterpart in its type.
    const Case cases[] = {
        {1250, 2, "12.50"},
        {-5, 2, "-0.05"},
        {0, 3, "0.000"},
        {7, 0, "7"},
        {-7, 0, "-7"},
        {123, 1, "12.3"},
        {-1234, 2, "-12.34"},
        {std::numeric_limits<std::int64_t>::min(), 3, "-9223372036854775.808"},
        {std::numeric_limits<std::int64_t>::min(), 0, "-9223372036854775808"},
        {5, 20, "0.00000000000000000005"},
        {std::numeric_limits<std::int64_t>::max(), 19, "0.9223372036854775807"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.value) + " scale " + std::to_string(c.scale));
        EXPECT_EQ(format_scaled_decimal(c.value, c.scale), c.text);
    }
}

}  // namespace
}  // namespace quirewell::page_data
