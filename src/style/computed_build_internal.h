#pragma once

// Helpers shared by the builder's group files; not for other modules.

#include <array>

#include "style/computed_build.h"

namespace quirewell::style::build_detail {

// Logical sides (inline-start, inline-end, block-start, block-end) to physical indexes top 0, right 1, bottom 2,
// left 3, for a writing mode and direction.
std::array<int, 4> logical_to_physical(WritingMode mode, Direction direction);

// The side colour, alpha and pending-text fields of a style, by physical side (top, right, bottom, left).
inline constexpr std::optional<Color> ComputedStyle::*kSideColor[4] = {
    &ComputedStyle::border_top_color, &ComputedStyle::border_right_color, &ComputedStyle::border_bottom_color,
    &ComputedStyle::border_left_color};
inline constexpr float ComputedStyle::*kSideAlpha[4] = {
    &ComputedStyle::border_top_color_alpha, &ComputedStyle::border_right_color_alpha,
    &ComputedStyle::border_bottom_color_alpha, &ComputedStyle::border_left_color_alpha};
inline constexpr std::optional<std::string> ComputedStyle::*kSideColorPending[4] = {
    &ComputedStyle::border_top_color_pending, &ComputedStyle::border_right_color_pending,
    &ComputedStyle::border_bottom_color_pending, &ComputedStyle::border_left_color_pending};

// A colour with its alpha clamped to 0..1 and composited over white.
Color composite_over_white(Color color, float alpha);

// The groups of backgrounds and masks, corner radii, nine-slice images, column rules, transforms and origins,
// object-position, clip, caption-side, text decoration and emphasis, and shadows; logical corners by `map`.
void build_paint_groups(ComputedStyle& style, const DeclarationBlock& block, const ComputedStyle& parent,
                        const std::array<int, 4>& map);

}  // namespace quirewell::style::build_detail
