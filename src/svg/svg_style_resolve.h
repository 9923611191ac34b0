#pragma once

// Resolving an element's presentation style: its presentation attributes, then the matching style rules (normal
// declarations, then important ones, ordered by specificity and source order), then its style attribute (normal,
// then important). Every field starts as the parent's; opacities multiply down the tree.

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "css_syntax/css_rules.h"
#include "svg/svg_rules.h"
#include "xml/svg_style.h"
#include "xml/xml_parser.h"

namespace quirewell::svg {

// Applies the element's attributes, rules and style attribute to `style` (a copy of the parent's) in place. With an
// index of the same rules only its candidates are tested. Returns how many rules were tested.
std::size_t svg_presentation_style(const xml::XmlDocument& document, std::uint32_t element,
                                   const std::vector<SvgStyleRule>& rules, xml::SvgStyle& style,
                                   const SvgRuleIndex* index = nullptr);

// Applies one declaration (property name in any letter case, value) from a style sheet or style attribute.
void svg_style_declarations(std::string_view name, std::string_view value, xml::SvgStyle& style);

// The font setters shared by attributes and declarations. A change of family, weight or style empties the cached
// font name and clears the matching "face satisfies" flags; setting the value already in force changes nothing.
void set_svg_font_family(std::string_view value, xml::SvgStyle& style);
void set_svg_font_weight(std::string_view value, xml::SvgStyle& style);
void set_svg_font_style(std::string_view value, xml::SvgStyle& style);

// A font size against the parent size: %, em, ex, the absolute and relative keywords, or a length. Negative
// gives 0; non-finite or unreadable gives nothing.
std::optional<float> parse_svg_font_size(std::string_view value, float parent);

// "middle" and "end" (trimmed, any case); anything else is Start.
xml::TextAnchor parse_text_anchor(std::string_view value);
// A dominant-baseline keyword (ASCII case-insensitive, trimmed); nothing for any other text, which leaves the
// inherited value in place.
std::optional<xml::DominantBaseline> parse_dominant_baseline(std::string_view value);

// normal, italic, oblique, or "oblique <angle>" (angle clamped to -90..90 degrees, stored in hundredths);
// trimmed, any letter case. Nothing otherwise.
std::optional<core::FontStyle> parse_font_style(std::string_view value);

// The stop colour of a declaration list: the last normal (resp. important) "stop-color" whose value reads (a CSS
// colour first, then an SVG colour).
std::optional<core::Color> svg_stop_color_normal(const std::vector<css_syntax::CssDeclaration>& declarations);
std::optional<core::Color> svg_stop_color_important(const std::vector<css_syntax::CssDeclaration>& declarations);

// A style attribute's declarations, or nothing when it is too long or does not read.
std::optional<std::vector<css_syntax::CssDeclaration>> svg_style_attribute_declarations(std::string_view text);

}  // namespace quirewell::svg
