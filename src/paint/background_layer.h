#pragma once

// paint_background_layer: one background-image layer of a box, or one mask-image layer in the mask pass. The
// layer's image is sized (cover, contain, explicit, intrinsic), placed in its positioning area (the origin box,
// the page for attachment fixed, the scrolled content for attachment local), tiled along each axis, clipped to
// the clip box with that box's rounded corners and drawn: raster images by reference (one image object per
// distinct tile in the PDF), SVG images as vector drawing, gradients as shadings.
//
// The caller walks the layer list (last layer first, each value through the box's colour filter); a mask pass
// paints each layer on a canvas of its own the size of the border box with the box at the origin. Space and
// round tiles are drawn once into a 72-dpi picture of the painting area, embedded as one image (vectors when no
// picture can be made, or the layer is drawn as one stretched tile). Nothing is
// reported: degenerate sizes draw nothing; an image reference that is not a data: URI (story building turned
// every one the render's assets resolve into one) is not drawn; bytes that are neither PNG, JPEG nor SVG are
// drawn by reference without an intrinsic size.

#include <array>
#include <cstdint>

#include "core/canvas.h"
#include "core/paint_records.h"
#include "paint/box_paint.h"
#include "paint/corner_radii.h"

namespace quirewell::paint {

// The box a layer is painted for: its border box (the whole box for a fragment of a sliced box), border widths,
// border-box radii, paddings (sides top, right, bottom, left), the content extent (laid-out content height, for
// attachment local) and the two font sizes for em and rem lengths.
struct LayerBox {
    Rect border_box;
    std::array<Pt, 4> borders{};
    CornerRadii radii{};
    std::array<Pt, 4> paddings{};
    Pt content_extent;
    Pt font_size;
    Pt root_font_size;
};

// One layer's values besides its image. Box codes: 0 border box, 1 padding box, 2 content box. Repeat codes:
// 0 repeat, 1 no-repeat, 2 space, 3 round. Attachment: 0 scroll, 1 fixed, 2 local.
struct LayerParams {
    style::BackgroundSize size;
    style::BackgroundPosition position;
    std::uint8_t repeat_x = 0;
    std::uint8_t repeat_y = 0;
    std::uint8_t attachment = 0;
    core::BlendMode blend_mode = core::BlendMode::Normal;
    std::uint8_t origin = 1;
    std::uint8_t clip = 0;
    bool smooth = true;  // image tiles are scaled with smoothing (false: image-rendering pixelated)
};

// The values of background layer `index` (each list indexed modulo its length; an empty list gives the
// default: auto size, 0 0, repeat, scroll, normal, padding-box origin, border-box clip).
LayerParams background_layer_params(const BackgroundLayers& layers, std::size_t index);
// The same for mask layer `index` (origin and clip default to the border box; scroll, normal blending).
LayerParams mask_layer_params(const MaskSpec& mask, std::size_t index);

// Paints one layer. `tile_budget`, when given, is what is left of the box's tile allowance (kMaxBoxTiles); the
// layer takes its tiles from it and is drawn as one stretched tile when it would need more.
void paint_background_layer(core::Canvas& canvas, const LayerBox& box, const CssImage& image,
                            const LayerParams& params, std::uint64_t* tile_budget = nullptr);

}  // namespace quirewell::paint
