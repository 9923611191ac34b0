#pragma once

// The shared conventions of the property parsers: trimming and ASCII folding, the CSS-wide keyword test, the
// "revert-layer" test, var() detection, the length reader with calc() and the box length wrapper.
//
// Every reader here is pure: it takes a value text (a view), allocates at most one folded copy and returns a typed
// value or nothing. None of them reports an error; a value that does not read is simply not stored.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/css_length.h"

namespace quirewell::style {

// The unset or invalid code of every one-byte keyword field.
inline constexpr std::uint8_t kUnsetKeyword = 0xFF;
// The unset code of the two-valued (three-state) fields.
inline constexpr std::uint8_t kUnsetThreeState = 2;

// The value trimmed of Unicode white space and folded to ASCII lower case (other bytes untouched).
std::string fold_value(std::string_view value);

// True for "initial", "inherit", "unset", "revert" and "revert-layer", compared byte for byte (callers pass a
// folded text).
bool is_css_wide_keyword(std::string_view folded);

// True when the trimmed value is "revert-layer" in any ASCII letter case; allocates nothing.
bool is_revert_layer(std::string_view value);

// True when `folded` holds the four bytes "var(".
inline bool has_var(std::string_view folded) { return folded.find("var(") != std::string_view::npos; }

// The trimmed name written after the first "var(" (any ASCII case), up to the first "," or ")"; nothing without
// a var().
std::optional<std::string> first_var_name(std::string_view text);

// The coefficients of a length-like math value: points, then the fraction of the reference (50% is 0.5), the font
// units and the viewport units (fractions of the viewport size).
struct DimensionComponents {
    double abs = 0, percent = 0, em = 0, rem = 0, ex = 0, ch = 0, cap = 0, lh = 0, rlh = 0;
    double vw = 0, vh = 0, vmin = 0, vmax = 0;
};

// A math value: a plain number, a length-like value, or a value of another unit kind (angles, times, products of
// lengths), which no length reader accepts.
struct MathValue {
    enum class Kind : std::uint8_t { Number, Length, Other };
    Kind kind = Kind::Number;
    double number = 0;
    DimensionComponents dim;
};

// Reads one math sum (terms joined by "+" and "-" with blanks around them, products and quotients by numbers,
// parentheses and nested calc()) from `text` starting at `pos`; moves `pos` past it. Nothing when no sum starts
// there. `text` is folded. Nesting is bounded (kMaxCalcDepth); deeper input does not read.
std::optional<MathValue> parse_calc_sum(std::string_view text, std::size_t& pos);

// The simplest CssLength of a set of coefficients: Absolute, Percent, Em or Rem when only that coefficient is
// used, Calc for a mix of those four, FontRelative when a font-metric coefficient is used; nothing when a
// viewport coefficient is used or a coefficient is not finite.
std::optional<core::CssLength> calc_to_length(const DimensionComponents& dim);

// A length or percentage from a folded text: a dimension (px is 0.75 pt; a bare number counts as px), a
// percentage, a font-relative length or a calc() sum; nothing otherwise. No sign check and no keywords.
// Declared with the page-box readers in style/basic_values.h as parse_length_percentage.

// As parse_length_percentage, but a bare number is accepted only when it is zero (magnitude at most 2^-23).
std::optional<core::CssLength> parse_length_or_zero(std::string_view text);

// A plain CSS number filling the whole trimmed text (optional sign, fraction, exponent); nothing for anything else
// or a non-finite value.
std::optional<double> parse_plain_number(std::string_view text);

// A signed decimal integer filling the whole text: optional single "+" or "-", then digits; nothing when out of
// [lo, hi].
std::optional<std::int64_t> parse_plain_integer(std::string_view text, std::int64_t lo, std::int64_t hi);

// The result of the box length wrapper: a length, or the folded text of a value that holds var().
struct LengthValue {
    std::variant<core::CssLength, std::string> value;
    bool is_deferred() const { return value.index() == 1; }
};

enum class AllowAuto : std::uint8_t { No, Yes };
enum class AllowNegative : std::uint8_t { No, Yes };

// One box length: CSS-wide keywords (inherit gives Inherit; initial, unset and revert give Initial; revert-layer is
// invalid), "auto" when allowed, var() deferral before parsing, the length reader and the sign check (skipped
// when the text holds "(").
std::optional<LengthValue> parse_length_value(std::string_view value, AllowAuto allow_auto, AllowNegative negative);

// One to `max_count` white-space separated lengths; a CSS-wide keyword among several components is invalid.
std::optional<std::vector<LengthValue>> parse_box_length_list(std::string_view value, std::size_t max_count,
                                                              AllowAuto allow_auto, AllowNegative negative);

// The one-to-four value rule (top, right, bottom, left) and the one-or-two value rule (start, end).
std::optional<std::vector<LengthValue>> expand_four_sides(const std::vector<LengthValue>& list);
std::optional<std::vector<LengthValue>> expand_two_sides(const std::vector<LengthValue>& list);

// Parts between top-level occurrences of `separator` (outside parentheses), trimmed; empty parts kept.
std::vector<std::string_view> split_top_level_on(std::string_view text, char separator);

}  // namespace quirewell::style
