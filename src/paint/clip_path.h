#pragma once

// Clipping a box to its legacy clip: rect() and to its CSS clip-path, and the CSS-pixel snapping of box edges that
// the clip shares with the box's own painting.
//
// The box's clip step (build_clip_shape_path, box_clip.h) saves the graphics state at most once, records the
// clip rectangle and then one shape's path and a single clip command. Inside a shape every coordinate is relative
// to the reference box's top-left corner; the origin is added (whole thousandths, saturating) only when a point is
// recorded, and recorded points go through the canvas transform. Horizontal lengths resolve against the reference width, vertical ones against its height. Nothing
// here fails or keeps state; the work is linear in the number of vertices, segments or commands.

#include <array>
#include <cstdint>
#include <optional>
#include <utility>

#include "core/canvas.h"
#include "core/css_length.h"
#include "paint/corner_radii.h"
#include "style/basic_shape.h"

namespace quirewell::paint {

using core::Canvas;

// With the flag clear, (pos, len) unchanged. Otherwise both edges of the span rounded to whole CSS pixels (750
// thousandths, ties away from zero on both signs) and the size max(0, far - near).
std::pair<Pt, Pt> snap_pt_to_css_pixel(bool snap, Pt pos, Pt len);

// The rectangle of four rect() edges (top, right, bottom, left; Auto is 0, W, H, 0) measured from (bx, by): the
// far edges are raised to the near ones, so sizes are never negative; nothing is clamped to the box.
Rect rect_edges_to_box(const std::array<core::CssLength, 4>& edges, Pt bx, Pt by, Pt w, Pt h, Pt font_size,
                       Pt root_font_size);

// Half a length through single precision, back to whole thousandths.
Pt half_length(Pt v);

// The box as the clip sees it: the (snapped, unclamped) border box, margins, border widths, paddings, content
// size and border-box radii.
struct ClipBoxGeometry {
    Rect border_box;
    SideWidths margins;
    SideWidths borders;
    SideWidths paddings;
    Pt content_width;
    Pt content_height;
    CornerRadii radii;
};

struct ReferenceBox {
    Rect rect;  // width and height at least 0, origin anywhere
    CornerRadii radii;
};

// The reference box of a geometry-box code (0 margin, 1 border, 2 half-border, 3 padding, 4 content; any other
// value counts as border) with its unreduced radii.
ReferenceBox reference_box_for(std::uint8_t geometry_box, const ClipBoxGeometry& g);

// What every shape case reads: the reference box origin and size and the em and rem bases.
struct ShapeFrame {
    Pt ox;
    Pt oy;
    Pt width;
    Pt height;
    Pt font_size;
    Pt root_font_size;
};

// A rectangle clip: plain without radii, else the rounded outline (radii resolved against the rectangle, not
// reduced) and a non-zero ClipPath, even when every radius is 0.
void clip_to_rect_with_radii(Canvas& canvas, const ShapeFrame& frame, Pt x, Pt y, Pt width, Pt height,
                             const std::optional<style::ShapeCornerRadii>& radii);

// The shape cases. Each records its path and one ClipPath (or a rectangle clip); an empty vertex, segment or
// command list records nothing.
void clip_to_inset(Canvas& canvas, const ShapeFrame& frame, const style::BasicShapeKind::Inset& shape);
void clip_to_xywh(Canvas& canvas, const ShapeFrame& frame, const style::BasicShapeKind::Xywh& shape);
void clip_to_rect(Canvas& canvas, const ShapeFrame& frame, const style::BasicShapeKind::Rect& shape);
void clip_to_circle(Canvas& canvas, const ShapeFrame& frame, const style::BasicShapeKind::Circle& shape);
void clip_to_ellipse(Canvas& canvas, const ShapeFrame& frame, const style::BasicShapeKind::Ellipse& shape);
void clip_to_polygon(Canvas& canvas, const ShapeFrame& frame, const style::BasicShapeKind::Polygon& shape);
void clip_to_path_segments(Canvas& canvas, const ShapeFrame& frame, const style::BasicShapeKind::Path& shape);
void clip_to_shape_commands(Canvas& canvas, const ShapeFrame& frame, const style::ShapeFunction& shape);

// Distance from (cx, cy) to the nearest (or farthest) corner of the frame's box, in single precision.
Pt corner_distance(Pt cx, Pt cy, const ShapeFrame& frame, bool farthest);

// Clips the canvas to `shape` over the reference box `ref` (a shape function's lengths against its size, em and
// rem against the two font sizes): the shape's path and one clip, or for a box-only value the reference box with
// its radii. A url() reference records nothing. Saves no state.
void clip_to_basic_shape(Canvas& canvas, const ReferenceBox& ref, const style::BasicShape& shape, Pt font_size,
                         Pt root_font_size);

}  // namespace quirewell::paint
