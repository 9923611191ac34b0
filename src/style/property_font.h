#pragma once

// Value parsers and handlers of the font properties.

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/text_style.h"
#include "style/specified_style.h"

namespace quirewell::style {

// True when the trimmed text is at least two bytes long and starts and ends with the same quote character.
bool is_quoted_string(std::string_view text);

// The family names of a font-family list, generic families expanded, ending in a standard PDF font ("Helvetica"
// appended when no entry is Courier, Helvetica or Times-Roman); nothing when no name is left.
std::optional<std::vector<std::string>> parse_font_family_list(std::string_view text);

// The candidates a generic family name ("serif", "sans-serif", "monospace" and their ui- and system- kin, in any
// letter case) stands for, ending in its standard PDF font; empty for any other name.
std::span<const std::string_view> generic_family_candidates(std::string_view name);

// Sets the text style's family and fallbacks from a font-family list as written (generic families expanded) and
// clears its unicode ranges; false, with the style unchanged, when the list is invalid.
bool apply_font_family_list(std::string_view text, core::TextStyle& style);

// A font-family value: the list, or Inherit ("inherit", "unset", "revert", "revert-layer") or Initial.
std::optional<FontFamily> parse_font_family_property(std::string_view text);

// Handler of font-family: a value holding var() is deferred as written (not folded).
bool parse_font_family_declaration(SpecifiedStyle& style, std::string_view value);

}  // namespace quirewell::style

namespace quirewell::style {

// The font shorthand's deferred texts start with this marker, so the cascade knows to re-run the shorthand.
inline constexpr std::string_view kFontShorthandMarker = "__quirewell_font_shorthand__:";

// A font-size value (keywords, dimensions, calc() sums); nothing when invalid. Trims and folds itself.
std::optional<FontSize> parse_font_size(std::string_view text);
// A line-height value; nothing when invalid. Trims and folds itself.
std::optional<LineHeight> parse_line_height(std::string_view text);
std::optional<FontWeight> parse_font_weight(std::string_view text);
// The code kUnset (0xFFFF) when invalid.
FontStyle parse_font_style(std::string_view text);

bool parse_font_size_property(SpecifiedStyle& style, std::string_view value);
bool parse_line_height_property(SpecifiedStyle& style, std::string_view value);
bool parse_font_size_adjust_property(SpecifiedStyle& style, std::string_view value);
bool parse_font_weight_property(SpecifiedStyle& style, std::string_view value);
bool parse_font_style_property(SpecifiedStyle& style, std::string_view value);
bool parse_font_stretch_property(SpecifiedStyle& style, std::string_view value);
bool parse_font_kerning_property(SpecifiedStyle& style, std::string_view value);
bool parse_font_variant_caps_property(SpecifiedStyle& style, std::string_view value);
bool parse_font_variant_ligatures_property(SpecifiedStyle& style, std::string_view value);
bool parse_font_variant_property(SpecifiedStyle& style, std::string_view value);
bool parse_font_feature_settings_property(SpecifiedStyle& style, std::string_view value);
bool parse_font_synthesis_property(SpecifiedStyle& style, std::string_view value);

// The font shorthand's parts; nothing when the value is no font shorthand.
struct FontShorthand {
    FontSize size;
    LineHeight line_height;
    FontStyle style;
    FontWeight weight;
    FontFamily family;
    std::string_view family_text;  // the family list as written (a view into the value; empty for keywords)
};
std::optional<FontShorthand> parse_font_shorthand(std::string_view value);
// Handler of font: a value the grammar rejects but that holds var() is deferred whole, behind the marker, in the
// deferred texts of style, weight, size, line height and family.
bool parse_font_property(SpecifiedStyle& style, std::string_view value);

}  // namespace quirewell::style
