#pragma once

// Rasters the background painters make of their own drawings, embedded as PNG data URIs: a background or mask
// layer whose tiles are spaced or rounded (its tiles drawn once into a picture of the painting area at 72 dpi,
// so a PDF viewer shows the exact arrangement with no seams between the tiles), and a radial or conic
// border-image source (a picture at 300 dpi on a transparent background, which the nine regions are then cut
// from). A raster that cannot be made, or would be larger than kMaxPainterRasterPixels, is reported absent and
// the painter draws vectors instead.

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/canvas.h"
#include "core/document.h"
#include "core/geometry.h"
#include "paint/background_geometry.h"
#include "paint/box_paint.h"
#include "core/image_asset.h"
#include "svg/svg_compile.h"

namespace quirewell::paint {

// The first page of `document` rasterised at `dpi` (transparent, no fonts, shaping off) as a PNG image of its
// own; null when the page is larger than kMaxPainterRasterPixels at that resolution, or rasterising fails. Image
// commands in it may carry registered images or data: URIs.
core::ImageHandle rasterize_first_page(const core::Document& document, std::uint32_t dpi);

// One layer with spaced or rounded tiles, painted from a 72-dpi picture of the painting area `clip` (the tiles at
// their starts relative to `area`, each of tile_w x tile_h, drawn from `nodes` when the source is a compiled SVG
// drawing, else from `image`) and drawn clipped to the rounded clip box with the layer's blend mode. A linear
// gradient with stop positions has its length parts moved by 0.5 pt for the picture, and a vertical one tiled
// round is retouched on its tile seams. False, with nothing recorded, when no picture could be made.
struct LayerTiles {
    const Rect& area;
    const Rect& clip;
    const CornerRadii& clip_radii;
    core::BlendMode blend_mode;
    std::span<const float> x_starts;
    std::span<const float> y_starts;
    Pt tile_w, tile_h;
    bool round_y = false;
    bool smooth = true;  // image tiles scaled with smoothing
};

// One tile of a layer's image at (x, y, width, height): a raster or SVG reference drawn with smoothing or
// without it (`smooth`), a gradient painted.
void paint_layer_tile(core::Canvas& canvas, Pt x, Pt y, Pt width, Pt height, const CssImage& image, bool smooth);
bool paint_layer_from_raster(core::Canvas& canvas, const CssImage& image, const svg::SvgNodes& nodes, bool svg_source,
                             const LayerTiles& tiles);

// A radial or conic gradient source of a border image painted over (0, 0, width, height) and rasterised at 300
// dpi on a transparent background: the Image source of that picture. Any other source, or a raster that cannot
// be made, is returned unchanged.
CssImage rasterize_border_image_source(const CssImage& source, Pt width, Pt height);

// An SVG border-image source (its text) as a picture of width x height points at 96 dpi on a transparent ground,
// a registered image; None when the drawing compiles to nothing or cannot be pictured.
CssImage rasterize_border_image_svg(std::string_view svg_text, Pt width, Pt height);

}  // namespace quirewell::paint
