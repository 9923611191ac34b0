#pragma once

// Value parsers and handlers of the font properties.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "style/specified_style.h"

namespace quirewell::style {

// True when the trimmed text is at least two bytes long and starts and ends with the same quote character.
bool is_quoted_string(std::string_view text);

// The family names of a font-family list, generic families expanded, ending in a standard PDF font ("Helvetica"
// appended when no entry is Courier, Helvetica or Times-Roman); nothing when no name is left.
std::optional<std::vector<std::string>> parse_font_family_list(std::string_view text);

// A font-family value: the list, or Inherit ("inherit", "unset", "revert", "revert-layer") or Initial.
std::optional<FontFamily> parse_font_family_property(std::string_view text);

// Handler of font-family: a value holding var() is deferred as written (not folded).
bool parse_font_family_declaration(SpecifiedStyle& style, std::string_view value);

}  // namespace quirewell::style
