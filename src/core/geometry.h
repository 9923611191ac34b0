#pragma once

// The small value records that layout, painting, the page records and the PDF writer pass around, the 2D affine
// Matrix of six single-precision floats and the 4x4 Matrix4 of doubles that carries CSS transforms and the canvas
// transform. transform_point is the one place where a length leaves fixed point and comes back as a Pt.

#include <array>

#include "core/pt.h"

namespace quirewell::core {

struct Size {
    Pt width;
    Pt height;
    friend constexpr bool operator==(const Size&, const Size&) = default;
};

// (x, y) is the corner from which width and height extend.
struct Rect {
    Pt x;
    Pt y;
    Pt width;
    Pt height;
    friend constexpr bool operator==(const Rect&, const Rect&) = default;
};

// Components from 0 (none) to 1 (full); written unchanged as operands of the PDF colour operators.
struct Color {
    float r = 0.0f;
    float g = 0.0f;
    float b = 0.0f;
    friend constexpr bool operator==(const Color&, const Color&) = default;
};

// A point of the page, in points.
struct Point {
    Pt x;
    Pt y;
    friend constexpr bool operator==(const Point&, const Point&) = default;
};

// Maps (x, y) to (a*x + c*y + e, b*x + d*y + f).
struct Matrix {
    float a = 1.0f;
    float b = 0.0f;
    float c = 0.0f;
    float d = 1.0f;
    float e = 0.0f;
    float f = 0.0f;

    static constexpr Matrix identity() { return Matrix{}; }
    // The matrix that maps a point first through `inner`, then through `base` (what the PDF operator cm does with
    // base as the current transformation). Every product and sum is single precision, in a fixed order.
    static Matrix concat(const Matrix& base, const Matrix& inner);

    friend constexpr bool operator==(const Matrix&, const Matrix&) = default;
};

// Sixteen doubles in row-major order: translation in the last column (m[3], m[7], m[11]), perspective terms in
// the last row (m[12] .. m[15]). Points are column vectors (x, y, z, 1); plane points have z = 0.
struct Matrix4 {
    std::array<double, 16> m{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

    static constexpr Matrix4 identity() { return Matrix4{}; }
    constexpr double at(int row, int col) const { return m[std::size_t(row * 4 + col)]; }
    constexpr double& at(int row, int col) { return m[std::size_t(row * 4 + col)]; }

    friend constexpr bool operator==(const Matrix4&, const Matrix4&) = default;
};

// The ordinary product a * b of row-major matrices in doubles; with column-vector points, b acts first.
Matrix4 mat4_multiply(const Matrix4& a, const Matrix4& b);

// Maps a plane point through m with a perspective divide. The coordinates enter through single precision; a
// divisor of magnitude at most 1e-9 (or not finite) is replaced by 1; a non-finite coordinate becomes 0; the
// results are canonical Pt values, saturated.
Point transform_point(const Matrix4& m, Pt x, Pt y);

}  // namespace quirewell::core
