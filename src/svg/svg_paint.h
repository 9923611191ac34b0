#pragma once

// Readers of SVG colours, paints and url(#id) references. Fill and stroke paints accept every CSS colour syntax
// and paint-server references; stop and flood colours accept only a short fixed set (#rrggbb and five names).

#include <optional>
#include <string>
#include <string_view>

#include "core/geometry.h"
#include "xml/svg_style.h"

namespace quirewell::svg {

// The id of a url(#id) reference (any letter case for "url(", content up to the last ")", trimmed, quotes
// stripped); nothing for other texts and for references into other files.
std::optional<std::string> parse_url_reference(std::string_view text);

// "#rrggbb", or red, blue, black, white, green in any letter case; nothing otherwise ("none" included).
std::optional<core::Color> parse_svg_color(std::string_view text);

// Reads a fill or stroke value into `paint`. Recognised: "none" (clears it), a url(#id) reference (sets the id),
// a CSS colour (sets the colour; its alpha is returned). Not recognised (paint unchanged, nothing returned):
// currentcolor, context-fill, context-stroke and anything that does not read.
std::optional<float> parse_svg_paint(std::string_view text, xml::Paint& paint);

// "none" (any case) gives nothing; anything else gives parse_url_reference of it.
std::optional<std::string> parse_marker_reference(std::string_view text);

}  // namespace quirewell::svg
