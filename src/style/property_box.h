#pragma once

// Value parsers and handlers of the box and flow properties: display, sizes, box sides, aspect-ratio, float,
// clear, position, z-index, overflow, visibility, fragmentation breaks, orphans and widows, footnotes, columns,
// containers, replaced content, perspective, direction, initial-letter, border-spacing, flex factors and
// string-set. Handlers take the value text as written and the record; they return true when they stored something
// and false (record unchanged) when the declaration is rejected.

#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>

#include "style/property_values.h"
#include "style/specified_style.h"

namespace quirewell::style {

// Display codes 0 Block .. 21 Contents; the display field also holds 22 Inherit and 23 Initial.
enum class Display : std::uint8_t {
    Block, FlowRoot, Inline, InlineBlock, ListItem, InlineListItem, Table, InlineTable, TableRowGroup,
    TableHeaderGroup, TableFooterGroup, TableRow, TableCell, TableColumnGroup, TableColumn, TableCaption, Flex,
    InlineFlex, Grid, InlineGrid, None, Contents
};
inline constexpr std::uint8_t kDisplayInherit = 22;
inline constexpr std::uint8_t kDisplayInitial = 23;

// The Display code of a value (single keywords, the two-keyword forms, ruby and the legacy box values folded onto
// block or inline); 0xFF otherwise, CSS-wide keywords included.
std::uint8_t parse_display_keyword(std::string_view value);
// The keyword of a Display code ("block", "inline", ...).
std::string_view display_keyword(std::uint8_t code);
bool parse_display_property(SpecifiedStyle& style, std::string_view value);

// Sizes: the twelve size properties by folded name.
bool parse_size_property(std::string_view folded_name, std::string_view value, SpecifiedStyle& style);
bool store_size_value(std::string_view folded_name, LengthValue value, SpecifiedStyle& style);
std::optional<AspectRatio> parse_aspect_ratio(std::string_view value);

// Side stores. Physical inset sides are 1 top, 2 right, 3 bottom, 4 left; logical sides 0 inline-start,
// 1 inline-end, 2 block-start, 3 block-end.
void store_inset_side(SpecifiedStyle& style, int side, LengthValue value);
void store_logical_inset_side(SpecifiedStyle& style, int side, LengthValue value);
void store_inline_side_lengths(SpecifiedStyle& style, BoxFamily family, std::optional<core::CssLength> start,
                               std::optional<core::CssLength> end);
void store_block_side_lengths(SpecifiedStyle& style, BoxFamily family, std::optional<core::CssLength> start,
                              std::optional<core::CssLength> end);
void store_inline_side_texts(SpecifiedStyle& style, BoxFamily family, std::optional<DeferredSideText> start,
                             std::optional<DeferredSideText> end);
void store_block_side_texts(SpecifiedStyle& style, BoxFamily family, std::optional<DeferredSideText> start,
                            std::optional<DeferredSideText> end);
// A logical margin or padding side (1 inline-start, 2 inline-end, 4 block-start, 5 block-end) from one value; any
// other side code drops the value.
void apply_logical_box_lengths(SpecifiedStyle& style, BoxFamily family, int side, LengthValue value);

// Flow.
bool parse_float_property(std::string_view value, SpecifiedStyle& style);
bool parse_clear_property(std::string_view value, SpecifiedStyle& style);
bool parse_position_property(std::string_view value, SpecifiedStyle& style);
bool parse_z_index_property(std::string_view value, SpecifiedStyle& style);
std::uint8_t parse_overflow_keyword(std::string_view value);
std::optional<std::pair<std::uint8_t, std::uint8_t>> parse_overflow_shorthand(std::string_view value);
bool parse_visibility_property(std::string_view value, SpecifiedStyle& style);

// Fragmentation: the legacy page-break- names accept fewer keywords and map "always" to Page.
std::uint8_t parse_break_before_value(std::string_view folded_name, std::string_view folded_value);
std::uint8_t parse_break_after_value(std::string_view folded_name, std::string_view folded_value);
std::uint8_t parse_break_inside_value(std::string_view folded_name, std::string_view folded_value);
bool parse_orphans_widows_property(std::string_view folded_name, std::string_view value, SpecifiedStyle& style);
bool parse_footnote_policy_property(std::string_view value, SpecifiedStyle& style);
bool parse_footnote_display(std::string_view value, SpecifiedStyle& style);

// Columns and containers.
std::optional<core::CssLength> parse_column_width_value(std::string_view value);
bool parse_columns_shorthand(std::string_view value, SpecifiedStyle& style);
std::optional<ContainerName> parse_container_name(std::string_view value);
std::uint8_t parse_container_type(std::string_view value);
bool parse_container_shorthand(std::string_view value, SpecifiedStyle& style);

// Replaced content and the remaining box values.
std::uint8_t parse_object_fit(std::string_view value);
std::uint8_t parse_image_rendering(std::string_view value);
bool parse_perspective_property(std::string_view value, SpecifiedStyle& style);
bool parse_direction_property(std::string_view value, SpecifiedStyle& style);
bool parse_initial_letter_property(std::string_view value, SpecifiedStyle& style);

// Border spacing, flex factors and string-set.
std::optional<std::array<core::CssLength, 2>> parse_border_spacing(std::string_view value);
bool parse_flex_factor(std::string_view value, std::optional<float>& field);
bool parse_string_set(std::string_view value, SpecifiedStyle& style);

}  // namespace quirewell::style
