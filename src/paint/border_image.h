#pragma once

// Border images and mask borders: the source (an image or a gradient) is cut into nine regions by the four
// slices; the corners are drawn into the corners of the border image area (the border box grown by the outsets),
// the edges are stretched or tiled along its sides and the middle is tiled over the centre when the fill flag is
// set. Every region maps its source rectangle onto its destination rectangle and is clipped to it.
//
// Gradient sources are laid out over the whole border image area; an image source has its intrinsic size (a
// data: URI's PNG or JPEG pixels, or an SVG's size). A raster source is cut once per call into its nine regions:
// a region of one opaque colour is filled, any other becomes a small PNG drawn onto each of its tiles, so tiles
// abut without clip seams. Radial and conic sources are first rasterised at 300 dpi (transparent) and cut the
// same way (drawn as gradients in each region when no picture can be made). SVG image sources are not drawn yet
// (they need a raster of the drawing).

#include <array>
#include <optional>
#include <string>
#include <utility>

#include "core/image_asset.h"
#include "core/canvas.h"
#include "paint/background_geometry.h"
#include "paint/box_paint.h"

namespace quirewell::paint {

// A rectangle (x, y, width, height) in points.
struct SliceRect {
    Pt x, y, w, h;
};

// What one region of a raster border image was made into: one opaque colour, or a PNG of exactly the region's
// pixels (a data: URI) that is stretched onto the destination without a clip. Neither: the region draws the
// whole source mapped onto it under a clip.
struct PreparedSlice {
    std::optional<core::Color> color;
    core::ImageHandle image;  // the region's pixels as a PNG of its own; null when not made
};
using PreparedSlices = std::array<std::array<PreparedSlice, 3>, 3>;  // [row][column], top-left first

// Cuts the nine regions of a raster image (a registered PNG or JPEG, or a data: URI of one; any other source
// leaves every region unprepared) whose image box is iw x ih points. `columns` and `rows` are the (offset, length) source
// ranges in image points of the left, middle and right columns and the top, middle and bottom rows.
PreparedSlices prepare_border_image_slices(const CssImage& source, Pt iw, Pt ih,
                                           const std::array<std::pair<Pt, Pt>, 3>& columns,
                                           const std::array<std::pair<Pt, Pt>, 3>& rows);

// Paints `spec` (the box's border image or mask border) for the border box `box` with the border widths (top,
// right, bottom, left). True when it painted, so the ordinary borders are not drawn; false, with nothing
// recorded, without a source, for an image whose size is unknown, or an empty image or area. The colour filter
// and font sizes come from the box's paint record `c`.
bool paint_border_image(core::Canvas& canvas, const BoxPaint& c, const BorderImageSpec& spec, const Rect& box,
                        const std::array<Pt, 4>& borders);

// The colour of a gradient whose stops all have one colour and are opaque; nothing for anything else.
std::optional<core::Color> uniform_gradient_color(const CssImage& image);

// One region: the source rectangle `src` of an image of size (iw, ih) drawn onto `dst`, clipped to it. A
// one-colour opaque gradient is one fill without a clip, and so is a region prepared as one colour; a region
// prepared as an image is that image stretched onto `dst`.
void gradient_slice_source(core::Canvas& canvas, const CssImage& source, Pt iw, Pt ih, const SliceRect& src,
                           const SliceRect& dst, const PreparedSlice* prepared = nullptr);

// A top or bottom edge: the slice scaled to the edge's thickness and tiled along x by `repeat`.
void border_image_edge_horizontal(core::Canvas& canvas, const CssImage& source, Pt iw, Pt ih, const SliceRect& src,
                                  const SliceRect& dst, BorderImageRepeat repeat,
                                  const PreparedSlice* prepared = nullptr);
// A left or right edge: tiled along y.
void border_image_edge_vertical(core::Canvas& canvas, const CssImage& source, Pt iw, Pt ih, const SliceRect& src,
                                const SliceRect& dst, BorderImageRepeat repeat, const PreparedSlice* prepared = nullptr);

}  // namespace quirewell::paint
