/*
 * Multiplies affine and 4x4 matrices, and carries fixed-point points through a Matrix4 in doubles
 * before narrowing them back.
 */
#include "core/geometry.h"

#include <cmath>

namespace quirewell::core {

Matrix Matrix::concat(const Matrix& base, const Matrix& inner) {
    // Each product is rounded to float before the sum; the build never contracts these into FMAs.
    Matrix out;
    out.a = inner.a * base.a + inner.b * base.c;
    out.b = inner.a * base.b + inner.b * base.d;
    out.c = inner.c * base.a + inner.d * base.c;
    out.d = inner.c * base.b + inner.d * base.d;
    // The inner offset goes through the base's linear part before the base's own offset is added:
    // inner.e = 10 with base.a = 2, base.c = 0 and base.e = 5 gives 25.
    out.e = (inner.e * base.a + inner.f * base.c) + base.e;
    out.f = (inner.e * base.b + inner.f * base.d) + base.f;
    return out;
}

Matrix4 mat4_multiply(const Matrix4& a, const Matrix4& b) {
    Matrix4 out;
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) {
            double sum = 0.0;
            for (int k = 0; k < 4; ++k) sum += a.at(i, k) * b.at(k, j);
            out.at(i, j) = sum;
        }
    }
    return out;
}

namespace {

Pt coordinate_from_f64(double v) {
    const float narrowed = float(v);
    // Tested after narrowing, so a finite double too large for a float also becomes 0.
    if (!std::isfinite(narrowed)) return Pt{};
    return pt_from_f32(narrowed);
}

}  // namespace

Point transform_point(const Matrix4& m, Pt x, Pt y) {
    const double X = double(pt_to_f32(x));
    const double Y = double(pt_to_f32(y));
    // Column 2 is left out of all three sums because z is 0.
    double w = (m.at(3, 0) * X + m.at(3, 1) * Y) + m.at(3, 3);
    if (!std::isfinite(w) || !(std::fabs(w) > 1e-9)) w = 1.0;
    const double nx = (m.at(0, 0) * X + m.at(0, 1) * Y) + m.at(0, 3);
    const double ny = (m.at(1, 0) * X + m.at(1, 1) * Y) + m.at(1, 3);
    return Point{coordinate_from_f64(nx / w), coordinate_from_f64(ny / w)};
}

}  // namespace quirewell::core
