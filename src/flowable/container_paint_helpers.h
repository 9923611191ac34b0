#pragma once

// Small operations the block container's draw uses between the box painters: the painting record of a box, the
// group-only structure tag, the clip of a fragment that paints its part of a whole split box, and the clip
// rectangle and clip-path step.

#include <optional>
#include <string_view>

#include "core/canvas.h"
#include "paint/box_paint.h"

namespace quirewell::flowable {

using core::Canvas;
using core::Pt;
using core::Rect;

class ContainerFlowable;
struct ContainerLayout;

// The painting values of `container`'s style gathered from its fields and its record's painting-only values
// (a copy: the record borrows nothing from the box). Painting reads ContainerFlowable::painting_record().
paint::BoxPaint box_paint_of(const ContainerFlowable& container);

// Records a BeginTag with the role that only groups other tagged content (no marked-content id is taken).
void begin_tag_without_mcid(Canvas& canvas, std::string_view role);

// The rectangle a fragment clips its whole-box decorations to: the fragment's border box, started 0.001 pt lower
// (and as much shorter) when it begins exactly at the top of the innermost page area below the page top, so the
// whole box's edge above the frame cannot bleed into it.
Rect fragment_clip_rect(const Canvas& canvas, const Rect& box);
// Canvas::clip_rect with fragment_clip_rect of the box.
void clip_box_rect(Canvas& canvas, Pt x, Pt y, Pt width, Pt height);

// Clips the canvas to the box's clip rectangle and clip-path, for a box drawn with its margin box at (x, y) with
// `layout`. Returns true when it saved the graphics state (the caller restores once after the box and its
// children).
bool build_clip_shape_path(const ContainerFlowable& container, Canvas& canvas, Pt x, Pt y,
                           const ContainerLayout& layout);

}  // namespace quirewell::flowable
