#include "raster/stroke.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace raster = quirewell::raster;
using raster::Close;
using raster::LineCap;
using raster::LineJoin;
using raster::LineTo;
using raster::MoveTo;
using raster::RasterPoint;

namespace {

raster::StrokeStyle style(float width, LineCap cap = LineCap::Butt, LineJoin join = LineJoin::Miter,
                          float miter_limit = 10) {
    raster::StrokeStyle s;
    s.width = width;
    s.cap = cap;
    s.join = join;
    s.miter_limit = miter_limit;
    return s;
}
raster::StrokeStyle dashed(std::vector<float> dash, float offset, LineCap cap = LineCap::Butt) {
    raster::StrokeStyle s = style(1, cap);
    s.dash = std::move(dash);
    s.dash_offset = offset;
    return s;
}

raster::PolygonList polygons(const raster::RasterPath& path, const raster::StrokeStyle& s) {
    raster::PolygonList out;
    raster::build_stroke_polygons(path, s, {}, out);
    return out;
}
std::vector<std::size_t> sizes(const raster::PolygonList& list) {
    std::vector<std::size_t> out;
    for (std::size_t i = 0; i < list.size(); ++i) out.push_back(list.polygon(i).size());
    return out;
}
std::pair<float, float> x_range(std::span<const RasterPoint> poly) {
    float lo = poly[0].x, hi = poly[0].x;
    for (const RasterPoint& p : poly) {
        lo = std::min(lo, p.x);
        hi = std::max(hi, p.x);
    }
    return {lo, hi};
}

raster::PixelBuffer stroked(const raster::RasterPath& path, const raster::StrokeStyle& s) {
    auto target = raster::make_pixel_buffer(32, 32, raster::PixelFill::OpaqueWhite).value();
    const raster::RasterPaint black{raster::Solid{{0, 0, 0, 1}}};
    EXPECT_TRUE(raster::stroke_path(target, path, black, s, {}, nullptr).ok());
    return target;
}
int red(const raster::PixelBuffer& b, std::uint32_t x, std::uint32_t y) { return b.data[(y * b.width + x) * 4]; }

TEST(Stroke, HorizontalLineWithEachCap) {
    const raster::RasterPath line{MoveTo{10, 10}, LineTo{20, 10}};
    struct Case {
        LineCap cap;
        std::uint32_t first_black, last_black;
        std::vector<std::size_t> polygon_sizes;
    };
    const Case cases[] = {
        {LineCap::Butt, 10, 19, {4}},
        {LineCap::Square, 9, 20, {4}},
        {LineCap::Round, 10, 19, {4, 16, 16}},  // two discs of radius 1: 16 vertices, the fewest allowed
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.cap));
        const auto s = style(2, c.cap);
        EXPECT_EQ(sizes(polygons(line, s)), c.polygon_sizes);
        const auto img = stroked(line, s);
        for (std::uint32_t x = 0; x < 32; ++x) {
            const bool inside = x >= c.first_black && x <= c.last_black;
            if (c.cap == LineCap::Round && (x == 9 || x == 20)) continue;  // partly covered by the discs
            EXPECT_EQ(red(img, x, 9), inside ? 0 : 255) << x;
            EXPECT_EQ(red(img, x, 10), red(img, x, 9)) << x;
        }
        EXPECT_EQ(red(img, 15, 8), 255);
        EXPECT_EQ(red(img, 15, 11), 255);
        if (c.cap == LineCap::Round) {  // the discs reach into pixels 9 and 20 partly
            EXPECT_GT(red(img, 9, 9), 0);
            EXPECT_LT(red(img, 9, 9), 255);
            EXPECT_LT(red(img, 20, 10), 255);
        }
    }
}

