#include "style/basic_values.h"

#include "css_native/css_scan.h"

namespace quirewell::style {

using css_native::trim_unicode;

namespace {

std::optional<float> whole_number(std::string_view text) { return css_native::parse_css_float(trim_unicode(text)); }

}  // namespace

// parse_length_percentage lives with the other length readers in style/property_values.cpp.

}  // namespace quirewell::style
