#pragma once

// Stroking: the outline of a path with a width, dash pattern, caps and joins, built as small convex polygons in
// user space (a quadrilateral per segment, a polygon per join, a disc or extension per cap), mapped to pixels and
// sampled into one shared grid so overlaps count once, then composited like a fill. Curves are flattened in user
// units (0.18 of a unit) before the polygons are built.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "raster/coverage.h"
#include "raster/paint.h"
#include "raster/raster_path.h"

namespace quirewell::raster {

// The stroke's cap and join, with the canvas's byte codes; a value outside the enumerators behaves as Butt and
// Bevel respectively, so the executor may cast the recorded byte directly.
enum class LineCap : std::uint8_t { Butt = 0, Round = 1, Square = 2 };
enum class LineJoin : std::uint8_t { Miter = 0, Round = 1, Bevel = 2 };

struct StrokeStyle {
    // Alternating on and off lengths in user units, starting with on; absent for a solid line. The executor
    // passes a list only when it has at least two finite, non-negative entries with a sum above 1.1920929e-7 and
    // a finite offset.
    std::optional<std::vector<float>> dash;
    float dash_offset = 0;  // distance into the pattern where the path starts
    float width = 1;        // user units; not finite or not above 0 draws nothing
    float miter_limit = 10;
    LineCap cap = LineCap::Butt;
    LineJoin join = LineJoin::Miter;
};

// Polygons in pixel space, all points in one array: polygon i runs from ends[i - 1] (0 for the first) to
// ends[i].
struct PolygonList {
    std::vector<RasterPoint> points;
    std::vector<std::uint32_t> ends;
    // Set when the path's flattening was cut at kMaxFlattenedPoints; stroke_path then fails with "out of memory".
    bool truncated = false;

    void clear() {
        points.clear();
        ends.clear();
        truncated = false;
    }
    std::size_t size() const { return ends.size(); }
    std::span<const RasterPoint> polygon(std::size_t i) const {
        const std::uint32_t begin = i == 0 ? 0 : ends[i - 1];
        return std::span<const RasterPoint>(points).subspan(begin, ends[i] - begin);
    }
};

// Appends to `out` the stroke polygons of `path` (user space) under `style`, their points mapped by `matrix`.
// Nothing for a width that is not finite or not above 0. A dash pattern that would take more than kMaxDashSteps
// entries along the path is ignored (the stroke is solid). The building step of stroke_path.
void build_stroke_polygons(std::span<const PathSegment> path, const StrokeStyle& style, const RasterMatrix& matrix,
                           PolygonList& out);

// Strokes `path` into `target` with `paint` and `style`; `matrix` maps user space to pixels; multiplied by `clip`
// when given; composited exactly as fill_path composites. Fails only when an allocation fails.
RasterStatus stroke_path(PixelBuffer& target, std::span<const PathSegment> path, const RasterPaint& paint,
                         const StrokeStyle& style, const RasterMatrix& matrix, const ClipMask* clip);

// stroke_path, through the plus-darker scratch layer when raw_blend is PlusDarker.
RasterStatus stroke_path_layered(PixelBuffer& target, std::span<const PathSegment> path, const RasterPaint& paint,
                                 const StrokeStyle& style, const RasterMatrix& matrix, const ClipMask* clip,
                                 core::BlendMode raw_blend);

// Appends the join polygon at vertex v between p -> v and v -> q, if any: none for a degenerate segment or when
// the turn is straight or a full reversal (|cross| <= 1e-6); a disc for Round; a miter H, M, F, v when its tip is
// within hw x max(limit, 1) of v, else the bevel H, F, v. Points mapped by `matrix`.
void stroke_join_polygon(LineJoin join, const RasterMatrix& matrix, RasterPoint p, RasterPoint v, RasterPoint q,
                         float hw, float miter_limit, PolygonList& out);

// Appends the disc of `radius` around `center` as a polygon of 16 to 96 vertices about 1.5 pixels apart under
// `matrix`.
void round_disc_polygon(const RasterMatrix& matrix, RasterPoint center, float radius, PolygonList& out);

// True when (x, y) lies within 1e-5 of the first of `points` (not empty) in both coordinates.
bool approx_equal_point(std::span<const RasterPoint> points, float x, float y);

}  // namespace quirewell::raster
