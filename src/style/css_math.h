#pragma once

// The style system's calculator: reads a CSS math expression (calc() and the other math functions, or a bare
// arithmetic expression over numbers, percentages and dimensions) and evaluates it while reading, as far as it can
// be evaluated without a layout, into a MathValue. There is no token list and no tree: every operator is applied
// as soon as both operands are known. Failure is the absent result, without a message.
//
// Numbers are single precision throughout. "Near zero" is a magnitude of at most 1e-6; divisions refuse divisors
// of magnitude at most 2^-23. Parentheses, function calls and unary minus nest at most kMaxMathNesting deep, so
// hostile input cannot exhaust the stack; deeper input is absent.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <variant>
#include <vector>

#include "core/css_length.h"

namespace quirewell::style {

// The unit slots of a TypedNumber's exponent vector, in their index order.
enum class MathUnit : std::uint8_t {
    Absolute, Percent, Em, Rem, Vw, Vh, Vmin, Vmax, Angle, Time, Frequency, Resolution, Flex, Ex, Ch, Cap, Lh, Rlh
};
inline constexpr std::size_t kMathUnitCount = 18;

// What kind of length a sum was written as; decides the variant of a zero length.
enum class LengthKind : std::uint8_t {
    Absolute = 0, Percent = 1, Em = 2, Rem = 3, Viewport = 4, FontRelative = 5, Mixed = 6, FromTyped = 255
};

// A linear combination of length units: points, a fraction of the reference, ems, rems, viewport fractions and the
// font-relative units.
struct MathLengthSum {
    float abs = 0, percent = 0, em = 0, rem = 0, vw = 0, vh = 0, vmin = 0, vmax = 0;
    float ex = 0, ch = 0, cap = 0, lh = 0, rlh = 0;
    LengthKind kind = LengthKind::Absolute;

    // The thirteen coefficients in their order (abs, percent, em, rem, vw, vh, vmin, vmax, ex, ch, cap, lh, rlh).
    static constexpr std::size_t kCount = 13;
    float& at(std::size_t i);
    float at(std::size_t i) const;
    friend bool operator==(const MathLengthSum&, const MathLengthSum&) = default;
};

// A length sum kept within optional bounds once a layout gives it a size. A bound is its points plus its parts
// in percent, em and rem (all zero for an absolute bound), as in clamp(1rem, 5vw, 3rem).
struct MathClamp {
    std::optional<float> min;
    std::optional<float> max;
    MathLengthSum value;
    core::BoundParts min_parts;
    core::BoundParts max_parts;
    friend bool operator==(const MathClamp&, const MathClamp&) = default;
};

// A number carrying unit powers: 3px * 2px is 2.25 with exponent 2 on Absolute.
struct TypedNumber {
    float value = 0;
    std::array<std::int8_t, kMathUnitCount> exponents{};
    friend bool operator==(const TypedNumber&, const TypedNumber&) = default;
};

struct MathNumber {
    float value = 0;
    friend bool operator==(MathNumber, MathNumber) = default;
};

// Number, LengthSum, Clamped or Typed, in this order.
using MathValue = std::variant<MathNumber, MathLengthSum, MathClamp, TypedNumber>;

// The reading state: the whole text, the next byte, whether math functions other than calc() are allowed, and the
// current nesting depth.
struct MathCursor {
    std::string_view text;
    std::size_t position = 0;
    bool math_functions_enabled = true;
    std::uint32_t depth = 0;
};

// A sum of products; leaves the cursor after the last term and the white space that followed it.
std::optional<MathValue> parse_calc_sum(MathCursor& cursor);
// A product of operands.
std::optional<MathValue> parse_calc_product(MathCursor& cursor);
// One operand: a literal, a constant, a parenthesised sum, a function call or a signed operand.
std::optional<MathValue> parse_calc_value(MathCursor& cursor);
// A math function call; the cursor is just past "(" and `name` is lower-cased. Consumes the closing ")".
std::optional<MathValue> parse_math_function(MathCursor& cursor, std::string_view name);

// A typed number as its simplest value: Number without units, LengthSum for one length unit to the power 1,
// otherwise Typed unchanged.
MathValue math_value_to_dimension(const TypedNumber& typed);
// The typed form of a value, or nothing (a Clamped value, or a sum with two or more non-zero coefficients).
std::optional<TypedNumber> math_value_to_typed(const MathValue& value);
// The number of a value that normalises to a finite Number.
std::optional<float> math_value_as_number(const MathValue& value);

// The whole text (leading and trailing ASCII white space allowed) as one math expression; nothing when anything is
// left over.
std::optional<MathValue> parse_math_text(std::string_view text, bool math_functions_enabled = true);

// A length sum as the simplest CssLength that holds it; nothing for viewport units (no CssLength form) or viewport
// units mixed with font-relative ones.
std::optional<core::CssLength> calc_to_length(const MathLengthSum& sum);
// A clamped sum as Clamped, or as Absolute when nothing is left to decide at layout time.
std::optional<core::CssLength> clamped_to_length(const MathClamp& clamp);

// A length or percentage: one value or math expression and nothing else. A bare number counts as CSS pixels;
// angles and other typed values give nothing. Negative values are kept.
std::optional<core::CssLength> parse_length_or_percentage(std::string_view text);
// As parse_length_or_percentage, but a bare number is accepted only when it is zero (magnitude at most 2^-23).
std::optional<core::CssLength> parse_length_or_zero(std::string_view text);

}  // namespace quirewell::style
