#pragma once

// Small value readers the page-box values need: a single length or percentage, and a single colour.
//
// TODO: the value-type layer of the style library (lengths with font-relative units and calc(), the full colour
// syntax) replaces these readers when it lands; they cover the absolute units, percentages, hex colours, rgb()/
// rgba(), hsl()/hsla() and the basic named colours, which is what @page declarations use in practice.

#include <optional>
#include <string_view>

#include "core/css_length.h"
#include "core/text_style.h"

namespace quirewell::style {

// A single absolute length (as Absolute, in points) or percentage (as Percent, a fraction); nothing otherwise.
std::optional<core::CssLength> parse_length_percentage(std::string_view text);

// A single colour; nothing otherwise.
std::optional<core::CssColor> parse_css_color(std::string_view text);

}  // namespace quirewell::style
