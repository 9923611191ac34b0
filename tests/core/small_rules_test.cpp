// The engine's one rule for each small thing: clamping into [0, 1], reading an environment switch and reading
// big-endian bytes.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "core/byte_reader.h"
#include "core/env_switch.h"
#include "core/unit_interval.h"

namespace {

using namespace quirewell::core;

TEST(Clamp01, TableOfValues) {
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    struct Case {
        float in, out;
    };
    // NaN of either sign becomes 0, so a result can be used without a further test. The smallest
    // subnormal and the greatest float below 1 come through unchanged, so nothing near the ends is
    // snapped. Negative zero compares equal to zero, so its row does not fix the sign of the
    // result.
    const Case cases[] = {{0.25f, 0.25f}, {0.0f, 0.0f},     {1.0f, 1.0f}, {-0.5f, 0.0f}, {1.5f, 1.0f},
                          {inf, 1.0f},    {-inf, 0.0f},     {nan, 0.0f},  {-nan, 0.0f},  {1e-45f, 1e-45f},
                          {-0.0f, 0.0f},  {0.99999994f, 0.99999994f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in);
        const float got = clamp01(c.in);
        EXPECT_FALSE(std::isnan(got));
        EXPECT_EQ(got, c.out);
    }
    static_assert(clamp01(2.0f) == 1.0f);  // usable in constant expressions
}

TEST(EnvSwitch, RulesForEachValue) {
    using R = EnvSwitchRule;
    struct Case {
        std::optional<std::string> value;
        bool present, affirmative, not_off;
    };
    // Present asks just whether the variable is set, even to an empty or malformed value.
    // Affirmative takes 1, true or yes in any letter case. NotOff takes any text except an empty
    // one, 0, false or malformed UTF-8, so "no" counts as on and so does " 0", whose space is
    // kept.
    const std::vector<Case> cases{
        {std::nullopt, false, false, false},
        {"", true, false, false},
        {"1", true, true, true},
        {"0", true, false, false},
        {" 1 ", true, true, true},  // only the affirmative rule trims
        {"TRUE", true, true, true},
        {" yes\n", true, true, true},
        {"tRuE", true, true, true},
        {"false", true, false, false},
        {"FALSE", true, false, false},
        {"no", true, false, true},
        {"on", true, false, true},
        {"2", true, false, true},
        {"true yes", true, false, true},
        {" 0", true, false, true},
        {"\xe2\x80\x83" "1", true, true, true},  // U+2003 EM SPACE is trimmed
        {"\xff", true, false, false},             // not UTF-8
        {"1\xff", true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value ? "\"" + *c.value + "\"" : std::string("unset"));
        // An unset variable stays nullopt and is distinct from an empty one, a difference the
        // Present rule depends on. The view borrows from the case, which outlives it.
        const std::optional<std::string_view> v = c.value ? std::optional<std::string_view>(*c.value) : std::nullopt;
        EXPECT_EQ(env_switch_value_on(v, R::Present), c.present);
        EXPECT_EQ(env_switch_value_on(v, R::Affirmative), c.affirmative);
        EXPECT_EQ(env_switch_value_on(v, R::NotOff), c.not_off);
    }
}

TEST(EnvSwitch, ReadsTheEnvironment) {
    // The variable is cleared before the first check, so a value inherited from the shell cannot
    // change the result, and again at the end, since the environment is shared by the whole test
    // process.
    const char* name = "QW_SMALL_RULES_TEST_SWITCH";
    ::unsetenv(name);
    EXPECT_FALSE(env_switch(name, EnvSwitchRule::Present));
    ::setenv(name, "", 1);
    EXPECT_TRUE(env_switch(name, EnvSwitchRule::Present));
    EXPECT_FALSE(env_switch(name, EnvSwitchRule::NotOff));
    ::setenv(name, "Yes", 1);
    EXPECT_TRUE(env_switch(name, EnvSwitchRule::Affirmative));
    ::unsetenv(name);
}

TEST(ByteReader, BigEndianReadsAndBounds) {
    const std::vector<std::uint8_t> bytes{0x12, 0x34, 0x56, 0x78, 0x9A, 0xFF};
    const ByteReader r(bytes);
    EXPECT_EQ(r.u8(5), 0xFF);
    EXPECT_EQ(r.u16(0), 0x1234);
    // The bytes 9A FF give 0x9AFF, which is 39'679 unsigned and 39'679 - 65'536 = -25'857 signed,
    // or -0x6501.
    EXPECT_EQ(r.i16(4), std::int16_t(-0x6501));
    EXPECT_EQ(r.u24(1), 0x345678u);
    EXPECT_EQ(r.u32(2), 0x56789AFFu);

    struct Case {
        std::size_t at;
        bool u8, u16, u24, u32;
    };
    const std::size_t huge = std::numeric_limits<std::size_t>::max();
    // A read fits when its last byte is inside the six: at 3, three bytes reach index 5 and fit,
    // while four do not. The huge offsets catch a bounds test that adds offset and width, since
    // the greatest size_t plus 1 wraps to 0 and would seem to fit.
    const Case cases[] = {{0, true, true, true, true},     {2, true, true, true, true},
                          {3, true, true, true, false},    {4, true, true, false, false},
                          {5, true, false, false, false},  {6, false, false, false, false},
                          {huge, false, false, false, false}, {huge - 1, false, false, false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.at);
        EXPECT_EQ(r.get_u8(c.at).has_value(), c.u8);
        EXPECT_EQ(r.get_u16(c.at).has_value(), c.u16);
        // Shares the u16 column because both reads take two bytes.
        EXPECT_EQ(r.get_i16(c.at).has_value(), c.u16);
        EXPECT_EQ(r.get_u24(c.at).has_value(), c.u24);
        EXPECT_EQ(r.get_u32(c.at).has_value(), c.u32);
    }
    EXPECT_EQ(r.get_u32(2), 0x56789AFFu);

    // Sub-views never reach past the bytes; one that would is empty.
    EXPECT_EQ(r.sub(4, 2).u16(0), 0x9AFF);
    // A range running one byte too far gives an empty view, not one cut to the two bytes that
    // exist.
    EXPECT_TRUE(r.sub(4, 3).empty());
    EXPECT_TRUE(r.sub(huge, 2).empty());
    EXPECT_TRUE(r.sub(2, huge).empty());
    EXPECT_EQ(r.tail(5).size(), 1u);
    EXPECT_TRUE(r.tail(7).empty());
    // Zero bytes fit at the very end, offset 6, but not past it.
    EXPECT_TRUE(r.fits(6, 0));
    EXPECT_FALSE(r.fits(7, 0));
    EXPECT_FALSE(ByteReader{}.get_u8(0).has_value());
}

}  // namespace
