/*
 * Checks path flattening, matrix inversion and composition, and rectangle construction against
 * hand-computed results. The flattening tests go through one helper, which runs a path and an
 * optional matrix through the flattener and returns self-contained polylines to compare. Exact
 * point lists pin down the subpath rules, while curves are checked by geometry and point counts,
 * so the places where a curve is split may change. The tests share no state and can run in any
 * order.
 */
#include "raster/raster_path.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace raster = quirewell::raster;
using raster::Close;
using raster::CurveTo;
using raster::LineTo;
using raster::MoveTo;
using raster::QuadTo;
using raster::RasterPoint;

namespace {

struct Line {
    std::vector<RasterPoint> points;
    // True does not mean that the last point equals the first: drawing on after a close extends
    // the same polyline and keeps the flag.
    bool closed;
};

// Copies the points out because the flattened path is a local that is destroyed on return. The
// default matrix leaves coordinates as written in the path.
std::vector<Line> lines_of(const raster::RasterPath& path, const raster::RasterMatrix& m = {}) {
    const raster::FlattenedPath flat = raster::flatten_path(path, m);
    std::vector<Line> out;
    for (const raster::Polyline& line : flat.polylines) {
        const auto pts = flat.points_of(line);
        out.push_back(Line{std::vector<RasterPoint>(pts.begin(), pts.end()), line.closed});
    }
    return out;
}

TEST(FlattenPath, SubpathRules) {
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        std::string name;
        raster::RasterPath path;
        std::vector<Line> expected;
    };
    // A polyline needs two distinct points, so a lone move yields nothing. Duplicates are judged
    // against the previous point: after (4,0), the point (0,1e-7) is kept, but closing from there
    // to (0,0) moves less than 1e-6 and adds no point.
    const Case cases[] = {
        {"moves only", {MoveTo{0, 0}, MoveTo{1, 1}}, {}},
        {"second move starts the line", {MoveTo{0, 0}, MoveTo{1, 1}, LineTo{2, 1}}, {{{{1, 1}, {2, 1}}, false}}},
        {"segments before the first move", {LineTo{5, 5}, QuadTo{1, 1, 2, 2}, CurveTo{1, 1, 2, 2, 3, 3}, Close{}}, {}},
        {"duplicate within 1e-6", {MoveTo{0, 0}, LineTo{0, 0.0000005f}}, {}},
        {"close repeats the start", {MoveTo{0, 0}, LineTo{4, 0}, LineTo{4, 3}, Close{}},
         {{{{0, 0}, {4, 0}, {4, 3}, {0, 0}}, true}}},
        {"close at the start adds nothing", {MoveTo{0, 0}, LineTo{4, 0}, LineTo{0, 0.0000001f}, Close{}},
         {{{{0, 0}, {4, 0}, {0, 0.0000001f}}, true}}},
        {"infinite point skipped", {MoveTo{0, 0}, LineTo{inf, 1}, LineTo{2, 2}}, {{{{0, 0}, {2, 2}}, false}}},
        {"close does not start a subpath", {MoveTo{0, 0}, LineTo{3, 0}, Close{}, LineTo{0, 5}},
         {{{{0, 0}, {3, 0}, {0, 0}, {0, 5}}, true}}},
        {"straight cubic is one piece", {MoveTo{0, 0}, CurveTo{1, 0, 2, 0, 3, 0}}, {{{{0, 0}, {3, 0}}, false}}},
        {"straight quad is one piece", {MoveTo{0, 0}, QuadTo{5, 5, 10, 10}}, {{{{0, 0}, {10, 10}}, false}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto got = lines_of(c.path);
        // Must stop the test on a mismatch, since the loop below indexes both lists by the same
        // count.
        ASSERT_EQ(got.size(), c.expected.size());
        for (std::size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].closed, c.expected[i].closed);
            EXPECT_EQ(got[i].points, c.expected[i].points);
        }
    }
}

