#include "raster/image_draw.h"

namespace quirewell::raster {

void draw_image(PixelBuffer&, const RasterImage&, const ImageDrawOptions&, const RasterMatrix&, const ClipMask*) {}
RasterStatus draw_image_layered(PixelBuffer&, const RasterImage&, const ImageDrawOptions&, const RasterMatrix&,
                                const ClipMask*, core::BlendMode) { return {}; }

}  // namespace quirewell::raster