TEST(Stroke, Joins) {
    const raster::RasterPath corner{MoveTo{0, 0}, LineTo{10, 0}, LineTo{10, 10}};
    struct Case {
        std::string name;
        raster::RasterPath path;
        LineJoin join;
        float limit;
        std::vector<std::size_t> polygon_sizes;
    };
    const Case cases[] = {
        {"miter within 1.5", corner, LineJoin::Miter, 1.5f, {4, 4, 4}},
        {"miter over 1.4 bevels", corner, LineJoin::Miter, 1.4f, {4, 4, 3}},
        {"limit below 1 acts as 1", corner, LineJoin::Miter, 0.5f, {4, 4, 3}},
        {"bevel", corner, LineJoin::Bevel, 10, {4, 4, 3}},
        {"unknown join bevels", corner, LineJoin(7), 10, {4, 4, 3}},
        {"round", corner, LineJoin::Round, 10, {4, 4, 16}},
        {"collinear: no join", {MoveTo{0, 0}, LineTo{5, 0}, LineTo{10, 0}}, LineJoin::Round, 10, {4, 4}},
        {"reversal: no join", {MoveTo{0, 0}, LineTo{10, 0}, LineTo{5, 0}}, LineJoin::Round, 10, {4, 4}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(sizes(polygons(c.path, style(2, LineCap::Butt, c.join, c.limit))), c.polygon_sizes);
    }
    // An open subpath ending within 1e-5 of its start is stroked as closed: a join at every vertex, no round caps.
    const raster::RasterPath almost_closed{MoveTo{0, 0}, LineTo{4, 0}, LineTo{4, 4}, LineTo{0, 4}, LineTo{0, 0.000005f}};
    EXPECT_EQ(sizes(polygons(almost_closed, style(2, LineCap::Round))), (std::vector<std::size_t>(8, 4)));
    // The mitered corner reaches the outer corner (11, -1); the bevel cuts it off.
    const auto mitered = stroked({MoveTo{5, 5}, LineTo{15, 5}, LineTo{15, 15}}, style(2, LineCap::Butt, LineJoin::Miter, 1.5f));
    const auto bevelled = stroked({MoveTo{5, 5}, LineTo{15, 5}, LineTo{15, 15}}, style(2, LineCap::Butt, LineJoin::Bevel));
    EXPECT_EQ(red(mitered, 15, 4), 0);
    EXPECT_GT(red(bevelled, 15, 4), 100);
}

TEST(Stroke, Dashes) {
    const raster::RasterPath closed_square{MoveTo{0, 0}, LineTo{4, 0}, LineTo{4, 4}, LineTo{0, 4}, Close{}};
    // [6, 4] on a perimeter of 16: the dashes 10..16 and 0..6 merge into one piece through the start corner:
    // 4 segments, 3 joins, and square caps only at its two free ends (2, 4) and (4, 2).
    auto merged = polygons(closed_square, dashed({6, 4}, 0, LineCap::Square));
    EXPECT_EQ(sizes(merged), (std::vector<std::size_t>{4, 4, 4, 4, 4, 4, 4}));
    EXPECT_EQ(x_range(merged.polygon(0)), (std::pair<float, float>{0.0f, 2.5f}));  // the cap pushes (2, 4) out to 2.5
    // [4, 4]: the pattern is off at the end, so nothing merges: two pieces of one segment each.
    EXPECT_EQ(sizes(polygons(closed_square, dashed({4, 4}, 0))), (std::vector<std::size_t>{4, 4}));

    // Offset -1 with [3, 1] starts 3 units in, in the off part: on at 1..4, 5..8 and 9..10.
    const auto line = polygons({MoveTo{0, 0}, LineTo{10, 0}}, dashed({3, 1}, -1));
    ASSERT_EQ(line.size(), 3u);
    EXPECT_EQ(x_range(line.polygon(0)), (std::pair<float, float>{1, 4}));
    EXPECT_EQ(x_range(line.polygon(1)), (std::pair<float, float>{5, 8}));
    EXPECT_EQ(x_range(line.polygon(2)), (std::pair<float, float>{9, 10}));

    // A dash too short to give two points is dropped, and the next on-dash starts at its own start.
    const auto tiny = polygons({MoveTo{0, 0}, LineTo{10, 0}}, dashed({0.0000005f, 1, 3, 1}, 0));
    ASSERT_GE(tiny.size(), 1u);
    EXPECT_NEAR(x_range(tiny.polygon(0)).first, 1, 1e-5);
    EXPECT_NEAR(x_range(tiny.polygon(0)).second, 4, 1e-5);

    // A dashed subpath of two points whose ends coincide draws nothing.
    EXPECT_EQ(polygons({MoveTo{1, 1}, LineTo{1, 1.000005f}}, dashed({1, 1}, 0)).size(), 0u);
}

TEST(Stroke, ZeroLengthDashesDrawTheirCaps) {
    // A dotted border: [0, 4] along 10 units puts dashes of no length at 0, 4 and 8. Butt caps draw nothing;
    // round caps a disc and square caps a square each, centred on the dash, as PDF viewers draw them.
    const raster::RasterPath line{MoveTo{0, 0}, LineTo{10, 0}};
    EXPECT_EQ(polygons(line, dashed({0, 4}, 0, LineCap::Butt)).size(), 0u);
    const auto squares = polygons(line, dashed({0, 4}, 0, LineCap::Square));
    ASSERT_EQ(sizes(squares), (std::vector<std::size_t>{4, 4, 4}));
    for (std::size_t i = 0; i < 3; ++i) {
        const auto [lo, hi] = x_range(squares.polygon(i));
        EXPECT_NEAR(lo, 4.0f * float(i) - 0.5f, 1e-5) << i;
        EXPECT_NEAR(hi, 4.0f * float(i) + 0.5f, 1e-5) << i;
    }
    const auto dots = polygons(line, dashed({0, 4}, 0, LineCap::Round));
    ASSERT_EQ(dots.size(), 3u);
    EXPECT_NEAR(x_range(dots.polygon(2)).first, 7.5f, 1e-3);
    EXPECT_NEAR(x_range(dots.polygon(2)).second, 8.5f, 1e-3);
    // On a closed square the dot at the start corner is drawn once, not once for each end of the walk.
    const raster::RasterPath square{MoveTo{0, 0}, LineTo{4, 0}, LineTo{4, 4}, LineTo{0, 4}, Close{}};
    EXPECT_EQ(polygons(square, dashed({0, 2}, 0, LineCap::Round)).size(), 8u);
}

TEST(Stroke, WidthsThatDrawNothing) {
    const raster::RasterPath line{MoveTo{10, 10}, LineTo{20, 10}};
    for (float w : {0.0f, -1.0f, std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()}) {
        EXPECT_EQ(polygons(line, style(w)).size(), 0u) << w;
        const auto img = stroked(line, style(w));
        EXPECT_TRUE(std::all_of(img.data.begin(), img.data.end(), [](std::uint8_t b) { return b == 255; })) << w;
    }
}

TEST(Stroke, OverlapsCountOnceAndMatrixMapsPolygons) {
    // A path that doubles back over itself: half-transparent black paints its overlap once, not twice.
    auto target = raster::make_pixel_buffer(32, 32, raster::PixelFill::OpaqueWhite).value();
    const raster::RasterPaint half{raster::Solid{{0, 0, 0, 0.5f}}};
    ASSERT_TRUE(raster::stroke_path(target, raster::RasterPath{MoveTo{5, 10}, LineTo{25, 10}, LineTo{5, 10.5f}}, half, style(4), {}, nullptr)
                    .ok());
    EXPECT_EQ(red(target, 15, 10), 128);
    // The stroke is built in user space and mapped: width 1 under a 4x matrix covers 4 pixel rows.
    auto scaled = raster::make_pixel_buffer(32, 32, raster::PixelFill::OpaqueWhite).value();
    const raster::RasterPaint black{raster::Solid{{0, 0, 0, 1}}};
    ASSERT_TRUE(raster::stroke_path(scaled, raster::RasterPath{MoveTo{1, 3}, LineTo{6, 3}}, black, style(1), {4, 0, 0, 4, 0, 0}, nullptr).ok());
    for (std::uint32_t y = 8; y < 16; ++y) EXPECT_EQ(red(scaled, 12, y), (y >= 10 && y < 14) ? 0 : 255) << y;
}

}  // namespace
