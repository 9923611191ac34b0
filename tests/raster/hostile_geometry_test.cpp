// Geometry chosen to make the rasteriser work without end: every case finishes quickly, and what it cannot draw
// within its bounds comes back as an error rather than as unbounded memory.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "raster/coverage.h"
#include "raster/image_draw.h"
#include "raster/stroke.h"

namespace raster = quirewell::raster;

namespace {

const raster::RasterPaint kBlack{raster::Solid{{0, 0, 0, 1}}};

TEST(HostileGeometry, DenseDashesAreDrawnSolid) {
    // 2e-7 on, 2e-7 off along 1000 units would be five billion dashes.
    raster::StrokeStyle style;
    // Only the dash lengths change between the two builds; width, path and matrix stay the same.
    style.width = 2;
    style.dash = std::vector<float>{2e-7f, 2e-7f};
    raster::PolygonList polygons;
    raster::build_stroke_polygons(raster::RasterPath{raster::MoveTo{0, 10}, raster::LineTo{1000, 10}}, style, {}, polygons);
    // One polygon for the whole line shows that the pattern was dropped rather than walked.
    EXPECT_EQ(polygons.size(), 1u);
    // A pattern walked a few thousand times stays dashed.
    style.dash = std::vector<float>{0.5f, 0.5f};
    polygons.clear();
    raster::build_stroke_polygons(raster::RasterPath{raster::MoveTo{0, 10}, raster::LineTo{1000, 10}}, style, {}, polygons);
    // One period is 0.5 + 0.5 = 1 unit, so 1000 units hold 1000 dashes, each its own polygon.
    EXPECT_EQ(polygons.size(), 1000u);
}

TEST(HostileGeometry, EndlessCurvesStopAtThePointBudget) {
    // Each curve spans ten million pixels, so each splits into 4096 pieces: 5000 of them exceed the budget.
    raster::RasterPath path{raster::MoveTo{0, 0}};
    // At 4096 pieces each, the curves ask for 5000 x 4096 = 20,480,000 points, more than the 1 <<
    // 24 = 16,777,216 allowed below. Each curve ends at the origin, where the next one starts, so
    // they all have the same extent.
    for (int i = 0; i < 5000; ++i) {
        const float s = i % 2 ? -1e7f : 1e7f;
        path.emplace_back(raster::CurveTo{s, s, -s, s, 0, 0});
    }
    const auto flat = raster::flatten_path(path, {});
    EXPECT_TRUE(flat.truncated);
    EXPECT_LE(flat.points.size(), std::size_t(1) << 24);

    auto target = raster::make_pixel_buffer(16, 16, raster::PixelFill::OpaqueWhite).value();
    const auto before = target.data;
    // Both calls run while the list is built, so the unchanged-target check after the loop covers
    // fill and stroke together. The ASSERT leaves the test before error() is read from a status
    // that has none.
    for (const auto& status : {raster::fill_path(target, path, kBlack, raster::FillRule::NonZero, {}, nullptr),
                               raster::stroke_path(target, path, kBlack, raster::StrokeStyle{}, {}, nullptr)}) {
        ASSERT_FALSE(status.ok());
        EXPECT_EQ(status.error().kind, raster::RasterError::Kind::Asset);
        EXPECT_EQ(status.error().message, "out of memory");
    }
    EXPECT_EQ(target.data, before);
    auto clip = raster::make_clip_mask(16, 16, 255).value();
    EXPECT_FALSE(raster::rasterize_clip_mask(clip, path, raster::FillRule::NonZero, {}).ok());
}

TEST(HostileGeometry, NonFiniteAndHugeValuesDrawWithinTheTarget) {
    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    const float big = std::numeric_limits<float>::max();
    // In turn: an infinite start point, a rectangle whose width overflows float, NaN in curve
    // control points, and a huge control point between ordinary ends.
    const raster::RasterPath paths[] = {
        {raster::MoveTo{inf, 2}, raster::LineTo{10, 8}, raster::LineTo{2, 12}, raster::Close{}},
        {raster::MoveTo{-big, -big}, raster::LineTo{big, -big}, raster::LineTo{big, big}, raster::LineTo{-big, big}},
        {raster::MoveTo{1, 1}, raster::CurveTo{nan, 3, 4, nan, 8, 8}, raster::LineTo{1, 9}},
        {raster::MoveTo{1, 1}, raster::QuadTo{big, big, 5, 9}, raster::LineTo{-big, 4}},
    };
    // The identity, a scale that takes large coordinates past float's limit of about 3.4e38, and a
    // matrix whose diagonal product underflows to zero but whose determinant is still 0 - 3 * -2 =
    // 6, so it has an inverse.
    const raster::RasterMatrix matrices[] = {{}, {1e30f, 0, 0, 1e30f, 0, 0}, {1e-30f, 3, -2, 1e-30f, 5, 5}};
    raster::StrokeStyle wide;
    wide.width = 1e30f;
    wide.cap = raster::LineCap::Round;
    wide.join = raster::LineJoin::Round;
    for (const auto& path : paths) {
        for (const auto& m : matrices) {
            auto target = raster::make_pixel_buffer(32, 32, raster::PixelFill::OpaqueWhite).value();
            EXPECT_TRUE(raster::fill_path(target, path, kBlack, raster::FillRule::NonZero, m, nullptr).ok());
            EXPECT_TRUE(raster::fill_path(target, path, kBlack, raster::FillRule::EvenOdd, m, nullptr).ok());
            EXPECT_TRUE(raster::stroke_path(target, path, kBlack, wide, m, nullptr).ok());
            EXPECT_TRUE(raster::stroke_path(target, path, kBlack, raster::StrokeStyle{}, m, nullptr).ok());
            auto clip = raster::make_clip_mask(32, 32, 255).value();
            EXPECT_TRUE(raster::intersect_clip_mask(clip, path, raster::FillRule::NonZero, m).ok());
            const std::vector<std::uint8_t> px(4, 255);
            // The mask was just cut by the same path under the same matrix, so the image is drawn
            // through whatever that left.
            raster::draw_image(target, {px, 1, 1}, {}, m, &clip);
        }
    }
}

}  // namespace
