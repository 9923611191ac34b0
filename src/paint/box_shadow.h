#pragma once

// Box shadows and the paint extents of filters.
//
// An outer shadow is the border box moved by the offsets and grown by the spread, with radii grown by the CSS
// rule for rounded spread corners; an inset shadow covers the padding box outside its moved and shrunk inner
// shape. Unblurred shadows are filled on the page canvas; blurred ones are drawn on a private canvas that becomes
// a form, drawn through a Gaussian blur (standard deviation half the blur radius) with its css_shadow flag set.
// The layered band of rectangles serves unblurred inset shadows with even corners and the table's cell shadows.
//
// All length arithmetic is on whole thousandths of a point, halves away from zero and saturating; nothing here
// fails, allocates on the page canvas beyond the commands it records, or keeps state between calls.

#include <array>

#include "core/canvas.h"
#include "core/paint_records.h"
#include "core/text_style.h"
#include "paint/corner_radii.h"

namespace quirewell::paint {

struct BoxPaint;
using core::Canvas;

// One corner radius of an outer shadow under spread `spread`: 0 for a radius <= 0; radius + spread (floored at
// 0) when radius >= spread; otherwise r + s * (1 + (r/s - 1)^3) in exact thousandths, the cube term rounded with
// halves upward.
Pt outer_shadow_radius(Pt radius, Pt spread);

// The radii of an inset shadow's inner shape: each positive radius less `spread` (floored at 0); zero and
// negative radii give 0 whatever the spread.
CornerRadii inset_shadow_radii(const CornerRadii& radii, Pt spread);

// Paint-bound deltas (left, top, right, bottom; outward is negative left/top, positive right/bottom) grown by a
// blur reaching three times its value (single precision), or by a drop shadow's moved and blurred copy.
void grow_bounds_for_blur(Pt& left, Pt& top, Pt& right, Pt& bottom, Pt blur);
void grow_bounds_for_drop_shadow(Pt& left, Pt& top, Pt& right, Pt& bottom, const core::FilterDropShadowSpec& shadow);
// The deltas of a whole filter: its operations in order (an Svg or Url operation ends the walk), or with no
// operations the summed blur then each drop shadow.
std::array<Pt, 4> filter_paint_extents(const core::PaintFilterSpec& filter);

// One outer entry of a box's shadow list for the border box (x, y, width, height) with its radii. An unblurred
// shadow is filled inside its own saved state, so the opacity it sets never leaks to what the box paints next; a
// blurred one records a "box-shadow:" form and draws it through the blur. Either is clipped to outside the border
// box (rounded by its radii), inside a saved state. Inset entries record nothing. The shadow's lengths resolve
// with `box`'s font sizes and its colour through `box`'s colour filter.
void paint_outer_box_shadows(const BoxPaint& box, Canvas& canvas, Pt x, Pt y, Pt width, Pt height,
                             const CornerRadii& radii, const core::BoxShadow& shadow);

// One inset entry for the padding box (x, y, width, height) with the padding-box radii, inside a saved state
// clipped to the padding box: the layered band (no blur, even radii), one even-odd fill (no blur, uneven radii)
// or an "inset-box-shadow:" form drawn through the blur. Outer entries record nothing.
void paint_inset_box_shadows(const BoxPaint& box, Canvas& canvas, Pt x, Pt y, Pt width, Pt height,
                             const CornerRadii& radii, const core::BoxShadow& shadow);

// The band an inset shadow casts along the inner edges of (x, y, width, height), made of rectangle fills only: a
// solid band from the spread and offset, then for a positive blur 6 to 24 rings whose opacity falls off along a
// Gaussian. Records nothing for a non-positive opacity or an empty band; clipping is the caller's.
void box_shadow_blur_layers(Canvas& canvas, Pt x, Pt y, Pt width, Pt height, Pt offset_x, Pt offset_y, Pt spread,
                            Pt blur, core::Color color, float opacity);

// Up to four rectangle fills (top, bottom, left, right) covering the part of the rectangle inside frame `outer`
// and outside frame `inner`; every inset is first clamped to [0, half the smaller side].
void fill_inset_band(Canvas& canvas, Pt x, Pt y, Pt width, Pt height, const SideWidths& outer,
                     const SideWidths& inner);

// The frame `t` of the way from `solid` across `extent` (single-precision products), each side at most `limit`.
SideWidths blur_layer_insets(const SideWidths& solid, float t, const SideWidths& extent, Pt limit);

}  // namespace quirewell::paint
