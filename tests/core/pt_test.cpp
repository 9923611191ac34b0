/*
 * Checks the fixed-point length type, whose raw value counts 2^-32 of a point. Most arithmetic
 * first rounds to thousandths of a point, halves away from zero, and then converts back to the
 * nearest raw value, saturating at the 64-bit limits. The tests pin that rule with worked values,
 * compare addition and subtraction with a 128-bit model, and then cover integer and float scaling.
 * The raw product and the comparisons stand apart, since they work on raw values without the
 * thousandth grid.
 */
#include "core/pt.h"
#include "test_points.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using quirewell::core::Pt;
using namespace quirewell::core;

// One whole point as a raw value.
constexpr std::int64_t kOne = std::int64_t(1) << 32;
constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();

Pt raw(std::int64_t r) { return Pt::from_raw(r); }
using namespace quirewell::core::test_points;

TEST(Pt, FromF32WorkedValues) {
    struct Case {
        float x;
        std::int64_t raw;
    };
    // Finite input goes through thousandths: 14.4 becomes 14'400, and 14'400 * 2^32 / 1000 is
    // 61'847'529'062.4, stored without the fraction. Values beyond 2^31 points saturate, but
    // infinities and NaN give zero, so an infinity must not be expected to behave like a huge
    // number.
    const Case cases[] = {
        {1.0f, 4'294'967'296},
        {14.4f, 61'847'529'062},
        {0.0005f, 4'294'967},
        {3.0e9f, kMax},
        {-3.0e9f, kMin},
        {std::numeric_limits<float>::infinity(), 0},
        {-std::numeric_limits<float>::infinity(), 0},
        {std::numeric_limits<float>::quiet_NaN(), 0},
        {0.0025f, 8'589'935},  // the float lies just below 0.0025
        {-0.0015f, -8'589'935},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.x);
        EXPECT_EQ(pt_from_f32(c.x).raw(), c.raw);
    }
}

TEST(Pt, MilliConversions) {
    EXPECT_EQ(pt_from_milli(1).raw(), 4'294'967);
    EXPECT_EQ(pt_from_milli(-1).raw(), -4'294'967);
    EXPECT_EQ(pt_from_milli(500).raw(), 2'147'483'648);
    EXPECT_EQ(pt_from_milli(2'147'483'647'999).raw(), 9'223'372'036'850'480'841);
    // 2^31 points would be raw 2^63, one more than the type can hold.
    EXPECT_EQ(pt_from_milli(2'147'483'648'000).raw(), kMax);
    // 2^28 raw is 62.5 thousandths, an exact half, so it moves away from zero in both signs.
    EXPECT_EQ(pt_to_milli(raw(268'435'456)), 63);
    EXPECT_EQ(pt_to_milli(raw(-268'435'456)), -63);
    // Half a thousandth is 2'147'483.648 raw, so this value falls just short and rounds to zero.
    EXPECT_EQ(pt_to_milli(raw(2'147'483)), 0);
    EXPECT_EQ(pt_to_milli(raw(4'294'967)), 1);
    // The extremes are stable: the greatest value is not on the grid but converts back to itself.
    EXPECT_EQ(pt_to_milli(Pt::max()), 2'147'483'648'000);
    EXPECT_EQ(pt_from_milli(pt_to_milli(Pt::max())), Pt::max());
    EXPECT_EQ(pt_to_milli(Pt::min()), -2'147'483'648'000);
    EXPECT_EQ(pt_from_milli(pt_to_milli(Pt::min())), Pt::min());
    EXPECT_EQ(Pt::from_int(12).thousandths(), 12'000);
}

TEST(Pt, AddSubRoundBothOperandsFirst) {
    // Each operand is 62.5 thousandths and rounds to 63, so the sum is 126 thousandths. Adding the
    // raw values first would give 125.
    EXPECT_EQ(pt_add(raw(268'435'456), raw(268'435'456)).raw(), 541'165'879);
    // Both operands round to zero before the sum, although their raw sum is close to a full
    // thousandth.
    EXPECT_EQ(pt_add(raw(2'147'483), raw(2'147'483)).raw(), 0);
    EXPECT_EQ(pt_sub(pts(1), pts(3)), pts(-2));
    EXPECT_EQ(pt_add(Pt::max(), pts(1)), Pt::max());
    EXPECT_EQ(pt_sub(Pt::min(), pts(1)), Pt::min());
    // The greatest value counts as exactly 2^31 points once rounded to thousandths, so the result
    // is a whole 2^31 - 1 points with no trace of the missing raw unit.
    EXPECT_EQ(pt_add(Pt::max(), pts(-1)).raw(), 9'223'372'032'559'808'512);
    Pt place = pts(2);
    pt_add_assign(place, pts(3));
    EXPECT_EQ(place, pts(5));
    EXPECT_EQ(pts(2) + pts(3) - pts(1), pts(4));
    EXPECT_EQ(-pts(2), pts(-2));
}

// Sums and differences on both sides of the 64-bit shortcuts (raw values of 2^53, counts of 2^30 thousandths)
// and at saturation, against the rule worked out in 128 bits here: each operand rounded to thousandths (halves
// away from zero), the exact sum, the nearest raw value, saturated.
TEST(Pt, AddSubAgreeWithWideArithmeticAtTheEdges) {
    using I = __int128;
    // Division truncates toward zero, so adding half the divisor with the sign of the operand
    // first rounds halves away from zero. The 128-bit type is needed because r * 1000 overflows 64
    // bits near the limits.
    const auto milli = [](std::int64_t r) {
        const I n = I(r) * 1000 + (r >= 0 ? I(1) << 31 : -(I(1) << 31));
        return n / (I(1) << 32);
    };
    // The same rounding in the other direction, with 500 as half of 1000. Clamping comes last,
    // while the quotient is still wide enough to show that it is out of range.
    const auto from_milli = [](I m) {
        const I n = m * (I(1) << 32) + (m >= 0 ? 500 : -500);
        const I q = n / 1000;
        return q > I(kMax) ? kMax : q < I(kMin) ? kMin : std::int64_t(q);
    };
    const std::int64_t edge53 = std::int64_t(1) << 53;
    const std::int64_t edge30 = from_milli(I(1) << 30);  // the raw value of 2^30 thousandths
    // Values sit on and beside each edge, because an off-by-one in choosing the short path shows
    // only there. kOne / 2000 is 2'147'483, just under half a thousandth. The loops below pair
    // every value with every other and with itself.
    const std::int64_t values[] = {0,           1,          -1,          kOne / 2000,  -(kOne / 2000), kOne,
                                   edge53 - 1,  edge53,     -edge53,     -edge53 + 1,  edge30 / 2,     edge30,
                                   edge30 - 1,  -edge30,    kMax,        kMin,         kMax / 2,       kMin / 2,
                                   123'456'789, -987'654'321'012};
    for (const std::int64_t a : values) {
        for (const std::int64_t b : values) {
            SCOPED_TRACE(testing::Message() << a << " and " << b);
            // The model adds in thousandths and saturates once at the end, so intermediate
            // overflow cannot hide a wrong result.
            EXPECT_EQ(pt_add(raw(a), raw(b)).raw(), from_milli(milli(a) + milli(b)));
            EXPECT_EQ(pt_sub(raw(a), raw(b)).raw(), from_milli(milli(a) - milli(b)));
            EXPECT_EQ(raw(a).thousandths(), std::int64_t(milli(a)));
        }
    }
}

TEST(Pt, IntegerMulDiv) {
    // 1000 * 2 / 3 rounds to 667 thousandths, and that count is converted to raw; the exact two
    // thirds of a point is not kept.
    EXPECT_EQ(pt_mul_div(pts(1), 2, 3).raw(), 2'864'743'186);
    EXPECT_EQ(pt_mul_div(pts(5), 1, 3), pt_from_milli(1667));
    EXPECT_EQ(pt_mul_div(pts(1), 1, -3), pt_from_milli(-333));
    EXPECT_EQ(pt_mul_div(pts(1), 0, 5), Pt{});
    // A zero divisor gives zero rather than a fault or a saturated value.
    EXPECT_EQ(pt_mul_div(pts(1), 5, 0), Pt{});
    EXPECT_EQ(pt_mul_div(pts(0), 7, std::numeric_limits<std::int32_t>::min()), Pt{});
    // d = -2^31 rounds with half = 2^30: 2^30 thousandths over -2^31 is exactly -0.5, away from zero -> -1.
    EXPECT_EQ(pt_mul_div(pt_from_milli(std::int64_t(1) << 30), 1, std::numeric_limits<std::int32_t>::min()),
              pt_from_milli(-1));
    // 12 * 6 / 5 is 14.4 points, the same raw value that 14.4f converts to above.
    EXPECT_EQ(pt_mul_div(pts(12), 6, 5).raw(), 14 * kOne + 1'717'986'918);
    // A product far beyond 64 bits saturates instead of wrapping.
    EXPECT_EQ(pt_mul_div(Pt::max(), std::numeric_limits<std::int32_t>::max(), 1), Pt::max());
    EXPECT_EQ(pt_div_int(pts(1), 3), pt_from_milli(333));
    EXPECT_EQ(pt_div_int(pts(2), 3), pt_from_milli(667));
    EXPECT_EQ(pt_div_int(pts(1), -3), pt_from_milli(-333));
    EXPECT_EQ(pt_div_int(pts(1), 0), Pt{});
}

TEST(Pt, FloatMulDiv) {
    EXPECT_EQ(pt_mul_f32(pts(10), 1.5f), pts(15));
    EXPECT_EQ(pt_mul_f32(pts(10), 1.1f), pts(11));
    // A factor that is not finite gives zero, whatever the length.
    EXPECT_EQ(pt_mul_f32(pts(0), std::nanf("")), Pt{});
    EXPECT_EQ(pt_mul_f32(pts(10), std::numeric_limits<float>::infinity()), Pt{});
    EXPECT_EQ(pt_mul_f32(Pt::max(), 1e30f), Pt{});  // the product overflows single precision
    EXPECT_EQ(pt_div_f32(pts(10), 4.0f), pt_from_milli(2500));
    EXPECT_EQ(pt_div_f32(pts(10), 3.0f), pt_from_milli(3333));
    EXPECT_EQ(pt_div_f32(pts(10), 0.0f), Pt{});
    EXPECT_EQ(pt_div_f32(pts(10), -0.0f), Pt{});
    const float subnormal = std::numeric_limits<float>::denorm_min();
    EXPECT_EQ(pt_div_f32(pts(10), subnormal), Pt{});                    // the quotient is infinite
    EXPECT_EQ(pt_div_f32(raw(0), subnormal), Pt{});                     // 0 / subnormal is 0
    // 0.001 / 1e-30 is about 1e27, which single precision can hold, so the result saturates. An
    // infinite quotient or product gives zero instead.
    EXPECT_EQ(pt_div_f32(pt_from_milli(1), 1e-30f), Pt::max());         // finite but huge: saturates
    // Single precision cannot hold 2^31 - 2^-32, so the conversion lands on 2^31 itself.
    EXPECT_EQ(pt_to_f32(Pt::max()), 2147483648.0f);
    EXPECT_EQ(pt_to_f64(pts(3)), 3.0);
}

TEST(Pt, RawProduct) {
    // 1.5 * 12 is 18 points, and 18 * 2^32 is the raw value expected.
    EXPECT_EQ(pt_mul(pt_from_f32(1.5f), pts(12)).raw(), 77'309'411'328);
    // The exact product is 2^-32 of a raw unit, so rounding down gives 0 here and -1 for the
    // negative case below.
    EXPECT_EQ(pt_mul(raw(1), raw(1)).raw(), 0);
    EXPECT_EQ(pt_mul(raw(-1), raw(1)).raw(), -1);  // rounds toward minus infinity
    EXPECT_EQ(pt_mul(Pt::max(), Pt::max()), Pt::max());
    EXPECT_EQ(pt_mul(Pt::min(), Pt::max()), Pt::min());
}

TEST(Pt, OrderingIsByRawValue) {
    EXPECT_LT(raw(1), raw(2));
    // Both values are zero in thousandths, so two lengths can differ here and still print or add
    // alike.
    EXPECT_NE(raw(1), raw(2));  // equality does not round
    EXPECT_EQ(pt_min(raw(5), raw(-5)), raw(-5));
    EXPECT_EQ(pt_max(raw(5), raw(-5)), raw(5));
    EXPECT_EQ(Pt::from_int(std::int64_t(1) << 31), Pt::max());
}

}  // namespace
