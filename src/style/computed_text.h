#pragma once

// Text forms of computed values for traces: CSS-like texts of lengths, box sides, radii, positions, filters and
// clip shapes (lengths always in points with three decimals), and the single-line JSON object of a whole
// computed style that the debug log's "css.computed" records carry. Every writer returns a new string and never
// fails; the JSON text always parses (control characters escaped, a non-finite number written as null).

#include <optional>
#include <string>
#include <string_view>

#include "core/css_length.h"
#include "style/basic_shape.h"
#include "style/computed_style.h"
#include "style/filter_value.h"
#include "style/selector_match.h"

namespace quirewell::style {

// A float with exactly three decimals, ties to even ("12.000", "-0.500"); "NaN", "inf" or "-inf" when not finite.
std::string fixed3(float value);

std::string css_length_text(const CssLength& length);
// Top right bottom left, always four.
std::string four_sides_text(const FourLengths& sides);
// The shortest of the four, three, two or one value forms.
std::string four_sides_shortest_text(const FourLengths& sides);
std::string border_radii_text(const CornerRadii& radii);
// One axis of a position; the keywords are left/right or top/bottom.
std::string position_component_text(const PositionComponent& component, std::string_view start_keyword,
                                    std::string_view end_keyword);
std::string radial_extent_text(const ShapeRadius& extent);
// null, or the JSON string of the text.
std::string json_optional_string(const std::optional<std::string>& text);

std::string paint_filter_text(const PaintFilterSpec& filter);
std::string clip_shape_text(const BasicShape& shape);
std::string inset_rect_text(const InsetRect& rect);
// The text quoted for a CSS string: backslash and double quote escaped.
std::string css_string_escape(std::string_view text);

// The JSON object of a computed style: fixed keys in a fixed order, no spaces, one line.
std::string serialize_computed_style(const ComputedStyle& style);

// The selector-like name of an element: tag, #id, .classes, then :nth-child(i) when the sibling count is known.
std::string element_path_segment(const ElementMatchInfo& element);

}  // namespace quirewell::style
