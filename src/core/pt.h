#pragma once

// Pt: a length in PDF points held as a signed Q32.32 fixed-point number (1 pt is the raw value 2^32).
//
// A Pt is trusted only to a thousandth of a point: every arithmetic result and every value made from a float is
// first rounded to whole thousandths (halves away from zero) and then stored as the fixed-point value nearest to
// that many thousandths. Results beyond the range saturate; NaN and infinite floats give 0. Floats always pass
// through single precision on their way in, so layout is reproducible bit for bit. The one exception to the
// thousandths grid is pt_mul, the raw product used for fixed-point scale factors.
//
// Every operation is a pure inline function on values: no allocation, no failure, safe on any thread. The wide
// intermediates (a raw value times 1000, thousandths times 2^32, products of two raw values) are computed exactly
// in 128-bit integers; only the final conversion back to a raw value saturates.

#include <cmath>
#include <compare>
#include <cstdint>
#include <limits>

namespace quirewell::core {

using Int128 = __int128;

class Pt {
public:
    constexpr Pt() = default;

    // The Pt whose raw Q32.32 value is `raw` (no rounding).
    static constexpr Pt from_raw(std::int64_t raw) {
        Pt p;
        p.raw_ = raw;
        return p;
    }
    // Exactly `points` whole points, saturated to the range.
    static constexpr Pt from_int(std::int64_t points) {
        if (points >= (std::int64_t(1) << 31)) return max();
        if (points < -(std::int64_t(1) << 31)) return min();
        return from_raw(points * (std::int64_t(1) << 32));
    }
    static constexpr Pt max() { return from_raw(std::numeric_limits<std::int64_t>::max()); }
    static constexpr Pt min() { return from_raw(std::numeric_limits<std::int64_t>::min()); }
    static constexpr Pt zero() { return Pt{}; }

    constexpr std::int64_t raw() const { return raw_; }
    // Thousandths of a point, rounded half away from zero (pt_to_milli).
    constexpr std::int64_t thousandths() const;

