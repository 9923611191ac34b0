#pragma once

// Handlers of the layered properties and the image borders: the background shorthand with its CSS-wide reset and
// its list longhands, the mask shorthand and mask longhands, border-image and mask-border with their longhands.
// Layer lists drop items that do not read; a declaration that stores nothing is rejected.

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "style/specified_style.h"

namespace quirewell::style {

// ---- backgrounds ----

// inherit 0, initial 1, unset 2; kUnsetKeyword for any other text.
std::uint8_t parse_all_keyword(std::string_view value);
// Records `code` as the background keyword and makes every background longhand unset.
void reset_background_longhands(SpecifiedStyle& style, std::uint8_t code);
// True when the value was a CSS-wide keyword and the longhands were reset; false leaves the value to the
// shorthand parser.
bool apply_background_css_wide(std::string_view value, SpecifiedStyle& style);
// The background shorthand after its CSS-wide test: resets every longhand, then stores what the layers give.
bool apply_background_shorthand(std::string_view value, SpecifiedStyle& style);
bool parse_background_image_property(std::string_view value, SpecifiedStyle& style);
bool parse_background_clip_property(std::string_view value, SpecifiedStyle& style);
bool parse_background_origin_property(std::string_view value, SpecifiedStyle& style);
bool parse_background_size_property(std::string_view value, SpecifiedStyle& style);
bool parse_background_repeat_property(std::string_view value, SpecifiedStyle& style);
bool parse_background_position_property(std::string_view value, SpecifiedStyle& style);
enum class PositionAxisField : std::uint8_t { X, Y };
bool parse_background_position_axis_property(std::string_view value, PositionAxisField axis, SpecifiedStyle& style);
bool parse_background_attachment_property(std::string_view value, SpecifiedStyle& style);
bool parse_background_blend_mode_property(std::string_view value, SpecifiedStyle& style);

// ---- masks ----

// mask and -webkit-mask: "revert-layer" unsets every mask longhand and sets the mask flag; a CSS-wide keyword goes
// to all eight longhands; an invalid value changes nothing.
bool apply_mask_shorthand(std::string_view value, SpecifiedStyle& style);
bool parse_mask_clip_property(std::string_view value, SpecifiedStyle& style);
bool parse_mask_size_property(std::string_view value, SpecifiedStyle& style);
bool parse_mask_position_property(std::string_view value, SpecifiedStyle& style);
bool parse_mask_image_property(std::string_view value, SpecifiedStyle& style);
bool parse_mask_mode(std::string_view value, SpecifiedStyle& style);
// mask-composite (prefixed false) and -webkit-mask-composite (prefixed true, which adds the source-out and
// destination-* keywords).
bool parse_mask_composite(std::string_view value, bool prefixed, SpecifiedStyle& style);

// ---- border-image and mask-border ----

struct BorderImageSlice {
    std::array<SliceValue, 4> slices;
    bool fill = false;
};
std::optional<BorderImageSlice> parse_border_image_slice(std::string_view text);
std::optional<std::array<BorderImageWidthValue, 4>> parse_border_image_width(std::string_view text);
std::optional<std::array<BorderImageOutsetValue, 4>> parse_border_image_outset(std::string_view text);
// stretch 0, repeat 1, round 2, space 3; 0xFF otherwise.
std::uint8_t parse_border_image_repeat_keyword(std::string_view component);
std::optional<BorderImageRepeat> parse_border_image_repeat(std::string_view text);
// A whole border-image value as a fresh record (parts it does not give are unset).
std::optional<BorderImage> parse_border_image_value(std::string_view text);

bool parse_border_image_shorthand(std::string_view value, SpecifiedStyle& style);
bool parse_mask_border_shorthand(std::string_view value, SpecifiedStyle& style);
bool parse_border_image_slice_property(std::string_view value, SpecifiedStyle& style);
bool parse_mask_border_slice_property(std::string_view value, SpecifiedStyle& style);
// border-image-source and mask-border-source: none or one image.
bool parse_border_image_source_property(std::string_view value, SpecifiedStyle& style);
bool parse_mask_border_source_property(std::string_view value, SpecifiedStyle& style);
// The border shorthand resets border-image and marks the record as reset.
void reset_border_image(SpecifiedStyle& style);

}  // namespace quirewell::style
