#include "raster/coverage.h"

#include <algorithm>

#include "raster/limits.h"

namespace quirewell::raster {

namespace {
thread_local std::uint32_t t_sample_factor = kDefaultSampleFactor;
}  // namespace

std::uint32_t raster_sample_factor() { return t_sample_factor; }
void set_raster_sample_factor(std::uint32_t samples) { t_sample_factor = std::clamp<std::uint32_t>(samples, 1, kMaxSampleFactor); }

core::Result<ClipMask, RasterError> make_clip_mask(std::uint32_t, std::uint32_t, std::uint8_t) { return ClipMask{}; }
core::Result<std::optional<CoverageMask>, RasterError> rasterize_coverage(const FlattenedPath&, FillRule, std::uint32_t,
                                                                          std::uint32_t, AntiAlias) {
    return std::optional<CoverageMask>{};
}
RasterStatus fill_path(PixelBuffer&, std::span<const PathSegment>, const RasterPaint&, FillRule, const RasterMatrix&,
                       const ClipMask*) { return {}; }
RasterStatus fill_path_layered(PixelBuffer&, std::span<const PathSegment>, const RasterPaint&, FillRule,
                               const RasterMatrix&, const ClipMask*, core::BlendMode) { return {}; }
RasterStatus rasterize_clip_mask(ClipMask&, std::span<const PathSegment>, FillRule, const RasterMatrix&) { return {}; }
RasterStatus intersect_clip_mask(ClipMask&, std::span<const PathSegment>, FillRule, const RasterMatrix&) { return {}; }

}  // namespace quirewell::raster
