#pragma once

// Value parsers and handlers of grid, flex, box alignment and gaps.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "style/specified_style.h"

namespace quirewell::style {

// Pieces of a grid value cut at Unicode white space outside parentheses and brackets; trimmed, never empty.
std::vector<std::string> split_grid_track_list(std::string_view text);
std::optional<GridTrackBreadth> parse_grid_track_breadth(std::string_view text);
std::optional<GridTrackSize> parse_grid_track_size(std::string_view text);
// Appends the tracks of a (lower-case) track-list text to `list`; false when the text is no track list, when
// repeat() nests deeper than kMaxGridRepeatDepth or when the list would exceed kMaxGridTracks tracks.
bool parse_grid_repeat(std::string_view text, std::uint32_t depth, std::vector<GridTrackSize>& list);
// A track list ("none" is the empty list); nothing when invalid.
std::optional<std::vector<GridTrackSize>> parse_grid_track_list(std::string_view value);
GridLineNames parse_grid_line_names(std::string_view value);
std::optional<GridLineNames> parse_grid_subgrid(std::string_view value);
std::optional<GridAutoRepeat> parse_grid_auto_repeat(std::string_view value);

GridLine parse_grid_line(std::string_view value);
std::pair<GridLine, GridLine> parse_grid_line_pair(std::string_view value);
// row-start, column-start, row-end, column-end.
std::array<GridLine, 4> parse_grid_area_lines(std::string_view value);
std::optional<GridAreaMap> parse_grid_template_areas(std::string_view value);

struct GridTemplateValue {
    std::vector<GridTrackSize> columns;
    GridLineNames column_names;
    std::vector<GridTrackSize> rows;
    GridLineNames row_names;
    GridAreaMap areas;
};
std::optional<GridTemplateValue> parse_grid_template(std::string_view value);
void store_grid_template(SpecifiedStyle& style, GridTemplateValue value);
std::uint8_t parse_grid_auto_flow(std::string_view value);

bool parse_grid_template_axis_property(std::string_view value, bool columns, SpecifiedStyle& style);
bool apply_grid_template(std::string_view value, SpecifiedStyle& style);
bool apply_grid_shorthand(std::string_view value, SpecifiedStyle& style);
bool apply_grid_area(std::string_view value, SpecifiedStyle& style);

// Flex.
std::optional<LengthValue> parse_flex_basis_value(std::string_view text);
bool apply_flex_shorthand(std::string_view value, SpecifiedStyle& style);
bool apply_flex_basis(std::string_view value, SpecifiedStyle& style);
std::optional<std::pair<std::uint8_t, std::uint8_t>> parse_flex_flow(std::string_view value);

// Box alignment: codes of AlignContent, JustifyContent, AlignItems and AlignSelf, or 0xFF. Keywords compare
// without regard to ASCII case, like every other property.
std::uint8_t parse_align_content(std::string_view value);
std::uint8_t parse_justify_content(std::string_view value);
std::uint8_t parse_align_items(std::string_view value);
std::uint8_t parse_align_self(std::string_view value);
std::optional<std::pair<std::uint8_t, std::uint8_t>> parse_place_content(std::string_view value);
std::optional<std::pair<std::uint8_t, std::uint8_t>> parse_place_items(std::string_view value);
std::optional<std::pair<std::uint8_t, std::uint8_t>> parse_place_self(std::string_view value);

// Gaps: mode 0 both (gap, grid-gap), 1 row gap, 2 column gap.
bool apply_gap_property(std::string_view value, SpecifiedStyle& style, int mode);

}  // namespace quirewell::style
