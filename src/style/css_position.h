#pragma once

// CSS positions: the point inside a box named by keywords ("left", "bottom", "center", the logical x-/y-/inline-/
// block- forms), lengths and percentages, or keyword-and-offset pairs. A position is two CssLengths, x then y,
// both measured from the start edge of their axis (left, top); an offset named from the far edge is stored as
// 100% minus the offset, so consumers resolve positions with the ordinary length resolution. Logical keywords map
// to the physical edges of a left-to-right, top-to-bottom box.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "core/css_length.h"

namespace quirewell::style {

struct CssPosition {
    core::CssLength x;
    core::CssLength y;
    friend bool operator==(const CssPosition&, const CssPosition&) = default;
};

// One, two or four components (already split at white space); nothing for any other count or shape.
std::optional<CssPosition> parse_position(std::span<const std::string_view> components);
std::optional<CssPosition> parse_position(std::span<const std::string> components);

// One horizontal (inline) or vertical (block) component: a length or percentage, or a keyword of that axis.
std::optional<core::CssLength> parse_inline_position_component(std::string_view text);
std::optional<core::CssLength> parse_block_position_component(std::string_view text);

// A lower-case keyword of the axis as a Percent (left 0, center 0.5, right 1, ...), or nothing.
std::optional<core::CssLength> inline_position_keyword_fraction(std::string_view keyword);
std::optional<core::CssLength> block_position_keyword_fraction(std::string_view keyword);

// A side keyword followed by an offset, as the offset from the start edge; nothing for "center", a keyword of the
// other axis or an empty keyword.
std::optional<core::CssLength> parse_inline_position_keyword(std::string_view keyword, const core::CssLength& offset);
std::optional<core::CssLength> parse_block_position_keyword(std::string_view keyword, const core::CssLength& offset);

// 100% minus `offset`, simplified to the plainest variant; variants with no such form (Auto, Clamped, the CSS-wide
// and content keywords) come back unchanged.
core::CssLength mirror_position_offset(const core::CssLength& offset);

}  // namespace quirewell::style
