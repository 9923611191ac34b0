#pragma once

// Border values and the border handler: widths, styles and colours of the eight sides (four physical, four
// logical), their shorthands, and the ordered list of border declarations the computed style resolves.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "style/specified_style.h"

namespace quirewell::style {

// The border style keyword of a folded text: solid 0 .. hidden 9; 0xFF otherwise.
std::uint8_t border_style_keyword(std::string_view folded);
// A border style value (initial, unset and revert give none); 0xFF when invalid.
std::uint8_t parse_border_style(std::string_view text);

// A width (keywords thin 0.75 pt, medium 2.25 pt, thick 3.75 pt), a deferred text, or nothing.
std::optional<std::variant<core::CssLength, std::string>> parse_border_width(std::string_view text);
// A colour (alpha kept: Translucent below 1), a deferred text (var() or an unresolved color-mix()), or nothing.
std::optional<std::variant<BorderColorValue, std::string>> parse_border_color(std::string_view text);

struct BorderSideValue {
    std::variant<core::CssLength, std::string> width;
    std::uint8_t style = 8;
    std::variant<BorderColorValue, std::string> color;
};
// A whole side value: width, style and colour in any order; nothing when invalid.
std::optional<BorderSideValue> parse_border_side_value(std::string_view text);

// Handler of the 44 border side properties (folded name); false for any other name or an invalid value.
bool parse_border_property(std::string_view folded_name, std::string_view value, SpecifiedStyle& style);

}  // namespace quirewell::style
