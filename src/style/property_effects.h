#pragma once

// Value parsers and handlers of the compositing and effect properties: mix-blend-mode, isolation, opacity,
// transform-box, transform-style, clip-path, filter and backdrop-filter.

#include <cstdint>
#include <optional>
#include <string_view>

#include "style/specified_style.h"

namespace quirewell::style {

// The eighteen blend mode keywords (normal 0 .. plus-darker 17); 0xFF otherwise, CSS-wide keywords included.
std::uint8_t parse_blend_mode(std::string_view text);
// auto 0, isolate 1, inherit 2, initial/unset/revert/revert-layer 3; 0xFF otherwise.
std::uint8_t parse_isolation(std::string_view text);
// An opacity in 0..1 (numbers and percentages clamped, "none" is 1) or a CSS-wide form; nothing otherwise.
std::optional<OpacityValue> parse_opacity_value(std::string_view text);

bool parse_opacity_property(std::string_view value, SpecifiedStyle& style);
bool parse_transform_box_property(std::string_view value, SpecifiedStyle& style);
bool parse_transform_style_property(std::string_view value, SpecifiedStyle& style);
// filter (backdrop = false) and backdrop-filter: the list read with a 12 pt em, or false.
bool parse_filter_property(std::string_view value, bool backdrop, SpecifiedStyle& style);

}  // namespace quirewell::style
