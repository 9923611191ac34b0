#pragma once

// Coverage: anti-aliased point sampling of flattened outlines, path filling and clip masks. Each pixel is sampled
// on a regular S x S grid (sample centres at ((k + 0.5) / S)), one bit per sample in one 64-bit word, and its
// coverage byte is (covered x 255 + S x S / 2) / (S x S). S is the calling thread's raster_sample_factor when
// anti-aliasing is on, 1 (the pixel centre) when it is off.
//
// The working rectangle is the outline's bounding box with one pixel of margin, cut to the target. It is sampled
// in bands of rows (at most kMaxBandWords words at a time) with an active-edge list, so time grows with the
// crossings actually met and memory with the band, not with the path or the page. Clip masks are plain values;
// the executor shares one (SharedClipMask) until a clip changes it.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "raster/paint.h"
#include "raster/pixel_buffer.h"
#include "raster/raster_path.h"

namespace quirewell::raster {

// The calling thread's sample factor S (kDefaultSampleFactor when the thread starts).
std::uint32_t raster_sample_factor();
// Sets the calling thread's S, clamped to 1 ... kMaxSampleFactor.
void set_raster_sample_factor(std::uint32_t samples);

// Sets the thread's sample factor for its lifetime and restores the previous one on every exit, unwinding too.
class [[nodiscard]] SampleFactorScope {
public:
    explicit SampleFactorScope(std::uint32_t samples) : saved_(raster_sample_factor()) {
        set_raster_sample_factor(samples);
    }
    ~SampleFactorScope() { set_raster_sample_factor(saved_); }
    SampleFactorScope(const SampleFactorScope&) = delete;
    SampleFactorScope& operator=(const SampleFactorScope&) = delete;

private:
    std::uint32_t saved_;
};

enum class FillRule : std::uint8_t { NonZero, EvenOdd };
enum class AntiAlias : std::uint8_t { Off, On };

// Coverage bytes of a rectangle of the target: data holds width x height bytes, row-major; (left, top) is the
// rectangle's position in the target.
struct CoverageMask {
    std::vector<std::uint8_t> data;
    std::uint32_t left = 0, top = 0, width = 0, height = 0;
};

// A target-sized coverage mask that later painting is multiplied by. A pixel outside width x height counts as 0.
struct ClipMask {
    std::vector<std::uint8_t> data;  // width x height bytes, row-major
    std::uint32_t width = 0, height = 0;

    std::uint8_t at(std::uint32_t x, std::uint32_t y) const {
        return x < width && y < height ? data[std::size_t(y) * width + x] : 0;
    }
};
using SharedClipMask = std::shared_ptr<const ClipMask>;

// A width x height mask with every byte `value`. Fails before allocating above kMaxRasterPixels ("png encode
// failed: PNG dimensions exceed the image limit") and with "out of memory" when the allocation fails.
core::Result<ClipMask, RasterError> make_clip_mask(std::uint32_t width, std::uint32_t height, std::uint8_t value);

// The coverage of the outline formed by `path` (pixel coordinates; every polyline is closed back to its first
// point whatever its flag) inside a width x height target. Nothing when there is no non-horizontal edge, no
// finite point, or the working rectangle is empty; an error only when an allocation fails.
core::Result<std::optional<CoverageMask>, RasterError> rasterize_coverage(const FlattenedPath& path, FillRule rule,
                                                                          std::uint32_t width, std::uint32_t height,
                                                                          AntiAlias anti_alias);

// Paints `path` (user space; `matrix` maps it to pixels) with `paint` into `target`, multiplied by `clip` when
// given. Gradients are looked up at pixel centres mapped back by the inverse matrix (pixel coordinates when the
// matrix is not invertible). The paint's blend code is used as it is (PlusDarker acts as Normal). Fails only when
// an allocation fails; painting done so far stays.
RasterStatus fill_path(PixelBuffer& target, std::span<const PathSegment> path, const RasterPaint& paint,
                       FillRule rule, const RasterMatrix& matrix, const ClipMask* clip);

// fill_path for the executor and raster text: with raw_blend PlusDarker the fill goes through a transparent
// scratch layer merged by composite_plus_darker; otherwise fill_path runs unchanged.
RasterStatus fill_path_layered(PixelBuffer& target, std::span<const PathSegment> path, const RasterPaint& paint,
                               FillRule rule, const RasterMatrix& matrix, const ClipMask* clip,
                               core::BlendMode raw_blend);

// Replaces all of `mask` with the anti-aliased coverage of `path` under `matrix` (zero where it does not reach).
RasterStatus rasterize_clip_mask(ClipMask& mask, std::span<const PathSegment> path, FillRule rule,
                                 const RasterMatrix& matrix);

// Intersects `mask` in place with the anti-aliased coverage of `path`: each byte becomes round(mask x coverage /
// 255), exactly (v + 127 + ((v + 127) >> 8)) >> 8. A path with no coverage empties the mask.
RasterStatus intersect_clip_mask(ClipMask& mask, std::span<const PathSegment> path, FillRule rule,
                                 const RasterMatrix& matrix);

// round(a x b / 255) for two coverage bytes, exactly: (v + 127 + ((v + 127) >> 8)) >> 8 with v = a x b.
inline std::uint32_t mul_div_255(std::uint32_t a, std::uint32_t b) {
    const std::uint32_t v = a * b + 127;
    return (v + (v >> 8)) >> 8;
}

}  // namespace quirewell::raster
