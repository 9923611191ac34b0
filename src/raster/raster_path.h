#pragma once

// Raster paths, the raster matrix and curve flattening. Every shape the rasteriser paints (fills, clips, strokes,
// glyph outlines, rectangles) arrives as a RasterPath: move, line, quadratic, cubic and close segments with
// 32-bit float coordinates in the current user space. flatten_path maps the points through a RasterMatrix and
// splits curves until each piece lies within 0.18 units (device pixels for fills, clips and glyphs; user units
// for strokes, which flatten with the identity) of the curve, at most 12 levels deep.
//
// The segment type is the glyph outline's own (sfnt_outline::OutlineSegment, which RasterGlyphSink produces), so
// glyph outlines are painted without conversion.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "sfnt_outline/outline.h"

namespace quirewell::raster {

// One path segment: MoveTo {x, y}, LineTo {x, y}, QuadTo {cx, cy, x, y}, CurveTo {c1x, c1y, c2x, c2y, x, y} (the
// cubic) or Close, in that variant order.
using PathSegment = sfnt_outline::OutlineSegment;
using sfnt_outline::Close;
using sfnt_outline::CurveTo;
using sfnt_outline::LineTo;
using sfnt_outline::MoveTo;
using sfnt_outline::QuadTo;

// An ordered list of segments; the painting operations borrow it as a span for one call and never change it.
using RasterPath = std::vector<PathSegment>;

struct RasterPoint {
    float x = 0, y = 0;
    friend bool operator==(const RasterPoint&, const RasterPoint&) = default;
};

// The affine matrix of all raster geometry: (x, y) -> (m0 x + m1 y + m4, m2 x + m3 y + m5), in 32-bit floats.
struct RasterMatrix {
    float m0 = 1, m1 = 0, m2 = 0, m3 = 1, m4 = 0, m5 = 0;

    static constexpr RasterMatrix identity() { return {}; }
    RasterPoint apply(float x, float y) const { return {m0 * x + m1 * y + m4, m2 * x + m3 * y + m5}; }
    friend bool operator==(const RasterMatrix&, const RasterMatrix&) = default;
};

// The inverse, or nothing when the determinant m0 m3 - m1 m2 (in 64-bit) is not finite or not above the 64-bit
// machine epsilon in magnitude. The linear part is computed in 64-bit and rounded to 32-bit; the translation is
// minus the inverse applied to (m4, m5), in 32-bit.
std::optional<RasterMatrix> invert_raster_matrix(const RasterMatrix& m);

// `outer` after `inner`: the matrix that maps p to outer(inner(p)), computed in 64-bit and rounded to 32-bit.
RasterMatrix concat_raster_matrix(const RasterMatrix& outer, const RasterMatrix& inner);

// One flattened subpath: `count` points starting at `first` in FlattenedPath::points (at least two), mapped by
// the matrix; `closed` when the subpath ended with a Close. Consecutive points differ by more than 1e-6 in at
// least one coordinate.
struct Polyline {
    std::uint32_t first = 0;
    std::uint32_t count = 0;
    bool closed = false;
};

// The flattened path: every polyline's points in one array (no allocation per subpath).
struct FlattenedPath {
    std::vector<RasterPoint> points;
    std::vector<Polyline> polylines;
    // Set when the points reached kMaxFlattenedPoints and the rest of the path was left out; painting operations
    // refuse such a path with the "out of memory" error.
    bool truncated = false;

    std::span<const RasterPoint> points_of(const Polyline& line) const {
        return std::span<const RasterPoint>(points).subspan(line.first, line.count);
    }
    bool empty() const { return polylines.empty(); }
};

// Maps every point of `segments` through `matrix` and flattens the curves into `out` (cleared first). Segments
// before the first MoveTo are ignored, a LineTo to a non-finite point is dropped, a Close returns to the subpath
// start without starting a new subpath, and subpaths left with fewer than two points are discarded. Never fails;
// the output grows with the input (at most 4096 points per curve) up to kMaxFlattenedPoints, where it stops and
// sets `truncated`. The reference form returns a new value.
void flatten_path(std::span<const PathSegment> segments, const RasterMatrix& matrix, FlattenedPath& out);
FlattenedPath flatten_path(std::span<const PathSegment> segments, const RasterMatrix& matrix);

// The closed rectangle path: MoveTo (x, y), LineTo (x + width, y), (x + width, y + height), (x, y + height), Close;
// a LineTo whose point is not finite (a sum that overflowed) is left out. The caller checks x and y are finite.
RasterPath rectangle_path(float x, float y, float width, float height);

}  // namespace quirewell::raster
