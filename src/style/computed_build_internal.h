#pragma once

// Helpers shared by the builder's group files; not for other modules.

#include <array>

#include "style/computed_build.h"

namespace quirewell::style::build_detail {

// Logical sides (inline-start, inline-end, block-start, block-end) to physical indexes top 0, right 1, bottom 2,
// left 3, for a writing mode and direction.
std::array<int, 4> logical_to_physical(WritingMode mode, Direction direction);

// A colour with its alpha clamped to 0..1 and composited over white.
Color composite_over_white(Color color, float alpha);

// The groups of backgrounds and masks, corner radii, nine-slice images, column rules, transforms and origins,
// object-position, clip, caption-side, text decoration and emphasis, and shadows.
void build_paint_groups(ComputedStyle& style, const SpecifiedStyle& block, const ComputedStyle& parent);

}  // namespace quirewell::style::build_detail
