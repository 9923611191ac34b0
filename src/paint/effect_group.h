#pragma once

// The effect chain of a box and the pieces its groups share (box geometry, filter reach and the mask program).
// The chain paints from the box's effect records (box_effects.h) and calls back into the box for its layout, its
// painting record and its painting with some effects switched off (EffectContent); it never sees a layout record.

#include <optional>
#include <string>

#include "core/canvas.h"
#include "paint/box_effects.h"
#include "paint/box_paint.h"
#include "paint/corner_radii.h"

namespace quirewell::paint {

// The box an effect chain wraps, as the chain calls back into it. Each call answers for the one draw the chain
// runs for (its available size fixed).
class EffectContent {
public:
    // The box's sizes at the draw's available size.
    virtual LaidOutBox layout() const = 0;
    // The box's painting record (its transform and border-image values).
    virtual const BoxPaint& box_paint() const = 0;
    // Paints the box with its margin box at (x, y) and `passes` switched off: everything but the groups the
    // chain places around it.
    virtual void paint(Canvas& canvas, Pt x, Pt y, const EffectPasses& passes) const = 0;

protected:
    ~EffectContent() = default;
};

// A box's sizes and its snapped border box at the draw position.
struct BoxGeometry {
    LaidOutBox layout;
    Rect border;
};
BoxGeometry box_geometry(const BoxEffects& effects, const EffectContent& content, Pt x, Pt y);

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

// Runs the effect chain of the box for a draw at (x, y) with `passes` switched off; true when a group was
// recorded (it painted the whole box through `content`, children included). False when no group applies: the
// caller paints the box itself.
bool run_effect_chain(const BoxEffects& effects, const EffectContent& content, Canvas& canvas, Pt x, Pt y,
                      const EffectPasses& passes);

// Whether the box has something to mask with: a mask image that is not none, or a mask border with a source.
bool has_mask_layers(const BoxEffects& effects);

// The mask program's placement: `source` (the box painted with its border box at the origin) as the isolated
// form "<key>:source" of the border box's size, one form "<key>:layer:<i>" per mask image (painted as a
// background layer of the box at the origin, with `layout`'s border widths and paddings), one form "<key>:border"
// for a mask border with a source (an alpha layer, last, painted with the box's painting record), and one
// DrawMaskedForm at the border box combining them with each layer's mode and compositing operator.
void place_mask_program(const BoxEffects& effects, const EffectContent& content, Canvas& canvas,
                        const std::string& key, const Rect& border, const CornerRadii& radii,
                        const LaidOutBox& layout, core::CommandList source);

}  // namespace quirewell::paint
