#pragma once

// The effect chain of the block container and the pieces its groups share (box geometry, filter reach, the
// and the mask program). Used only by the container's draw; no other module includes it.

#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "core/canvas.h"
#include "flowable/container_flowable.h"

namespace quirewell::flowable {

using paint::CornerRadii;

// A container's cached layout for its available size and its snapped border box at the draw position.
struct BoxGeometry {
    std::shared_ptr<const ContainerLayout> layout;
    Rect border;
};
BoxGeometry box_geometry(const ContainerFlowable& c, Pt x, Pt y, Pt avail_w, Pt avail_h);

// How far a filter's blurs and shadows paint outside the box on each side (each at least 0).
struct FilterReach {
    Pt left, top, right, bottom;
};
// The running reaches grown by a blur of `radius` (3 x radius on every side; a negative radius counts as 0).
void grow_bounds_for_blur(FilterReach& reach, Pt radius);
// The running reaches grown by a drop shadow: its offset plus or minus 3 x its blur, outward only.
void grow_bounds_for_drop_shadow(FilterReach& reach, const core::FilterDropShadowSpec& shadow);
// The reach of a whole filter as magnitudes, each above 0 widened by 0.24 pt; absent when a reference filter
// (svg or url) may paint anywhere.
std::optional<FilterReach> filter_reach(const core::PaintFilterSpec& filter);
// True when the filter holds more than colour functions and an opacity (which the painting applies itself):
// a blur, a drop shadow or a reference filter.
bool filter_needs_group(const core::PaintFilterSpec& filter);

// Runs the effect chain for a draw with `passes` switched off; true when a group was recorded (it painted the
// whole box, children included).
bool run_effect_chain(const ContainerFlowable& c, Canvas& canvas, Pt x, Pt y, Pt avail_w, Pt avail_h,
                      const EffectPasses& passes);

// Whether the box has something to mask with: a mask image that is not none, or a mask border with a source.
bool has_mask_layers(const ContainerFlowable& c);

// The mask program's placement: `source` (the box painted with its border box at the origin) as the isolated
// form "<key>:source" of the border box's size, one form "<key>:layer:<i>" per mask image (painted as a
// background layer of the box at the origin, with `layout`'s border widths and paddings), one form "<key>:border"
// for a mask border with a source (an alpha layer, last), and one DrawMaskedForm at the border box combining them
// with each layer's mode and compositing operator.
void place_mask_program(const ContainerFlowable& c, Canvas& canvas, const std::string& key, const Rect& border,
                        const CornerRadii& radii, const ContainerLayout& layout, core::CommandList source);

}  // namespace quirewell::flowable