    friend constexpr bool operator==(Pt a, Pt b) = default;
    friend constexpr std::strong_ordering operator<=>(Pt a, Pt b) { return a.raw_ <=> b.raw_; }

private:
    std::int64_t raw_ = 0;
};

// The raw value saturated from a wide intermediate.
constexpr std::int64_t saturate_raw(Int128 v) {
    if (v > Int128(std::numeric_limits<std::int64_t>::max())) return std::numeric_limits<std::int64_t>::max();
    if (v < Int128(std::numeric_limits<std::int64_t>::min())) return std::numeric_limits<std::int64_t>::min();
    return std::int64_t(v);
}

namespace detail {

// The ends of the two conversions beyond their 64-bit fast paths, out of line: lengths that large are rare, and
// keeping them apart lets the common path inline into every sum.
[[gnu::noinline]] constexpr std::int64_t pt_to_milli_wide(Pt a) {
    const Int128 r = a.raw();
    const Int128 s = r >= 0 ? (Int128(1) << 31) : -(Int128(1) << 31);
    return std::int64_t((r * 1000 + s) / (Int128(1) << 32));  // division truncates toward zero
}

[[gnu::noinline]] constexpr Pt pt_from_milli_wide(Int128 m) {
    const Int128 n = m * (Int128(1) << 32) + (m >= 0 ? 500 : -500);
    return Pt::from_raw(saturate_raw(n / 1000));
}

}  // namespace detail

// Thousandths of `a`, rounded half away from zero. Always fits in 64 bits (below 2^42 in magnitude).
[[gnu::always_inline]] constexpr std::int64_t pt_to_milli(Pt a) {
    // Fast path for every length below 2^21 pt: the product fits in 64 bits and the division is a shift.
    if (a.raw() > -(std::int64_t(1) << 53) && a.raw() < (std::int64_t(1) << 53)) {
        const std::int64_t n = a.raw() * 1000 + (a.raw() >= 0 ? (std::int64_t(1) << 31) : -(std::int64_t(1) << 31));
        return n / (std::int64_t(1) << 32);
    }
    return detail::pt_to_milli_wide(a);
}

constexpr std::int64_t Pt::thousandths() const { return pt_to_milli(*this); }

// The Pt nearest to m / 1000 points, saturated. An exact half cannot occur (m * 2^32 / 1000 = m * 2^29 / 125).
[[gnu::always_inline]] constexpr Pt pt_from_milli(Int128 m) {
    // Fast path below 2^30 thousandths: 64-bit arithmetic, and a division the compiler turns into a multiply.
    if (m > -(Int128(1) << 30) && m < (Int128(1) << 30)) {
        const std::int64_t n = std::int64_t(m) * (std::int64_t(1) << 32) + (m >= 0 ? 500 : -500);
        return Pt::from_raw(n / 1000);
    }
    return detail::pt_from_milli_wide(m);
}

namespace detail {

// pt_from_milli of a 64-bit count, compared in 64 bits.
[[gnu::always_inline]] constexpr Pt pt_from_milli64(std::int64_t m) {
    if (m > -(std::int64_t(1) << 30) && m < (std::int64_t(1) << 30)) {
        const std::int64_t n = m * (std::int64_t(1) << 32) + (m >= 0 ? 500 : -500);
        return Pt::from_raw(n / 1000);
    }
    return pt_from_milli_wide(m);
}

}  // namespace detail

// The canonical Pt of a single-precision value in points; 0 for NaN and infinities (not a saturated value).
inline Pt pt_from_f32(float x) {
    if (!std::isfinite(x)) return Pt{};
    const double y = std::round(double(x) * 1000.0);
    std::int64_t m;
    if (y >= 9223372036854775808.0) {
        m = std::numeric_limits<std::int64_t>::max();
    } else if (y < -9223372036854775808.0) {
        m = std::numeric_limits<std::int64_t>::min();
    } else {
        m = std::int64_t(y);
    }
    return pt_from_milli(m);
}

// A 64-bit float enters a length only through single precision: narrowed (nearest even), then pt_from_f32.
inline Pt pt_from_f64(double x) { return pt_from_f32(float(x)); }

inline double pt_to_f64(Pt a) { return double(a.raw()) * 0x1p-32; }
inline float pt_to_f32(Pt a) { return float(pt_to_f64(a)); }

// a + b and a - b: both operands rounded to thousandths, the sum exact, then rounded back and saturated.
// Both counts are below 2^42 in magnitude, so their sum and difference are exact in 64 bits.
[[gnu::always_inline]] constexpr Pt pt_add(Pt a, Pt b) {
    return detail::pt_from_milli64(pt_to_milli(a) + pt_to_milli(b));
}
[[gnu::always_inline]] constexpr Pt pt_sub(Pt a, Pt b) {
    return detail::pt_from_milli64(pt_to_milli(a) - pt_to_milli(b));
}
constexpr void pt_add_assign(Pt& place, Pt b) { place = pt_add(place, b); }

// p / d rounded half away from zero, for a non-zero divisor (|d| taken unsigned, so d = -2^31 is fine).
constexpr Int128 rounded_quotient(Int128 p, std::int32_t d) {
    const std::uint32_t abs_d = d < 0 ? std::uint32_t(0) - std::uint32_t(d) : std::uint32_t(d);
    const Int128 abs_p = p < 0 ? -p : p;
    const Int128 q = (abs_p + abs_d / 2) / abs_d;
    return (p < 0) != (d < 0) && p != 0 ? -q : q;
}

// a * n / d on the thousandths grid; 0 when d is 0.
constexpr Pt pt_mul_div(Pt a, std::int32_t n, std::int32_t d) {
    if (d == 0) return Pt{};
    return pt_from_milli(rounded_quotient(Int128(pt_to_milli(a)) * n, d));
}

// a / n on the thousandths grid; 0 when n is 0.
constexpr Pt pt_div_int(Pt a, std::int32_t n) {
    if (n == 0) return Pt{};
    return pt_from_milli(rounded_quotient(Int128(pt_to_milli(a)), n));
}

// a * k in single precision; 0 when k or the product is not finite.
inline Pt pt_mul_f32(Pt a, float k) {
    if (!std::isfinite(k)) return Pt{};
    const float p = k * pt_to_f32(a);
    if (!std::isfinite(p)) return Pt{};
    return pt_from_f32(p);
}

// a / k in single precision; 0 when k is zero or not finite, or the quotient is not finite. A subnormal k divides.
inline Pt pt_div_f32(Pt a, float k) {
    if (k == 0.0f || !std::isfinite(k)) return Pt{};
    const float q = pt_to_f32(a) / k;
    if (!std::isfinite(q)) return Pt{};
    return pt_from_f32(q);
}

// The raw fixed-point product a * b, rounded toward minus infinity to a unit of 2^-32, saturated; not put on the
// thousandths grid. Used to scale a length by a fixed-point factor.
constexpr Pt pt_mul(Pt a, Pt b) { return Pt::from_raw(saturate_raw((Int128(a.raw()) * b.raw()) >> 32)); }

// Operators for the common cases; they are exactly pt_add and pt_sub.
[[gnu::always_inline]] constexpr Pt operator+(Pt a, Pt b) { return pt_add(a, b); }
[[gnu::always_inline]] constexpr Pt operator-(Pt a, Pt b) { return pt_sub(a, b); }
[[gnu::always_inline]] constexpr Pt operator-(Pt a) { return pt_sub(Pt{}, a); }
[[gnu::always_inline]] constexpr Pt& operator+=(Pt& a, Pt b) { return a = pt_add(a, b); }
[[gnu::always_inline]] constexpr Pt& operator-=(Pt& a, Pt b) { return a = pt_sub(a, b); }

// The smaller and larger of two lengths, by raw value (no rounding).
constexpr Pt pt_min(Pt a, Pt b) { return b < a ? b : a; }
constexpr Pt pt_max(Pt a, Pt b) { return a < b ? b : a; }

}  // namespace quirewell::core
