#pragma once

// The test of a custom property declaration against the syntax its @property rule registered.

#include <string_view>

namespace quirewell::style {

// Whether `value` may stand for a property registered with `syntax`. Only <color>, <number>, <integer>,
// <length>, <percentage> and <length-percentage> are tested (list multipliers are ignored, so a list is tested
// as one value); any other syntax, "*", an empty value, a CSS-wide keyword or a value holding var() passes.
bool registered_value_accepted(std::string_view syntax, std::string_view value);

}  // namespace quirewell::style
