#pragma once

// Value parsers and handlers of the compositing, effect and geometry properties: mix-blend-mode, isolation,
// opacity, transform-box, transform-style, clip-path, filter, backdrop-filter, clip, the transforms and their
// origins, perspective-origin, object-position and caption-side.

#include <cstdint>
#include <optional>
#include <string_view>

#include "style/specified_style.h"

namespace quirewell::style {

// The eighteen blend mode keywords (normal 0 .. plus-darker 17); 0xFF otherwise, CSS-wide keywords included.
std::uint8_t parse_blend_mode(std::string_view text);
// auto 0, isolate 1, inherit 2, initial/unset/revert/revert-layer 3; 0xFF otherwise.
std::uint8_t parse_isolation(std::string_view text);
// An opacity in 0..1 (numbers and percentages clamped, "none" is 1) or a CSS-wide form; nothing otherwise.
std::optional<OpacityValue> parse_opacity_value(std::string_view text);

bool parse_opacity_property(std::string_view value, SpecifiedStyle& style);
bool parse_transform_box_property(std::string_view value, SpecifiedStyle& style);
bool parse_transform_style_property(std::string_view value, SpecifiedStyle& style);
// filter (backdrop = false) and backdrop-filter: the list read with a 12 pt em, or false.
bool parse_filter_property(std::string_view value, bool backdrop, SpecifiedStyle& style);

// clip: rect() without rounding, auto (also none), or a CSS-wide form.
std::optional<ClipValue> parse_clip(std::string_view text);
// transform, translate, rotate and scale (folded name): a list, a CSS-wide form, or a deferred text.
bool parse_transform_declaration(std::string_view folded_name, std::string_view value, SpecifiedStyle& style);
// caption-side: top (also initial) 0, bottom 1.
bool parse_caption_side_property(std::string_view value, SpecifiedStyle& style);

// A three-dimensional origin: a position with an optional depth, or the axis-by-axis reading of the components.
std::optional<OriginValue> parse_origin_value(std::string_view text);
bool parse_transform_origin(std::string_view value, SpecifiedStyle& style);
// As transform-origin, but a depth other than exactly 0 pt is invalid.
bool parse_perspective_origin(std::string_view value, SpecifiedStyle& style);
std::optional<ObjectPositionValue> parse_object_position(std::string_view text);

}  // namespace quirewell::style
