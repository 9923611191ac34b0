#pragma once

// The clips a box's painting applies around itself: the rectangle a fragment clips its whole-box decorations
// to, and the box's clip rectangle and clip-path, from its effect records and laid-out sizes.

#include "core/canvas.h"
#include "paint/box_effects.h"

namespace quirewell::paint {

// The rectangle a fragment clips its whole-box decorations to: the fragment's border box, started 0.001 pt lower
// (and as much shorter) when it begins exactly at the top of the innermost page area below the page top, so the
// whole box's edge above the frame cannot bleed into it.
Rect fragment_clip_rect(const Canvas& canvas, const Rect& box);
// Canvas::clip_rect with fragment_clip_rect of the box.
void clip_box_rect(Canvas& canvas, Pt x, Pt y, Pt width, Pt height);

// Clips the canvas to the box's clip rectangle and clip-path, for a box drawn with its margin box at (x, y) and
// the sizes `layout`. Returns true when it saved the graphics state (the caller restores once after the box and
// its children).
bool build_clip_shape_path(const BoxEffects& effects, Canvas& canvas, Pt x, Pt y, const LaidOutBox& layout);

}  // namespace quirewell::paint
