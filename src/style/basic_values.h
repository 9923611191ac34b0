#pragma once

// Small value readers the page-box values need: a single absolute length or percentage. Colours come from
// style/color.h, which this header includes for its callers.
//
// TODO: the page readers take lengths with font-relative units and calc() (style/css_math.h) once the page
// boxes can resolve them; until then em, rem and calc() stay refused here.

#include <optional>
#include <string_view>

#include "core/css_length.h"
#include "core/text_style.h"
#include "style/color.h"  // parse_css_color, every colour syntax

namespace quirewell::style {

// A single absolute length (as Absolute, in points) or percentage (as Percent, a fraction); nothing otherwise.
std::optional<core::CssLength> parse_length_percentage(std::string_view text);


}  // namespace quirewell::style
