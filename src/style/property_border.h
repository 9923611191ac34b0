#pragma once

// Border values and the border handler: widths, styles and colours of the eight sides (four physical, four
// logical), their shorthands, and the ordered list of border declarations the computed style resolves.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "style/specified_style.h"

namespace quirewell::style {

// The border style keyword of a folded text: solid 0 .. hidden 9; 0xFF otherwise.
std::uint8_t border_style_keyword(std::string_view folded);
// A border style value (initial, unset and revert give none); 0xFF when invalid.
std::uint8_t parse_border_style(std::string_view text);

// A parsed colour as a border colour value: Opaque, or Translucent with its alpha (clamped to 0..1) when below 1.
BorderColorValue border_color_from(const core::CssColor& color);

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

// Outline style codes: solid and auto 0 .. outset 7, none 0xFF, no match 0xFE.
std::uint8_t outline_style_keyword(std::string_view folded);
// Handler of outline, outline-width, outline-style, outline-color and outline-offset (folded name).
bool parse_outline_property(std::string_view folded_name, std::string_view value, SpecifiedStyle& style);

// Handler of the 44 border side properties (folded name); false for any other name or an invalid value.
bool parse_border_property(std::string_view folded_name, std::string_view value, SpecifiedStyle& style);

// Applies border entries and revert-layer records to `style` in the order they were declared, as the handler
// above did: the side fields, the pending border-color and both lists come out as they were.
void replay_border_declarations(const std::vector<BorderEntry>& entries, const std::vector<BorderRevert>& reverts,
                                SpecifiedStyle& style);

// One corner radius: a length or percentage (a bare number only when zero) that is not negative; calc() forms
// pass unchecked.
std::optional<core::CssLength> parse_radius_length(std::string_view component);
// One to four radii spread over top-left, top-right, bottom-right, bottom-left.
std::optional<std::array<core::CssLength, 4>> parse_radius_list(std::string_view part);
// border-radius: the horizontal radii, then "/" and the vertical ones (equal to the horizontal without it).
std::optional<BorderRadiusValue> parse_border_radius(std::string_view value);
// border-radius in the record: the value, or a deferred text when it holds var().
bool apply_border_radius(std::string_view value, SpecifiedStyle& style);
// The eight corner longhands (folded name): one or two radii appended to the corner list.
bool parse_corner_radius_property(std::string_view folded_name, std::string_view value, SpecifiedStyle& style);

// column-rule and its three longhands (folded name); no deferral and no revert-layer.
bool parse_column_rule_property(std::string_view folded_name, std::string_view value, SpecifiedStyle& style);

}  // namespace quirewell::style
