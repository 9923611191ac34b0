#pragma once

// The part of a decoded image that a clipped image draw shows, and the box it is drawn into. The PDF writer and
// the rasteriser both crop through these, so a clipped picture covers the same pixels in a PDF and in a PNG.
// All arithmetic is in thousandths of a point, widened to 128 bits, so no box or image size can overflow it.

#include <cstdint>
#include <optional>

#include "core/paint_records.h"
#include "core/pt.h"

namespace quirewell::core {

// The embedded raster is the part (crop_x, crop_y, crop_width, crop_height) of a source of source_width x
// source_height pixels; the drawn rectangle stands for the whole source.
struct ImageCrop {
    std::uint32_t crop_width = 0;
    std::uint32_t crop_height = 0;
    std::uint32_t crop_x = 0;
    std::uint32_t crop_y = 0;
    std::uint32_t source_width = 0;
    std::uint32_t source_height = 0;
    friend bool operator==(const ImageCrop&, const ImageCrop&) = default;
};

// The pixel rectangle of a source under a clip (left, top, right, bottom in points from the top-left corner of
// the image as drawn box_width x box_height), widened outwards to whole pixels and limited to the image; nothing
// when a size is not positive, the clip misses the image, or it keeps all of it (draw the whole source then).
std::optional<ImageCrop> image_crop_pixel_rect(Pt box_width, Pt box_height, std::uint32_t pixel_width,
                                               std::uint32_t pixel_height, const ImageSourceClip& clip);

// The box, in the draw's own coordinates, that the cropped pixels fill when the whole source would fill
// (x, y, width, height): each edge scaled by its pixel fraction, rounded to thousandths half away from zero.
struct ImageTargetBox {
    Pt x, y, width, height;
    friend bool operator==(const ImageTargetBox&, const ImageTargetBox&) = default;
};
ImageTargetBox image_crop_target_box(const ImageCrop& crop, Pt x, Pt y, Pt width, Pt height);

// The nearest multiple of 0.75 pt (one CSS pixel), halves away from zero: where a snapped image's origin goes.
Pt snap_image_origin_to_css_pixel(Pt v);

}  // namespace quirewell::core
