#pragma once

// Whether a text is an SVG document by its first markup: after a byte-order mark, white space, XML declarations,
// comments and a doctype, the first element is `svg` (any case, with or without a namespace prefix). One rule for
// the image registry's format choice and the background painters' source reading.

#include <string_view>

namespace quirewell::core {

bool opens_with_svg_element(std::string_view text);

}  // namespace quirewell::core
