// The length scaling helpers layout uses to divide free space and scale lengths.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/pt.h"

namespace {

using namespace quirewell::core;

TEST(PtScaling, DivideByCount) {
    EXPECT_EQ(pt_div_int(Pt::from_int(1), 3), pt_from_milli(333));
    EXPECT_EQ(pt_div_int(Pt::from_int(1), -3), pt_from_milli(-333));
    EXPECT_EQ(pt_div_int(Pt::from_int(-1), 2), Pt::from_raw(-2147483648));
    // 1.5 thousandths round to 2 and -1.5 to -2, so halves go away from zero on both sides.
    EXPECT_EQ(pt_div_int(pt_from_milli(3), 2), pt_from_milli(2));
    EXPECT_EQ(pt_div_int(pt_from_milli(-3), 2), pt_from_milli(-2));
    // A count of zero yields zero, so dividing space among no items needs no check by the caller.
    EXPECT_EQ(pt_div_int(Pt::from_int(123), 0), Pt{});
    EXPECT_EQ(pt_div_int(Pt::min(), 0), Pt{});
    // Exactly 62.5 thousandths counts as 63 before the division.
    EXPECT_EQ(pt_div_int(Pt::from_raw(268435456), 1), pt_from_milli(63));
    EXPECT_EQ(pt_div_int(pt_from_milli(2000), std::numeric_limits<std::int32_t>::min()), Pt{});
    // This divisor has no positive counterpart in 32 bits; the sign must still come out right:
    // 2^30 / -2^31 = -0.5.
    EXPECT_EQ(pt_div_int(Pt::from_int(1 << 30), std::numeric_limits<std::int32_t>::min()), pt_from_milli(-500));
}

TEST(PtScaling, MultiplyBySinglePrecisionFactor) {
    EXPECT_EQ(pt_mul_f32(Pt::from_int(10), 0.5f), Pt::from_int(5));
    EXPECT_EQ(pt_mul_f32(Pt::from_int(10), 1.2f), pt_from_milli(12000));
    // A zero length wins over NaN and infinity, while an overflowing product stops at the maximum.
    EXPECT_EQ(pt_mul_f32(Pt{}, std::nanf("")), Pt{});
    EXPECT_EQ(pt_mul_f32(Pt{}, std::numeric_limits<float>::infinity()), Pt{});
    EXPECT_EQ(pt_mul_f32(Pt::from_raw(std::int64_t(1) << 62), 4.0f), Pt::max());
}

TEST(PtScaling, DivideBySinglePrecisionDivisor) {
    EXPECT_EQ(pt_div_f32(Pt::from_int(10), 6.0f), pt_from_milli(1667));
    for (const float divisor : {0.0f, -0.0f, std::numeric_limits<float>::infinity(), std::nanf("")}) {
        SCOPED_TRACE(divisor);
        EXPECT_EQ(pt_div_f32(Pt::from_int(10), divisor), Pt{});
    }
    // The quotient, 2^149, exceeds single precision. The result is zero, not the maximum as in the
    // multiplication above.
    EXPECT_EQ(pt_div_f32(Pt::from_int(1), std::numeric_limits<float>::denorm_min()), Pt{});
}

}  // namespace
