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
#include "style/color.h"      // is_css_wide_keyword
#include "style/css_math.h"   // parse_length_or_percentage, parse_length_or_zero
#include "style/value_text.h" // lower_trimmed, parse_decimal

namespace quirewell::style {

// The unset or invalid code of every one-byte keyword field.
inline constexpr std::uint8_t kUnsetKeyword = 0xFF;
// The unset code of the two-valued (three-state) fields.
inline constexpr std::uint8_t kUnsetThreeState = 2;

// One row of a keyword property's table: the folded keyword and the one-byte code stored for it.
struct KeywordCode {
    std::string_view text;
    std::uint8_t code;
};

// The code of `folded` in `table`, or kUnsetKeyword when the table does not hold it.
template <std::size_t N>
std::uint8_t lookup_keyword(std::string_view folded, const KeywordCode (&table)[N]) {
    for (const auto& k : table)
        if (k.text == folded) return k.code;
    return kUnsetKeyword;
}

// True when the trimmed value is "revert-layer" in any ASCII letter case; allocates nothing.
bool is_revert_layer(std::string_view value);

// True when `folded` holds the four bytes "var(".
inline bool has_var(std::string_view folded) { return folded.find("var(") != std::string_view::npos; }

// The trimmed name written after the first "var(" (any ASCII case), up to the first "," or ")"; nothing without
// a var().
std::optional<std::string> first_var_name(std::string_view text);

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

}  // namespace quirewell::style
