/*
 * Runs parse_finite_f32 over a table of optional texts and compares each result with the float
 * expected, or with no value where the text must be refused; a last check covers the sign of an
 * underflowing negative.
 */
#include "story/decimal_number.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>

namespace {

using quirewell::story::parse_finite_f32;

TEST(ParseFiniteF32, ReadsWholeDecimalNumbers) {
    struct Case {
        std::optional<std::string_view> text;
        std::optional<float> expected;
    };
    // The row 1.4e-45 must round up to this value, not to zero as 1e-50 does.
    const float tiny = std::numeric_limits<float>::denorm_min();
    const Case cases[] = {
        {std::nullopt, 7.5f},        // absent text takes the default
        {"1.5", 1.5f},
        {"  -2.25\t\n", -2.25f},   // white space trimmed
        {"\xc2\xa0" "3", 3.0f},      // U+00A0 too
        {"+4", 4.0f},
        {".5", 0.5f},
        {"5.", 5.0f},
        {"1e3", 1000.0f},
        {"2.5E-1", 0.25f},
        {"0.1", 0.1f},              // rounded to the nearest f32
        {"3.4028235e38", std::numeric_limits<float>::max()},
        {"1e-50", 0.0f},            // too small rounds to zero
        {"1.4e-45", tiny},          // the smallest subnormal
        {"", std::nullopt},
        {"   ", std::nullopt},
        {"abc", std::nullopt},
        {"1.5px", std::nullopt},
        {"1 2", std::nullopt},
        {"1e", std::nullopt},
        {"+-1", std::nullopt},
        {"--1", std::nullopt},
        {"0x10", std::nullopt},
        {"inf", std::nullopt},
        {"-infinity", std::nullopt},
        {"NaN", std::nullopt},
        {"1e39", std::nullopt},     // beyond the f32 range
        {"-1e400", std::nullopt},
        {"100000000000000000000000000000000000000000", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text ? std::string(*c.text) : std::string("(absent)"));
        // No other row expects 7.5, so a default used in place of a refusal shows.
        const std::optional<float> got = parse_finite_f32(c.text, 7.5f);
        // Fatal, so below here got and c.expected are both set or both empty.
        ASSERT_EQ(got.has_value(), c.expected.has_value());
        if (got) {
            EXPECT_EQ(*got, *c.expected);
        }
    }
    // EXPECT_EQ takes -0.0f and 0.0f as equal, so signbit is needed to see that the minus
    // survives.
    EXPECT_TRUE(std::signbit(*parse_finite_f32("-1e-60", 0.0f)));
}

}  // namespace
