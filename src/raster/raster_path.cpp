/*
 * Turns path segments into polylines and provides the matrix arithmetic that goes with them.
 * flatten_path maps each segment's points through the matrix and hands them to a Builder, which
 * appends to the caller's arrays. Curves are halved recursively until a piece is nearly straight,
 * and then just the end of that piece is pushed, because its start is already in the list. The
 * current point and subpath start live in flatten_path; the list under construction and its closed
 * flag live in the Builder, which needs finish() before each new subpath and after the last one.
 */
#include "raster/raster_path.h"

#include <cfloat>
#include <cmath>
#include <variant>

#include "raster/limits.h"

namespace quirewell::raster {

namespace {

// The flatness tolerance: a curve piece may stray this far (in the units of the mapped points) from its chord.
constexpr float kFlatness = 0.18f;
// Also the chord length below which a curve's ends count as one point, which keeps line_distance
// from dividing by almost zero.
constexpr float kSamePoint = 1e-6f;

// A difference that is not a number does not count as one (so a NaN point is dropped as a duplicate).
bool differs(float a, float b) { return std::fabs(a - b) > kSamePoint; }

// Builds the polylines of one flatten_path call straight into the output arrays.
class Builder {
public:
    // The arrays must be empty at this point, because first_ starts at 0; flatten_path clears them
    // beforehand.
    explicit Builder(FlattenedPath& out) : out_(out) {}

    std::size_t count() const { return out_.points.size() - first_; }

    // Appends unless the point repeats the list's last point within 1e-6 in both coordinates.
    void push(RasterPoint p) {
        if (full()) return;
        if (count() > 0) {
            const RasterPoint& last = out_.points.back();
            if (!differs(p.x, last.x) && !differs(p.y, last.y)) return;
        }
        out_.points.push_back(p);
    }
    // Skips the duplicate test: a MoveTo starts a fresh list, so there is no earlier point to
    // compare with.
    void append(RasterPoint p) {
        if (!full()) out_.points.push_back(p);
    }
    // Has a side effect: asking at the limit marks the output as truncated, so call it just when
    // there is something to add.
    bool full() {
        if (out_.points.size() < kMaxFlattenedPoints) return false;
        out_.truncated = true;
        return true;
    }

    // Ends the list under construction: kept as a polyline with two points or more, otherwise dropped.
    void finish() {
        if (count() > 1) {
            out_.polylines.push_back(Polyline{std::uint32_t(first_), std::uint32_t(count()), closed});
        } else {
            // Removes the lone point of a MoveTo that nothing followed, so that points holds no
            // entries outside a polyline.
            out_.points.resize(first_);
        }
        first_ = out_.points.size();
        closed = false;
    }

