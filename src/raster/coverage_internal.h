#pragma once

// Shared by the filler and the stroker (raster module only): the working rectangle, the banded sample grid, the
// span rule, the total order of crossings and the compositing of coverage rows with a paint.

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <new>
#include <optional>
#include <span>
#include <vector>

#include "raster/coverage.h"
#include "raster/limits.h"
#include "raster/paint.h"

namespace quirewell::raster::detail {

// A rectangle of target pixels, [left, right) x [top, bottom), inside the target.
struct PixelRect {
    std::int64_t left = 0, top = 0, right = 0, bottom = 0;
    std::int64_t width() const { return right - left; }
    std::int64_t height() const { return bottom - top; }
};

// The working rectangle of a set of points: their bounding box over finite points, one pixel of margin, clamped
// to the target. Nothing when no point is finite or the box or the rectangle is empty.
std::optional<PixelRect> working_rect(std::span<const RasterPoint> points, std::uint32_t width, std::uint32_t height);

// The key that sorts floats in IEEE total order (negative NaNs first, -0 before +0, positive NaNs last).
inline std::int32_t total_order_key(float v) {
    const std::int32_t bits = std::bit_cast<std::int32_t>(v);
    return bits ^ std::int32_t(std::uint32_t(bits >> 31) >> 1);
}

struct Crossing {
    float x;
    std::int32_t key;  // total_order_key(x)
    std::int32_t dir;  // +1 when the edge runs towards larger y
};

// Sorts crossings by x in total order, stably (insertion sort for short lists, as most rows have a few).
void sort_crossings(std::vector<Crossing>& crossings);

// One band of the sample grid: a 64-bit word per pixel of rows [top, bottom) of the working rectangle; sample
// (i, j) of a pixel is bit j S + i.
struct SampleBand {
    std::vector<std::uint64_t> words;
    PixelRect rect;            // the whole working rectangle
    std::int64_t top = 0;      // the band's pixel rows
    std::int64_t bottom = 0;
    std::uint32_t samples = 1;  // S

    // Sets the bits of sample row `row` (absolute) whose centres (k + 0.5) / S lie in [a, b): sample columns
    // ceil(a S - 0.5) to ceil(b S - 0.5) - 1, cut to the rectangle (a NaN bound converts to column 0).
    void fill_span(std::int64_t row, float a, float b);
    // An even-odd pair of crossings: the span [min, max), nothing unless min < max (so nothing for a NaN).
    void fill_pair(std::int64_t row, float a, float b) {
        const float lo = std::min(a, b), hi = std::max(a, b);
        if (lo < hi) fill_span(row, lo, hi);
    }
};

// Calls fill(band) for each band of rows of `rect` and then row_sink(y, left, coverage bytes) for each row of the
// band. Fails only when the band grid cannot be allocated.
template <typename Fill, typename RowSink>
RasterStatus sample_in_bands(const PixelRect& rect, std::uint32_t samples, Fill&& fill, RowSink&& row_sink) {
    SampleBand band;
    band.rect = rect;
    band.samples = samples;
    const std::int64_t width = rect.width();
    const std::int64_t rows = std::max<std::int64_t>(1, std::min<std::int64_t>(rect.height(), std::int64_t(kMaxBandWords) / width));
    std::vector<std::uint8_t> coverage;
    try {
        band.words.resize(std::size_t(width * rows));
        coverage.resize(std::size_t(width));
    } catch (const std::bad_alloc&) {
        return RasterError::out_of_memory();
    }
    const std::uint32_t total = samples * samples;
    for (std::int64_t top = rect.top; top < rect.bottom; top += rows) {
        band.top = top;
        band.bottom = std::min(rect.bottom, top + rows);
        std::fill(band.words.begin(), band.words.end(), 0);
        fill(band);
        for (std::int64_t y = band.top; y < band.bottom; ++y) {
            const std::uint64_t* row = band.words.data() + std::size_t((y - band.top) * width);
            bool any = false;
            for (std::int64_t x = 0; x < width; ++x) {
                const std::uint32_t n = std::min<std::uint32_t>(std::uint32_t(std::popcount(row[x])), total);
                coverage[std::size_t(x)] = std::uint8_t((n * 255 + total / 2) / total);
                any |= n != 0;
            }
            if (any) row_sink(std::uint32_t(y), std::uint32_t(rect.left), std::span<const std::uint8_t>(coverage));
        }
    }
    return {};
}

// A paint ready for per-pixel use: the user-space mapping of pixel centres and the gradient inverse computed
// once.
class PaintPainter {
public:
    PaintPainter(PixelBuffer& target, const RasterPaint& paint, const RasterMatrix& matrix, const ClipMask* clip);

    // Composites one row of coverage bytes starting at pixel (left, y), multiplied by the clip.
    void paint_row(std::uint32_t y, std::uint32_t left, std::span<const std::uint8_t> coverage);

private:
    RasterColor color_at(float x, float y) const;

    PixelBuffer& target_;
    const RasterPaint& paint_;
    const ClipMask* clip_;
    std::optional<RasterMatrix> to_user_;      // pixel centre -> user space
    std::optional<RasterMatrix> to_gradient_;  // user space -> gradient space
    const Solid* solid_ = nullptr;
    // An opaque solid colour painted Normal at full coverage gives exactly its own bytes (source-over with alpha
    // 1 replaces the pixel), so such pixels are stored directly: page backgrounds and box fills at 300 dpi.
    bool opaque_normal_ = false;
    std::array<std::uint8_t, 4> opaque_bytes_{};
};

// Runs paint_into(layer) on a transparent scratch buffer of the target's size and merges it with plus-darker.
// Targets of zero size or above kMaxScratchLayerPixels paint nothing; a failed allocation is an error.
template <typename PaintInto>
RasterStatus with_plus_darker_layer(PixelBuffer& target, PaintInto&& paint_into) {
    const std::uint64_t pixels = std::uint64_t(target.width) * target.height;
    if (pixels == 0 || pixels > kMaxScratchLayerPixels) return {};
    PixelBuffer layer;
    layer.width = target.width;
    layer.height = target.height;
    try {
        layer.data.assign(std::size_t(pixels) * 4, 0);
    } catch (const std::bad_alloc&) {
        return RasterError::out_of_memory();
    }
    RasterStatus status = paint_into(layer);
    if (!status.ok()) return status;
    composite_plus_darker(target, layer);
    return {};
}

}  // namespace quirewell::raster::detail
