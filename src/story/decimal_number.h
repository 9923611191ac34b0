#pragma once

// The decimal numbers of element attributes that the story reads as single-precision floats.

#include <optional>
#include <string_view>

namespace quirewell::story {

// A number attribute of SVG filter markup: absent text gives `default_value`; otherwise the text, trimmed of
// Unicode white space, read whole as a decimal floating-point number ("+" or "-", digits, an optional fraction
// and exponent) rounded to the nearest f32. Text that does not read, and values too large for an f32 (or
// written as infinity or NaN), give absent; values too small for an f32 round towards zero.
std::optional<float> parse_finite_f32(std::optional<std::string_view> text, float default_value);

}  // namespace quirewell::story
