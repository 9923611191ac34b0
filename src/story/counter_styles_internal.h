#pragma once
// The table-driven counter formatters shared by counter() text and list markers: additive styles (Armenian,
// Georgian, Hebrew and the Japanese and Korean styles), the kana alphabets and Ethiopic numerals. Internal to
// story building.
#include <cstdint>
#include <optional>
#include <string>

#include "style/list_style.h"

namespace quirewell::story {

// The text of `value` (at least 1) in an additive style, walking its table once from the largest weight and
// using each entry at most once; none when `kind` is not additive. Values outside the style's range, and values
// the table cannot spend, give the plain decimal digits.
std::optional<std::string> format_counter_additive(style::ListStyleKind kind, std::uint32_t value);

// Whether `value` lies within the range of the additive style `kind` (1 up to its maximum).
bool additive_in_range(style::ListStyleKind kind, std::uint32_t value);

// The text of `value` (at least 1) over the kana alphabet of `kind` (hiragana, katakana and their iroha
// orders); none when `kind` is not a kana style.
std::optional<std::string> format_counter_kana(style::ListStyleKind kind, std::uint32_t value);

// The Ethiopic numeral of `value`; 0 and 1 both give U+1369.
std::string format_counter_ethiopic(std::uint32_t value);

}  // namespace quirewell::story
