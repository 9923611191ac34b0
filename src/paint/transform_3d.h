#pragma once

// The CSS transform step of a box's painting (its transform list, origin and transform box from its BoxPaint): the transformed extent of the border box for the
// page's scrollable extent, and the transform itself. A two-dimensional list is recorded as canvas operations; a
// list with three-dimensional functions is composed with the innermost perspective into one 4x4 matrix, recorded
// as one plane matrix when it has no perspective divide and folded into the canvas's own transform (which maps
// every later path point) when it has one.

#include "core/canvas.h"
#include "paint/box_paint.h"

namespace quirewell::paint {

// The transform origin of the box over `reference` (x, y against its size, z against its width).
struct TransformOrigin {
    Pt x, y, z;
};
TransformOrigin transform_origin_of(const BoxPaint& c, const Rect& reference);

// True when a plane point (x, y, 0, 1) maps through m without a perspective divide: the bottom row's x and y
// factors are 0 and its constant is 1 (the z factor meets z = 0). Such a matrix is exactly the plane matrix
// (m0 m1 m3 / m4 m5 m7), which the output can record for text and images too.
bool plane_affine(const core::Matrix4& m);

// The composed matrix of the box's transform list over its reference box (the border box, or the content box
// with transform-box content-box), wrapped in its origin and the canvas's innermost perspective.
core::Matrix4 container_transform_matrix(const Canvas& canvas, const BoxPaint& c, const Rect& reference);

// Records the scrollable-extent markers of the border box mapped through `m`: right and bottom grow and top
// shrinks to the mapped corners (the untransformed right edge is the painting's own marker).
void mark_transformed_extent(Canvas& canvas, const core::Matrix4& m, const Rect& border_box);

// Records the scrollable-extent markers of the transformed border box, saves the state (the caller restores it)
// and applies the transform. Only for a box whose transform list is not empty.
void push_container_transform(Canvas& canvas, const BoxPaint& c, const Rect& border_box,
                              const Rect& content_box);

// The two-dimensional functions of the box's list recorded around its origin over the border box, whatever the
// transform box (the filter and backdrop groups place their forms so). No state is saved.
void emit_plane_transform(Canvas& canvas, const BoxPaint& c, const Rect& border_box);

}  // namespace quirewell::paint
