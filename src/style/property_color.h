#pragma once

// The colour properties color and background-color, and the colour deferral test other colour handlers share.
// Both fields keep the colour's alpha: a translucent text colour stays translucent (the PDF side paints it with a
// fill alpha) rather than being blended over white.

#include <cstdint>
#include <optional>
#include <string_view>

#include "core/geometry.h"

namespace quirewell::style {

struct SpecifiedStyle;

// True when the folded text holds "var(" or "color-mix(": a colour that does not parse now is then kept as text
// for the cascade.
bool has_var_or_color_mix(std::string_view text);

// Three comma-separated numbers on the 0..255 scale (empty pieces dropped, values not clamped); nothing otherwise.
std::optional<core::Color> parse_rgb_triplet(std::string_view text);

// Handlers of color and background-color: true when a colour, a keyword form, revert-layer or a deferred text was
// stored; false (record unchanged) otherwise.
bool parse_color_property(std::string_view value, SpecifiedStyle& style);
bool parse_background_color_property(std::string_view value, SpecifiedStyle& style);

}  // namespace quirewell::style