    // Set by a Close and kept until finish(), so segments that follow a Close without a MoveTo
    // stay in the same closed polyline.
    bool closed = false;

private:
    FlattenedPath& out_;
    std::size_t first_ = 0;
};

RasterPoint mid(RasterPoint a, RasterPoint b) { return {(a.x + b.x) / 2, (a.y + b.y) / 2}; }
float length(float dx, float dy) { return std::sqrt(dx * dx + dy * dy); }
// Distance of p1 from the line through p0 and p2: the cross product over the chord length, which
// must not be zero. For (0, 0), (4, 0) and p1 (2, 1) it is |-4| / 4 = 1.
float line_distance(RasterPoint p0, RasterPoint p2, RasterPoint p1, float chord) {
    return std::fabs((p2.x - p0.x) * (p0.y - p1.y) - (p0.x - p1.x) * (p2.y - p0.y)) / chord;
}

// Halves the curve at its middle until the control point is within kFlatness of the chord. For (0,
// 0), (2, 1), (4, 0) the measure falls from 1 to about 0.24 and then 0.06, so four end points are
// pushed.
void flatten_quad(int depth, Builder& list, RasterPoint p0, RasterPoint p1, RasterPoint p2) {
    if (list.full()) return;
    // At the depth limit a piece counts as flat whatever its measure, which ends the recursion for
    // NaN coordinates too.
    bool flat = depth > kMaxFlattenDepth - 1;
    if (!flat) {
        const float chord = length(p2.x - p0.x, p2.y - p0.y);
        const float measure = chord <= kSamePoint ? length(p1.x - p0.x, p1.y - p0.y) : line_distance(p0, p2, p1, chord);
        flat = measure <= kFlatness;  // false for NaN
    }
    if (flat) {
        list.push(p2);
        return;
    }
    const RasterPoint q0 = mid(p0, p1), q1 = mid(p1, p2), m = mid(q0, q1);
    flatten_quad(depth + 1, list, p0, q0, m);
    flatten_quad(depth + 1, list, m, q1, p2);
}

void flatten_cubic(int depth, Builder& list, RasterPoint p0, RasterPoint p1, RasterPoint p2, RasterPoint p3) {
    if (list.full()) return;
    bool flat = depth > kMaxFlattenDepth - 1;
    if (!flat) {
        const float chord = length(p3.x - p0.x, p3.y - p0.y);
        float measure;
        if (chord <= kSamePoint) {
            measure = std::max(length(p1.x - p0.x, p1.y - p0.y), length(p2.x - p0.x, p2.y - p0.y));
        } else {
            const float d1 = line_distance(p0, p3, p1, chord);
            const float d2 = line_distance(p0, p3, p2, chord);
            measure = std::max(d1, d2);  // std::max returns the first when the comparison involves a NaN
        }
        flat = measure <= kFlatness;
    }
    if (flat) {
        list.push(p3);
        return;
    }
    // Both halves share m exactly, so the two runs of points meet without a gap.
    const RasterPoint q0 = mid(p0, p1), q1 = mid(p1, p2), q2 = mid(p2, p3);
    const RasterPoint r0 = mid(q0, q1), r1 = mid(q1, q2), m = mid(r0, r1);
    flatten_cubic(depth + 1, list, p0, q0, r0, m);
    flatten_cubic(depth + 1, list, m, r1, q2, p3);
}

bool finite(RasterPoint p) { return std::isfinite(p.x) && std::isfinite(p.y); }

}  // namespace

std::optional<RasterMatrix> invert_raster_matrix(const RasterMatrix& m) {
    const double det = double(m.m0) * double(m.m3) - double(m.m1) * double(m.m2);
    // A uniform scale of 1e-8 has a determinant near 1e-16 and is refused here, although it is not
    // zero.
    if (!std::isfinite(det) || std::fabs(det) <= DBL_EPSILON) return std::nullopt;
    RasterMatrix inv;
    inv.m0 = float(double(m.m3) / det);
    inv.m1 = float(-double(m.m1) / det);
    inv.m2 = float(-double(m.m2) / det);
    inv.m3 = float(double(m.m0) / det);
    // Reads the rounded linear part, so m0 to m3 must be set first. A scale of 2 with m4 = 10
    // gives m0 = 0.5 and m4 = -5.
    inv.m4 = -(inv.m0 * m.m4 + inv.m1 * m.m5);
    inv.m5 = -(inv.m2 * m.m4 + inv.m3 * m.m5);
    return inv;
}

RasterMatrix concat_raster_matrix(const RasterMatrix& o, const RasterMatrix& i) {
    const double a0 = o.m0, a1 = o.m1, a2 = o.m2, a3 = o.m3, a4 = o.m4, a5 = o.m5;
    return RasterMatrix{float(a0 * i.m0 + a1 * i.m2), float(a0 * i.m1 + a1 * i.m3),
                        float(a2 * i.m0 + a3 * i.m2), float(a2 * i.m1 + a3 * i.m3),
                        float(a0 * i.m4 + a1 * i.m5 + a4), float(a2 * i.m4 + a3 * i.m5 + a5)};
}

void flatten_path(std::span<const PathSegment> segments, const RasterMatrix& matrix, FlattenedPath& out) {
    out.points.clear();
    out.polylines.clear();
    out.truncated = false;
    Builder list(out);
    bool has_current = false, has_start = false;
    RasterPoint current, start;
    for (const PathSegment& segment : segments) {
        if (const auto* move = std::get_if<MoveTo>(&segment)) {
            list.finish();
            const RasterPoint p = matrix.apply(move->x, move->y);
            list.append(p);
            start = current = p;
            has_current = has_start = true;
        } else if (const auto* line = std::get_if<LineTo>(&segment)) {
            if (!has_current) continue;
            const RasterPoint p = matrix.apply(line->x, line->y);
            // current stays at the last finite point, and the next segment continues from there.
            if (!finite(p)) continue;
            list.push(p);
            current = p;
        } else if (const auto* quad = std::get_if<QuadTo>(&segment)) {
            if (!has_current) continue;
            const RasterPoint c = matrix.apply(quad->cx, quad->cy), e = matrix.apply(quad->x, quad->y);
            flatten_quad(0, list, current, c, e);
            current = e;
        } else if (const auto* cubic = std::get_if<CurveTo>(&segment)) {
            if (!has_current) continue;
            const RasterPoint c1 = matrix.apply(cubic->c1x, cubic->c1y);
            const RasterPoint c2 = matrix.apply(cubic->c2x, cubic->c2y);
            const RasterPoint e = matrix.apply(cubic->x, cubic->y);
            flatten_cubic(0, list, current, c1, c2, e);
            current = e;
        } else {
            if (!has_start) continue;
            // Adds nothing when the last point already lies on the start; otherwise the closed
            // polyline ends with a repeat of its first point.
            list.push(start);
            list.closed = true;
            current = start;
        }
    }
    list.finish();
}

FlattenedPath flatten_path(std::span<const PathSegment> segments, const RasterMatrix& matrix) {
    FlattenedPath out;
    flatten_path(segments, matrix, out);
    return out;
}

// If x + width overflows, both right-hand corners drop out and the path keeps (x, y) and (x, y +
// height), which enclose no area.
RasterPath rectangle_path(float x, float y, float width, float height) {
    RasterPath path;
    path.reserve(5);
    path.emplace_back(MoveTo{x, y});
    const RasterPoint corners[] = {{x + width, y}, {x + width, y + height}, {x, y + height}};
    for (const RasterPoint& p : corners) {
        if (finite(p)) path.emplace_back(LineTo{p.x, p.y});
    }
    path.emplace_back(Close{});
    return path;
}

}  // namespace quirewell::raster
