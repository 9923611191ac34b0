#pragma once

// Box borders and outlines: the painters that turn a box's four border widths, colours, alphas and styles and its
// corner radii into drawing commands, and the CSS outline painter.
//
// Sides are numbered 0 top, 1 right, 2 bottom, 3 left; every per-side array uses that order. A side colour of
// (-1, -1, -1) is the no-colour: such a side paints nothing, and so does a side of width 0 or below. Painters
// bracket their state changes with save/restore (the few that leave a fill colour behind say so), append colour,
// width and cap commands only when the value changes, and never reject an input. No dash pattern whose lengths
// are all zero or any negative is ever recorded: PDF forbids it, and such a line is drawn solid instead.

#include <array>
#include <cstdint>
#include <optional>

#include "core/canvas.h"
#include "core/geometry.h"
#include "paint/corner_radii.h"

namespace quirewell::paint {

using core::Canvas;
using core::Color;
using core::Point;

enum class BorderStyle : std::uint8_t { Solid = 0, Dotted, Dashed, Double, Groove, Ridge, Inset, Outset };
using BorderStyles = std::array<BorderStyle, 4>;
using SideColors = std::array<Color, 4>;

inline constexpr Color kNoColor{-1.0f, -1.0f, -1.0f};
constexpr bool is_no_color(const Color& c) { return c.r == -1.0f && c.g == -1.0f && c.b == -1.0f; }
// A style byte of the box records (0 Solid to 7 Outset); other values read as Solid.
constexpr BorderStyle border_style_from_code(std::uint8_t code) {
    return code <= 7 ? BorderStyle(code) : BorderStyle::Solid;
}
constexpr bool is_3d_style(BorderStyle s) { return s >= BorderStyle::Groove; }

// One side of a box's border as the side painters receive it; they read only the colour.
struct BorderSide {
    Color color;
    float alpha = 1.0f;
    std::uint8_t side = 0;
    BorderStyle style = BorderStyle::Solid;
};

// The two tones of a 3D style: the first on the top and left sides, the second on the bottom and right.
struct BorderShades {
    Color first;
    Color second;
};

// ---- measures and settings ----

// Groove and Inset: (darker, lighter); Ridge and Outset: (lighter, darker); other styles the colour twice. The dark
// tone lowers the largest component by 0.33 (others in proportion) in whole 8-bit steps; the light tone is the
// colour itself unless a dark, low-contrast colour needs it raised.
BorderShades shade_border_color(BorderStyle style, const Color& color);
// The length of one corner of a rounded outline (quarter ellipse as four chords at 22.5 degrees; two straight legs
// when a radius is not positive), in single precision.
float quarter_ellipse_length(Pt rx, Pt ry);
// The gap that makes a whole number of dash-and-gap periods fill a path of the given length: the count whose
// period is nearest to dash + gap, the larger count only while it still leaves a gap. Never negative.
Pt fit_dash_gap(Pt path_length, Pt dash, Pt gap);
// Per side, the distance from the outer edge to the line boundary one (factor 1) or two (factor 2) thirds across
// the width, in whole CSS pixels, kept within [0, width].
SideWidths double_line_insets(const SideWidths& widths, float factor);
// Records the line cap and one SetDash for stroking a line of width w in the style: round dots for Dotted, dashes
// of 2w and gaps of w for Dashed, solid otherwise.
void emit_paint_settings(Canvas& canvas, BorderStyle style, Pt w);

// ---- single sides ----

// The side's whole band filled in the colour (full side length; neighbours overlap in the corner squares).
void paint_border_side_simple(Canvas& canvas, std::uint8_t side, const Rect& box, Pt width, const Color& color);
// The two lines of a Double side as filled bands a third of the width each (whole CSS pixels from one pixel on).
// With Uniform the inner line is shortened at both ends so four sides draw two closed rectangles.
enum class DoubleLines : std::uint8_t { FullLength, Uniform };
void paint_border_double(Canvas& canvas, std::uint8_t side, const Rect& box, Pt width, const Color& color,
                         DoubleLines lines);
// A Groove, Ridge, Inset or Outset side as full-length bands in its two tones; leaves its last fill colour set.
void paint_border_side_3d(Canvas& canvas, std::uint8_t side, const Rect& box, Pt width, const Color& color,
                          BorderStyle style);
// One straight side as a stroke along the middle of its band, its dot or dash pattern fitted to the side's length.
void paint_border_dotted_dashed(Canvas& canvas, std::uint8_t side, const Rect& box, Pt width, const Color& color,
                                BorderStyle style);

// ---- the four sides of a box ----

// Whether the general painter fills the top and bottom sides as plain full-length bands (only for four Solid sides
// or four sides of one 3D style; the left and right quadrilaterals then lie over them).
enum class HorizontalSides : std::uint8_t { Joined, PlainBands };

// The four join points (top-left, top-right, bottom-right, bottom-left) where neighbouring sides divide a corner:
// the inner corner, or on a rounded corner the point where the line from the outer through the inner corner meets
// the chord of the inner curve.
std::array<Point, 4> border_corner_join_points(const Rect& box, const SideWidths& widths,
                                               const std::optional<CornerRadii>& radii);
// Where the infinite lines P1-P2 and Q1-Q2 meet (rounded to thousandths), or nothing when they are parallel.
std::optional<Point> intersect_lines(Point p1, Point p2, Point q1, Point q2);

// Paints all four sides without any alpha (the caller applies a shared opacity): fast paths for four equal solid,
// double, dotted or dashed sides, otherwise each side through paint_borders_general, in an order that puts solid
// sides on top when the box has radii.
void paint_border_sides(Canvas& canvas, const Rect& box, const SideWidths& widths, const SideColors& colors,
                        const BorderStyles& styles, const std::optional<CornerRadii>& radii);
// One side inside its corner quadrilateral: filled for Solid, else clipped to it and handed to its style's painter
// (the rounded painters when radii are present, even all zero).
void paint_borders_general(Canvas& canvas, std::uint8_t side, const Rect& box, const SideWidths& widths,
                           const BorderSide& border, BorderStyle style, HorizontalSides horizontal,
                           const std::optional<CornerRadii>& radii);
// The borders of one box: one opacity for sides that share an alpha (within 1e-6), else each side under its own.
void paint_box_borders(Canvas& canvas, const Rect& box, const SideWidths& widths, const SideColors& colors,
                       const std::array<float, 4>& alphas, const BorderStyles& styles,
                       const std::optional<CornerRadii>& radii);

// ---- rounded sides ----

// The rectangle inset by the four insets with rounded corners (fine form); false, and nothing appended, when the
// inset rectangle is empty.
bool append_inset_rounded_box_path(Canvas& canvas, const Rect& box, const SideWidths& insets, const CornerRadii& radii);
// A Double side of a rounded box: two regions between inset rounded paths, filled over the box under the caller's
// clips. Leaves the side colour as the fill colour.
void paint_rounded_double_side(Canvas& canvas, const Rect& box, const SideWidths& widths, const BorderSide& border,
                               const CornerRadii& radii);
// A dotted or dashed side of a rounded box: the whole middle ring stroked with a pattern fitted to its length
// (snapped to whole CSS pixels), so the sides of one box continue across the corners; the caller clips to the side.
void paint_rounded_dotted_dashed_side(Canvas& canvas, const Rect& box, const SideWidths& widths, Pt w,
                                      const BorderSide& border, BorderStyle style, const CornerRadii& radii);

// ---- uniform borders ----

// Four equal sides as one closed stroke along the border's middle (Solid, Dotted or Dashed).
void paint_uniform_border(Canvas& canvas, const Rect& box, Pt width, const Color& color, BorderStyle style,
                          const CornerRadii& radii);
// Four equal Double sides as two closed strokes, each a third of the width.
void paint_uniform_double_border(Canvas& canvas, const Rect& box, Pt width, const Color& color,
                                 const CornerRadii& radii);
// Four solid sides of one colour (widths may differ) as one even-odd fill between the border box and the padding
// box, both rounded. Opens no saved state.
void paint_uniform_solid_border(Canvas& canvas, const Rect& box, const SideWidths& widths, const Color& color,
                                const CornerRadii& radii);
// A rounded ring of one width in a 3D style: one band (Inset, Outset) or two (Groove, Ridge), each stroked four
// times in its two tones, clipped to the side regions.
void paint_border_ring(Canvas& canvas, const Rect& box, Pt width, const Color& color, BorderStyle style,
                       const CornerRadii& radii);
// One band of the ring: its centre line `inset` inside the box, `band` wide.
void paint_ring_band(Canvas& canvas, const Rect& box, Pt inset, Pt band, const Color& first, const Color& second,
                     const CornerRadii& radii);
// The outline stroked in one colour and width inside a saved state clipped to the region `clip` (a closed
// polygon of four points; a triangle repeats one).
void stroke_box_outline_clipped(Canvas& canvas, const Rect& outline, Pt line_width, const Color& color,
                                const CornerRadii& radii, const std::array<Point, 4>& clip);

// ---- outline ----

// The CSS outline of a box: a line `width` wide outside the border box at `offset` (negative moves it in),
// following the radii grown by the distance. Nothing for width <= 0.
void paint_outline(Canvas& canvas, const Rect& border_box, Pt width, Pt offset, BorderStyle style, const Color& color,
                   const CornerRadii& radii);
// A square ring of band width `band` inside the rectangle, one colour per side; the horizontal bands own the
// corners. Leaves the last fill colour set.
void fill_rect_ring(Canvas& canvas, const Rect& ring, Pt band, const Color& top, const Color& right, const Color& left,
                    const Color& bottom);

// ---- the painter of a box ----

// A box's four borders as the block container paints them.
struct BoxBorders {
    SideWidths widths;
    SideColors colors;  // already through the box's colour filter
    std::array<float, 4> alphas{1.0f, 1.0f, 1.0f, 1.0f};
    BorderStyles styles{};
};

// Chooses and runs the painter of a box's borders: nothing when no width is positive; the uniform painters for
// four alike sides; the side painters otherwise, clipped to the rounded ring when a corner is rounded. Under a
// shared alpha below 1, painters that lay overlapping pieces paint into an isolated "border-alpha:" group drawn
// at that alpha, so overlaps blend once; single-path painters take a plain saved opacity.
void paint_container_borders(Canvas& canvas, const Rect& box, const BoxBorders& borders, const CornerRadii& radii);

}  // namespace quirewell::paint
