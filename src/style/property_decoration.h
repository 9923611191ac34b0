#pragma once

// Value parsers and handlers of the text decoration, shadow and emphasis-mark properties: text-decoration and its
// longhands, text-underline-position, text-decoration-skip-ink, text-shadow, box-shadow, text-emphasis and its
// longhands. The decoration and emphasis colours keep their alpha (Translucent below 1).

#include <optional>
#include <string_view>
#include <vector>

#include "core/text_style.h"
#include "style/specified_style.h"

namespace quirewell::style {

// Lines of a text-decoration-line value: "none" anywhere wins; unknown words are ignored; nothing when no line
// word occurs.
std::optional<TextDecorationLineValue> parse_text_decoration_line(std::string_view text);
// auto, from-font, thin/medium/thick/hairline as lengths, or a non-negative length-percentage (calc() of any sign);
// never a CSS-wide form.
std::optional<DecorationThickness> parse_text_decoration_thickness(std::string_view text);
// auto, or at most one of under/from-font and at most one of left/right; never a CSS-wide form.
std::optional<UnderlinePosition> parse_text_underline_position(std::string_view text);

bool parse_text_decoration_shorthand(std::string_view value, SpecifiedStyle& style);
bool parse_text_decoration_line_property(std::string_view value, SpecifiedStyle& style);
bool parse_text_decoration_color(std::string_view value, SpecifiedStyle& style);
bool parse_text_decoration_style(std::string_view value, SpecifiedStyle& style);
bool parse_text_decoration_thickness_property(std::string_view value, SpecifiedStyle& style);
bool parse_text_underline_position_property(std::string_view value, SpecifiedStyle& style);
bool parse_text_decoration_skip_ink(std::string_view value, SpecifiedStyle& style);

// A text-shadow list (two or three lengths per item, no inset); "none" is the empty list; nothing when any item is
// invalid.
std::optional<std::vector<core::BoxShadow>> parse_shadow_list(std::string_view text);
// A box-shadow list (two to four lengths per item, inset or outset once).
std::optional<std::vector<core::BoxShadow>> parse_box_shadow_list(std::string_view text);
bool parse_text_shadow(std::string_view value, SpecifiedStyle& style);
// Replaces the box-shadow list and its first-entry copy and clears the flag.
void store_box_shadow(SpecifiedStyle& style, std::vector<core::BoxShadow> list);

// none 0, or dot (the words dot and filled, at least one dot) 1; 0xFF otherwise.
std::uint8_t parse_text_emphasis_style(std::string_view text);
bool parse_text_emphasis_shorthand(std::string_view value, SpecifiedStyle& style);
bool parse_text_emphasis_style_property(std::string_view value, SpecifiedStyle& style);
bool parse_text_emphasis_color(std::string_view value, SpecifiedStyle& style);
bool parse_text_emphasis_position(std::string_view value, SpecifiedStyle& style);

}  // namespace quirewell::style
