/*
 * Pins the arithmetic of 2D matrix concatenation and of sending points through a 4x4 matrix with a
 * perspective divide. Expected values are worked by hand, including divisors near zero, NaN and
 * results too large for a float. The cases change single entries of a default Matrix4 and rely on
 * the rest being identity.
 */
#include "core/geometry.h"
#include "test_points.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using namespace quirewell::core;
using namespace quirewell::core::test_points;

Matrix4 with_last_row(double a, double b, double c, double d) {
    Matrix4 m;
    m.at(3, 0) = a;
    m.at(3, 1) = b;
    m.at(3, 2) = c;
    m.at(3, 3) = d;
    return m;
}

TEST(Matrix, ConcatAppliesInnerFirst) {
    const Matrix base{2, 0, 0, 3, 10, 20};
    const Matrix inner{1, 0, 0, 1, 5, 7};
    // The inner offset is scaled by the base before the base offset is added: 2*5+10 = 20 and
    // 3*7+20 = 41.
    EXPECT_EQ(Matrix::concat(base, inner), (Matrix{2, 0, 0, 3, 20, 41}));
    const Matrix general{1.5f, -0.25f, 0.75f, 2.0f, -3.0f, 4.5f};
    EXPECT_EQ(Matrix::concat(general, Matrix::identity()), general);
    EXPECT_EQ(Matrix::concat(Matrix::identity(), general), general);
    // An infinite entry times an identity zero is NaN, not the infinite entry.
    const Matrix inf{std::numeric_limits<float>::infinity(), 0, 0, 1, 0, 0};
    EXPECT_TRUE(std::isnan(Matrix::concat(Matrix::identity(), inf).b));
}

TEST(Matrix4, TransformPointWorkedValues) {
    struct Case {
        const char* name;
        Matrix4 m;
        Pt x, y;
        Pt ex, ey;
    };
    Matrix4 affine;
    // Entries run row by row with the offset in the fourth column: x = 2*5 + 0.5*3 + 10 = 21.5, y
    // = 0.25*5 + 3*3 - 7 = 3.25.
    affine.m = {2, 0.5, 0, 10, 0.25, 3, 0, -7, 0, 0, 1, 0, 0, 0, 0, 1};
    // For the perspective case w = 0.1 + 0.4 + 1 = 1.5, giving 100/1.5 and 200/1.5. A w of zero,
    // NaN or 1e-9 acts as 1, while -2 is a real divisor and flips the signs. 16777217 is 2^24 + 1,
    // which a float rounds to 2^24.
    const Case cases[] = {
        {"identity", Matrix4::identity(), pts(5), pts(3), pts(5), pts(3)},
        {"affine", affine, pts(5), pts(3), pt_from_milli(21500), pt_from_milli(3250)},
        {"perspective", with_last_row(0.001, 0.002, 0, 1), pts(100), pts(200), pt_from_milli(66667),
         pt_from_milli(133333)},
        {"w zero", with_last_row(0, 0, 0, 0), Pt::from_raw(268'435'456), pts(3), pt_from_milli(63), pts(3)},
        {"w NaN", with_last_row(0, 0, 0, std::nan("")), pts(5), pts(3), pts(5), pts(3)},
        {"w -2", with_last_row(0, 0, 0, -2), pts(5), pts(3), pt_from_milli(-2500), pt_from_milli(-1500)},
        {"w 1e-9 is replaced", with_last_row(0, 0, 0, 1e-9), pts(5), pts(3), pts(5), pts(3)},
        {"not float-representable", Matrix4::identity(), pts(16'777'217), pts(0), pts(16'777'216), pts(0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Point p = transform_point(c.m, c.x, c.y);
        EXPECT_EQ(p.x, c.ex);
        EXPECT_EQ(p.y, c.ey);
    }
}

TEST(Matrix4, TinyDivisorAboveThresholdIsUsedAndOverflowGivesZero) {
    // |w| = 1.5e-9 > 1e-9 is used as the divisor.
    const Point p = transform_point(with_last_row(0, 0, 0, -1.5e-9), pts(1), pts(0));
    EXPECT_EQ(p.x, pt_from_f32(float(1.0 / -1.5e-9)));
    EXPECT_EQ(p.y, Pt{});  // 0 / w stays 0 (a negative zero)
    // nx beyond the float range gives 0 for that coordinate, not a saturated value.
    Matrix4 huge;
    huge.at(0, 0) = 1e300;
    EXPECT_EQ(transform_point(huge, pts(1), pts(2)).x, Pt{});
    // Each coordinate is handled alone, so y survives when x overflows.
    EXPECT_EQ(transform_point(huge, pts(1), pts(2)).y, pts(2));
}

TEST(Matrix4, MultiplyActsRightFirst) {
    Matrix4 t;
    t.at(0, 3) = 10;
    Matrix4 s;
    s.at(0, 0) = 2;
    // 3*2 + 10 = 16; the opposite order would give (3+10)*2 = 26.
    const Point p = transform_point(mat4_multiply(t, s), pts(3), pts(0));  // scale, then translate
    EXPECT_EQ(p.x, pts(16));
}

}  // namespace
