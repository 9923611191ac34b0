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

// A length or percentage from a text: a dimension (px is 0.75 pt, a bare number counts as px), a percentage, a
// font-relative length or a calc() sum, reduced to the simplest CssLength; nothing otherwise. No sign check and no
// keywords. Viewport units do not read here (declarations have them rewritten to points first).
std::optional<core::CssLength> parse_length_percentage(std::string_view text);

// A single colour; nothing otherwise.
std::optional<core::CssColor> parse_css_color(std::string_view text);

}  // namespace quirewell::style
