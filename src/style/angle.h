#pragma once

// Angle readers. parse_angle gives radians and is the angle reader of transforms, rotate, shape() and filters;
// parse_gradient_angle gives degrees for gradient directions and colour hues. Neither does math (calc() is read
// by the math parser). A result that is not finite, after the unit factor too, is absent, so every stored angle
// is finite.

#include <optional>
#include <string_view>

namespace quirewell::style {

// "<number>deg|grad|rad|turn" (white space allowed before the unit, any letter case) or the single character
// "0", in radians.
std::optional<float> parse_angle(std::string_view text);

// "<number>deg|grad|rad|turn" in degrees (at least three characters, so a bare "0" is not an angle).
std::optional<float> parse_gradient_angle(std::string_view text);

}  // namespace quirewell::style
