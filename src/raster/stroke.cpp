#include "raster/stroke.h"

namespace quirewell::raster {

void build_stroke_polygons(std::span<const PathSegment>, const StrokeStyle&, const RasterMatrix&, PolygonList&) {}
RasterStatus stroke_path(PixelBuffer&, std::span<const PathSegment>, const RasterPaint&, const StrokeStyle&,
                         const RasterMatrix&, const ClipMask*) { return {}; }
RasterStatus stroke_path_layered(PixelBuffer&, std::span<const PathSegment>, const RasterPaint&, const StrokeStyle&,
                                 const RasterMatrix&, const ClipMask*, core::BlendMode) { return {}; }
void stroke_join_polygon(LineJoin, const RasterMatrix&, RasterPoint, RasterPoint, RasterPoint, float, float,
                         PolygonList&) {}
void round_disc_polygon(const RasterMatrix&, RasterPoint, float, PolygonList&) {}
bool approx_equal_point(std::span<const RasterPoint>, float, float) { return false; }

}  // namespace quirewell::raster
