#pragma once

// Border images and mask borders: the source (an image or a gradient) is cut into nine regions by the four
// slices; the corners are drawn into the corners of the border image area (the border box grown by the outsets),
// the edges are stretched or tiled along its sides and the middle is tiled over the centre when the fill flag is
// set. Every region maps its source rectangle onto its destination rectangle and is clipped to it.
//
// Gradient sources are laid out over the whole border image area; an image source has its intrinsic size (a
// data: URI's PNG or JPEG pixels, or an SVG's size). SVG image sources are not drawn yet (they need a raster of
// the drawing), nor are the regions of raster sources cut into images of their own: each region draws the whole
// source by reference under its clip, so the PDF holds the source image once.

#include <array>
#include <optional>
#include <utility>

#include "core/canvas.h"
#include "flowable/background_geometry.h"
#include "flowable/container_flowable.h"

namespace quirewell::flowable {

// A rectangle (x, y, width, height) in points.
struct SliceRect {
    Pt x, y, w, h;
};

// Paints `spec` (the box's border image or mask border) for the border box `box` with the border widths (top,
// right, bottom, left). True when it painted, so the ordinary borders are not drawn; false, with nothing
// recorded, without a source, for an image whose size is unknown, or an empty image or area. The colour filter
// and font sizes come from `c`.
bool paint_border_image(core::Canvas& canvas, const ContainerFlowable& c, const BorderImageSpec& spec, const Rect& box,
                        const std::array<Pt, 4>& borders);

// The colour of a gradient whose stops all have one colour and are opaque; nothing for anything else.
std::optional<core::Color> uniform_gradient_color(const CssImage& image);

// One region: the source rectangle `src` of an image of size (iw, ih) drawn onto `dst`, clipped to it. A
// one-colour opaque gradient is one fill without a clip.
void gradient_slice_source(core::Canvas& canvas, const CssImage& source, Pt iw, Pt ih, const SliceRect& src,
                           const SliceRect& dst);

// A top or bottom edge: the slice scaled to the edge's thickness and tiled along x by `repeat`.
void border_image_edge_horizontal(core::Canvas& canvas, const CssImage& source, Pt iw, Pt ih, const SliceRect& src,
                                  const SliceRect& dst, BorderImageRepeat repeat);
// A left or right edge: tiled along y.
void border_image_edge_vertical(core::Canvas& canvas, const CssImage& source, Pt iw, Pt ih, const SliceRect& src,
                                const SliceRect& dst, BorderImageRepeat repeat);

}  // namespace quirewell::flowable