TEST(FlattenPath, CurvesStayWithinTolerance) {
    // A control point 0.2 off the chord is beyond 0.18: split at least once.
    EXPECT_GT(lines_of({MoveTo{0, 0}, CurveTo{1, 0.2f, 2, 0, 3, 0}})[0].points.size(), 2u);
    // A cubic that returns to its start is judged by its control points' distance from the start.
    EXPECT_GT(lines_of({MoveTo{0, 0}, CurveTo{0, 5, 5, 5, 0, 0}})[0].points.size(), 3u);
    // Both control points lie 0.1 from the start, under 0.18, so the curve is not split. Its end
    // then duplicates its start, leaving one point and so no polyline.
    EXPECT_TRUE(lines_of({MoveTo{0, 0}, CurveTo{0, 0.1f, 0.1f, 0, 0, 0}}).empty());

    // A quarter circle of radius 100 under a 2x matrix: every flattened point lies on the circle of radius 200
    // and every chord's midpoint within 0.18 of it (the tolerance is in mapped units).
    const float k = 0.5522847f * 100;
    // Moves the circle's centre to (10, 20), which is why the radius checks subtract those values.
    const raster::RasterMatrix twice{2, 0, 0, 2, 10, 20};
    const auto arc = lines_of({MoveTo{100, 0}, CurveTo{100, k, k, 100, 0, 100}}, twice);
    ASSERT_EQ(arc.size(), 1u);
    const auto& pts = arc[0].points;
    EXPECT_GT(pts.size(), 8u);
    EXPECT_LE(pts.size(), 4097u);
    for (std::size_t i = 0; i < pts.size(); ++i) {
        const float r = std::hypot(pts[i].x - 10, pts[i].y - 20);
        EXPECT_NEAR(r, 200, 0.1) << i;
        if (i == 0) continue;
        const float mr = std::hypot((pts[i].x + pts[i - 1].x) / 2 - 10, (pts[i].y + pts[i - 1].y) / 2 - 20);
        // A chord sags towards the centre, so its midpoint falls short of 200 by the flattening
        // error plus the cubic's own deviation.
        EXPECT_LT(200 - mr, 0.18f + 0.1f) << i;
    }
}

TEST(RasterMatrix, InverseAndComposition) {
    // The determinant is 2*3 - 1*(-1) = 7, so an inverse exists.
    const raster::RasterMatrix m{2, 1, -1, 3, 5, -7};
    const auto inv = raster::invert_raster_matrix(m);
    ASSERT_TRUE(inv.has_value());
    for (const RasterPoint p : {RasterPoint{0, 0}, RasterPoint{3, -4}, RasterPoint{100.5f, 7.25f}}) {
        const RasterPoint q = m.apply(p.x, p.y);
        const RasterPoint back = inv->apply(q.x, q.y);
        EXPECT_NEAR(back.x, p.x, 1e-4);
        EXPECT_NEAR(back.y, p.y, 1e-4);
        // Applying the composed matrix once must equal applying m to q, which m has already
        // mapped.
        const RasterPoint twice = raster::concat_raster_matrix(m, m).apply(p.x, p.y);
        const RasterPoint step = m.apply(q.x, q.y);
        EXPECT_NEAR(twice.x, step.x, 1e-3);
        EXPECT_NEAR(twice.y, step.y, 1e-3);
    }
    const float inf = std::numeric_limits<float>::infinity();
    // No inverse is expected for a zero linear part, for dependent rows (1*4 - 2*2 = 0), for a
    // determinant of about 1e-18 although it is not zero, or for an infinite entry.
    for (const raster::RasterMatrix& singular : {raster::RasterMatrix{0, 0, 0, 0, 1, 1}, raster::RasterMatrix{1, 2, 2, 4, 0, 0},
                                                 raster::RasterMatrix{1e-9f, 0, 0, 1e-9f, 0, 0},
                                                 raster::RasterMatrix{inf, 0, 0, 1, 0, 0}}) {
        EXPECT_FALSE(raster::invert_raster_matrix(singular).has_value());
    }
}

TEST(RectanglePath, LeavesOutOverflowedCorners) {
    // The last two arguments are width and height: the far corner is (1+3, 2+4) = (4, 6).
    const auto path = raster::rectangle_path(1, 2, 3, 4);
    const raster::RasterPath expected{MoveTo{1, 2}, LineTo{4, 2}, LineTo{4, 6}, LineTo{1, 6}, Close{}};
    EXPECT_EQ(path, expected);
    // An infinite width puts both right-hand corners at infinite x. They are dropped, leaving the
    // two left corners and the close.
    const auto huge = raster::rectangle_path(1, 2, std::numeric_limits<float>::infinity(), 4);
    const raster::RasterPath cut{MoveTo{1, 2}, LineTo{1, 6}, Close{}};
    EXPECT_EQ(huge, cut);
}

}  // namespace
