#pragma once

// Rounded-box paths: the closed outline of a box with elliptical corners that every box painter fills, clips to
// or strokes, the one-radius rounded rectangle of the stroked outlines, and the rectangle outline strokes.
//
// Paths start on the top edge where the top-left corner ends and run clockwise on the page (y grows downwards),
// corners in the order top-right, bottom-right, bottom-left, top-left. Points go through the canvas transform as
// they are recorded. Nothing here records a colour, a width or a saved state.

#include "core/canvas.h"
#include "paint/corner_radii.h"

namespace quirewell::paint {

using core::Canvas;

// How a rounded corner is drawn: one cubic curve, or four curves of 22.5 degrees each (for the ring clips and
// the rounded border painters, whose dots and inner edges must follow the ellipse closely).
enum class CornerForm : std::uint8_t { Plain, Fine };

// Appends one closed subpath of the box with its radii. Negative radii count as 0; radii that together exceed
// a side are scaled by one common factor (taken in single precision, every radius passing through it); with no
// positive radius left the path is the plain rectangle. Records no paint and no clip.
void build_rounded_box_path(Canvas& canvas, Pt x, Pt y, Pt width, Pt height, const CornerRadii& radii,
                            CornerForm form);
// The path above (plain corners) and Fill; no shortcut for zero radii.
void fill_rounded_box(Canvas& canvas, Pt x, Pt y, Pt width, Pt height, const CornerRadii& radii);
// With a positive radius the plain-corner path and a non-zero ClipPath; otherwise Canvas::clip_rect.
void clip_to_rounded_box(Canvas& canvas, Pt x, Pt y, Pt width, Pt height, const CornerRadii& radii);

// Quadrant 0 runs from (cx, cy - ry) to (cx + rx, cy); each further quadrant turns a quarter on, clockwise on the
// page. Appends four CurveTo from the current point.
void append_quarter_arc(Canvas& canvas, Pt cx, Pt cy, Pt rx, Pt ry, std::uint8_t quadrant);
// The unit point (u, v) of quadrant 0 turned into `quadrant` and scaled by the radii about the centre.
core::Point quarter_arc_point(std::uint8_t quadrant, Pt cx, Pt cy, Pt rx, Pt ry, float u, float v);

// The rectangle with all four corners rounded by one radius r, cut to half the width and height (single
// precision halves), each corner one cubic curve: exactly ten commands; for r <= 0 the plain five-command
// rectangle.
void rounded_rect_path(Canvas& canvas, Pt x, Pt y, Pt w, Pt h, Pt r);
// rounded_rect_path (or the plain rectangle for radius <= 0), then Stroke, in the current stroke settings.
void stroke_rounded_rect(Canvas& canvas, Pt x, Pt y, Pt width, Pt height, Pt radius);
// The box outline with its radii (plain corners) and Stroke; the plain rectangle when no radius is positive.
void stroke_box_outline(Canvas& canvas, Pt x, Pt y, Pt width, Pt height, const CornerRadii& radii);

}  // namespace quirewell::paint
