#pragma once

// A block box whose 3-D transform needs a perspective divide. PDF content can only place things through plane
// (affine) matrices, and text and images are placed, not mapped point by point, so the box is painted once,
// untransformed, into a form, and the form is placed piece by piece: the area around the box is cut into a grid
// of triangles (finer where the projection bends more), and each triangle shows the form through the one plane matrix that takes its three corners
// exactly where the perspective divide takes them, clipped to the mapped triangle. Neighbouring triangles agree
// on their shared edge, so the pieces join without steps, and straight lines of the box stay straight across a
// piece. Images, gradients and forms in the box follow the projection as paths do. Text is not drawn in the
// pieces (text extraction would read it once per piece): each run is placed once, in a form of its own above
// them, through the plane matrix that touches the projection at the run's middle, with the box's structure tags
// and markers; text that a descendant's own transform moves stays in the pieces.
//
// The area is the border box grown by half its size on every side; what the box paints beyond that (far
// overflow) is not shown. A corner that the divide puts behind the viewer drops the triangles that use it. A
// projected box inside another one uses a coarser grid, and one nested deeper falls back to the canvas's own
// 4x4 transform (paths mapped exactly, text and images placed untransformed), so the work a viewer does stays
// bounded however the boxes nest.

#include <cstdint>

#include "core/canvas.h"
#include "paint/box_effects.h"
#include "paint/effect_group.h"

namespace quirewell::paint {

// Paints the box at (x, y) through its projective transform as above (the box painted flat through `box`) and
// returns true; false, with nothing recorded, when the box's transform is empty, two-dimensional, needs no
// divide or is not finite, or when the nesting is too deep (the caller then applies the transform itself).
bool draw_projected(const BoxEffects& effects, const EffectContent& box, Canvas& canvas, Pt x, Pt y,
                    const EffectPasses& passes);

// The grid of a projected box's area: `columns` x `rows` cells, each split into two triangles.
struct ProjectionGrid {
    std::uint32_t columns = 0;
    std::uint32_t rows = 0;
};
// The grid for an area whose triangulation as one cell strays up to `stray` points from the true projection, at
// nesting `depth` (0 for a box under no other projected box): n x n cells, with n the least that brings the
// stray under 0.2 pt (a piecewise-linear map strays with the square of its cell size), at least 1 and at most
// 16 (4 at depth 1); the most for an infinite or NaN stray (a corner behind the viewer).
ProjectionGrid projection_grid(double stray, std::uint32_t depth);

}  // namespace quirewell::paint
