#pragma once

// The overflow clip of a block box, opened after its decorations and before its children: each axis whose
// overflow is not visible clips at the padding box, and an axis whose overflow is clip lets the children reach
// overflow-clip-margin beyond it. With both axes clipping the clip follows the padding box's rounded corners
// (grown by the margins); with one axis the clip is a band unbounded along the other.

#include <array>
#include <cstdint>

#include "core/canvas.h"
#include "paint/corner_radii.h"

namespace quirewell::paint {

// The axes' codes as the clip uses them (0 visible, 1 hidden, 2 clip): an axis that is visible or clip beside
// an axis that is hidden scrolls, so it clips as hidden does, without the margin.
std::array<std::uint8_t, 2> used_overflow(std::uint8_t overflow_x, std::uint8_t overflow_y);

// The clip rectangle and its radii for the padding box `padding` with border-box radii `radii`, the border
// widths `borders` and the clip margin `margin` (negative counts as 0), for the used codes `used`.
struct OverflowClip {
    Rect rect;
    CornerRadii radii;
};
OverflowClip overflow_clip_area(const std::array<std::uint8_t, 2>& used, const Rect& padding, const CornerRadii& radii,
                                const SideWidths& borders, Pt margin);

// Saves the state and clips for the used codes; false, with nothing recorded, when both are visible.
bool push_overflow_clip(core::Canvas& canvas, std::uint8_t overflow_x, std::uint8_t overflow_y, const Rect& padding,
                        const CornerRadii& radii, const SideWidths& borders, Pt margin);

}  // namespace quirewell::paint
