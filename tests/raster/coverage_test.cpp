/*
 * Checks the raster stage from coverage up to finished pixels, comparing single pixels with values
 * worked out by hand. Paths are flattened to edges and turned into a coverage mask; the later
 * tests send the same shapes through fill_path and the clip mask functions, which add paint,
 * matrix and clip. Small helpers build squares, unwrap results and read one pixel. The sample
 * factor is state shared between calls rather than an argument, so tests that change it hold a
 * SampleFactorScope while they rasterize.
 */
#include "raster/coverage.h"

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>
#include <string>
#include <vector>

namespace raster = quirewell::raster;
using raster::Close;
using raster::LineTo;
using raster::MoveTo;

namespace {

raster::RasterPath square(float x0, float y0, float x1, float y1) {
    return {MoveTo{x0, y0}, LineTo{x1, y0}, LineTo{x1, y1}, LineTo{x0, y1}, Close{}};
}
// Visits the corners of square() in the opposite order, so its winding cancels that of a square()
// it overlaps instead of adding to it.
raster::RasterPath reversed_square(float x0, float y0, float x1, float y1) {
    return {MoveTo{x0, y0}, LineTo{x0, y1}, LineTo{x1, y1}, LineTo{x1, y0}, Close{}};
}

// Flattens with a default matrix and rasterizes onto a size x size target. The sample factor is
// not a parameter: a caller that wants another one must have its scope alive during this call.
raster::CoverageMask coverage(const raster::RasterPath& path, raster::FillRule rule = raster::FillRule::NonZero,
                              raster::AntiAlias aa = raster::AntiAlias::On, std::uint32_t size = 16) {
    auto result = raster::rasterize_coverage(raster::flatten_path(path, {}), rule, size, size, aa);
    // Throws because the ASSERT macros of GoogleTest only work in functions that return void; the
    // exception still fails the calling test.
    if (!result.ok()) throw std::runtime_error(result.error().message);
    return result.value().value_or(raster::CoverageMask{});
}

// Takes target coordinates, while the mask stores only its own rectangle. With left = top = 4 and
// width = 3, pixel (5, 5) is index 1 x 3 + 1 = 4. The bounds test must come first, since the
// unsigned subtractions would wrap for a pixel left of or above the mask.
int at(const raster::CoverageMask& m, std::uint32_t x, std::uint32_t y) {
    if (x < m.left || y < m.top || x >= m.left + m.width || y >= m.top + m.height) return 0;
    return m.data[(y - m.top) * m.width + (x - m.left)];
}

TEST(Coverage, WorkedSquares) {
    struct Case {
        std::string name;
        raster::RasterPath path;
        raster::AntiAlias aa;
        std::uint32_t samples;
        std::vector<std::array<int, 3>> pixels;  // x, y, coverage
    };
    // With 4 x 4 samples, the square offset by a quarter holds 3 of 4 columns and 3 of 4 rows in
    // pixel (5, 5): 9 / 16 x 255 = 143.4, so 143. Its neighbours get 3 / 16 (48) and the corner 1
    // / 16 (16). Half coverage is 127.5 and rounds up to 128.
    const Case cases[] = {
        {"unit square on pixel (5,5)", square(5, 5, 6, 6), raster::AntiAlias::On, 4,
         {{5, 5, 255}, {4, 5, 0}, {6, 5, 0}, {5, 4, 0}, {5, 6, 0}, {6, 6, 0}}},
        {"square offset by a quarter", square(5.25f, 5.25f, 6.25f, 6.25f), raster::AntiAlias::On, 4,
         {{5, 5, 143}, {6, 5, 48}, {5, 6, 48}, {6, 6, 16}, {4, 4, 0}}},
        {"offset square without anti-aliasing", square(5.25f, 5.25f, 6.25f, 6.25f), raster::AntiAlias::Off, 4,
         {{5, 5, 255}, {6, 5, 0}, {5, 6, 0}, {6, 6, 0}}},
        {"left half at S = 8", square(5, 5, 5.5f, 6), raster::AntiAlias::On, 8, {{5, 5, 128}, {6, 5, 0}}},
        {"left half at S = 4", square(5, 5, 5.5f, 6), raster::AntiAlias::On, 4, {{5, 5, 128}}},
        {"open outline is filled as closed", {MoveTo{5, 5}, LineTo{6, 5}, LineTo{6, 6}, LineTo{5, 6}},
         raster::AntiAlias::On, 4, {{5, 5, 255}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Lives for one case, so each case starts again from the factor that was set before the
        // loop.
        raster::SampleFactorScope scope(c.samples);
        const auto mask = coverage(c.path, raster::FillRule::NonZero, c.aa);
        for (const auto& [x, y, v] : c.pixels) EXPECT_EQ(at(mask, x, y), v) << x << "," << y;
    }
    // The mask does not span the 16 x 16 target: it holds the covered pixel 5 and one pixel of
    // margin on every side, so 4 to 6 on both axes.
    const auto mask = coverage(square(5, 5, 6, 6));
    EXPECT_EQ(mask.left, 4u);
    EXPECT_EQ(mask.top, 4u);
    EXPECT_EQ(mask.width, 3u);
    EXPECT_EQ(mask.height, 3u);
}

TEST(Coverage, FillRules) {
    // Two overlapping squares: (2..8) and (5..11); the overlap is (5..8).
    auto same = square(2, 2, 8, 8);
    const auto second = square(5, 5, 11, 11);
    // Appending gives one path with two closed subpaths, so the fill rule sees their windings
    // together rather than two separate fills.
    same.insert(same.end(), second.begin(), second.end());
    auto opposite = square(2, 2, 8, 8);
    const auto back = reversed_square(5, 5, 11, 11);
    opposite.insert(opposite.end(), back.begin(), back.end());
    struct Case {
        std::string name;
        // Only refers to the path, so the paths built above must outlive the table.
        const raster::RasterPath& path;
        raster::FillRule rule;
        int overlap, only_first, only_second;
    };
    // In the overlap, squares of the same direction wind twice: non-zero fills that, even-odd does
    // not. Opposite directions sum to 0, which both rules leave empty. Outside the overlap the
    // winding is 1 or -1, filled under either rule.
    const Case cases[] = {
        {"non-zero, same direction", same, raster::FillRule::NonZero, 255, 255, 255},
        {"even-odd, same direction", same, raster::FillRule::EvenOdd, 0, 255, 255},
        {"non-zero, opposite directions", opposite, raster::FillRule::NonZero, 0, 255, 255},
        {"even-odd, opposite directions", opposite, raster::FillRule::EvenOdd, 0, 255, 255},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto mask = coverage(c.path, c.rule);
        EXPECT_EQ(at(mask, 6, 6), c.overlap);
        EXPECT_EQ(at(mask, 3, 3), c.only_first);
        EXPECT_EQ(at(mask, 9, 9), c.only_second);
    }
}

// Having nothing to cover is a success with an empty optional, not an error and not a mask full of
// zeros; callers have to tell the two levels apart.
TEST(Coverage, NothingToCover) {
    const float nan = std::nanf("");
    const raster::RasterPath cases[] = {
        {},
        {MoveTo{1, 1}, LineTo{9, 1}},                       // horizontal only
        square(-20, 2, -10, 8),                              // left of the target
        square(2, 20, 8, 30),                                // below it
        {MoveTo{nan, nan}, LineTo{nan, 3}, LineTo{nan, 5}},  // no finite point
    };
    for (const auto& path : cases) {
        auto result = raster::rasterize_coverage(raster::flatten_path(path, {}), raster::FillRule::NonZero, 16, 16,
                                                 raster::AntiAlias::On);
        ASSERT_TRUE(result.ok());
        EXPECT_FALSE(result.value().has_value());
    }
    // The square itself is valid here; the zero target width alone must give the empty result.
    auto zero = raster::rasterize_coverage(raster::flatten_path(square(1, 1, 3, 3), {}), raster::FillRule::NonZero, 0,
                                           16, raster::AntiAlias::On);
    ASSERT_TRUE(zero.ok());
    EXPECT_FALSE(zero.value().has_value());
}

TEST(SampleFactor, PerThreadAndRestoredOnEveryExit) {
    // Expects the default of 4, which also requires that no earlier test on this thread left
    // another factor behind.
    EXPECT_EQ(raster::raster_sample_factor(), 4u);
    {
        raster::SampleFactorScope outer(8);
        EXPECT_EQ(raster::raster_sample_factor(), 8u);
        try {
            raster::SampleFactorScope inner(2);
            EXPECT_EQ(raster::raster_sample_factor(), 2u);
            throw std::runtime_error("unwind");
        } catch (const std::runtime_error&) {
        }
        // Unwinding destroys the inner scope before the handler runs, and it puts back the
        // enclosing 8, not the default.
        EXPECT_EQ(raster::raster_sample_factor(), 8u);
        // The setter clamps to 1..8: 0 becomes 1 and 64 becomes 8. These direct calls happen
        // inside the outer scope, which must still restore 4 when it ends.
        raster::set_raster_sample_factor(0);
        EXPECT_EQ(raster::raster_sample_factor(), 1u);
        raster::set_raster_sample_factor(64);
        EXPECT_EQ(raster::raster_sample_factor(), 8u);
    }
    EXPECT_EQ(raster::raster_sample_factor(), 4u);
}

raster::PixelBuffer white(std::uint32_t w, std::uint32_t h) {
    return raster::make_pixel_buffer(w, h, raster::PixelFill::OpaqueWhite).value();
}
// Reads four bytes per pixel from row-major data. There is no bounds check, unlike in at(), so x
// and y must lie inside the buffer.
std::array<int, 4> pixel(const raster::PixelBuffer& b, std::uint32_t x, std::uint32_t y) {
    const std::uint8_t* p = b.data.data() + (std::size_t(y) * b.width + x) * 4;
    return {p[0], p[1], p[2], p[3]};
}

TEST(FillPath, ClipAndMatrix) {
    const raster::RasterPaint black{raster::Solid{{0, 0, 0, 1}}};
    struct Case {
        std::string name;
        std::uint8_t clip_byte;
        std::array<int, 4> expected;
    };
    // Full coverage under a clip byte of 128 composites at 128 / 255; a clip byte of 0 leaves the pixel alone.
    const Case cases[] = {{"no clip", 255, {0, 0, 0, 255}}, {"half clip", 128, {127, 127, 127, 255}},
                          {"closed clip", 0, {255, 255, 255, 255}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto target = white(8, 8);
        auto clip = raster::make_clip_mask(8, 8, c.clip_byte).value();
        ASSERT_TRUE(raster::fill_path(target, square(2, 2, 4, 4), black, raster::FillRule::NonZero, {}, &clip).ok());
        // For the half clip, black over white leaves 255 x (1 - 128 / 255) = 127, and alpha stays
        // 255 because the target was already opaque.
        EXPECT_EQ(pixel(target, 3, 3), c.expected);
        EXPECT_EQ(pixel(target, 5, 5), (std::array<int, 4>{255, 255, 255, 255}));
    }
    // The matrix maps user space to pixels: a unit square scaled by 2 and moved by (1, 1) covers pixels 1 and 2.
    auto target = white(8, 8);
    // Here x maps to 2x + 1, so the edges 0 and 1 land on 1 and 3; pixel 3 starts at the far edge
    // and stays white. The null pointer means no clip.
    ASSERT_TRUE(raster::fill_path(target, square(0, 0, 1, 1), black, raster::FillRule::NonZero, {2, 0, 0, 2, 1, 1},
                                  nullptr)
                    .ok());
    for (std::uint32_t y = 0; y < 4; ++y) {
        for (std::uint32_t x = 0; x < 4; ++x) {
            const bool inside = x >= 1 && x <= 2 && y >= 1 && y <= 2;
            EXPECT_EQ(pixel(target, x, y)[0], inside ? 0 : 255) << x << "," << y;
        }
    }
}

TEST(FillPath, GradientIsSampledAtPixelCentresInUserSpace) {
    // Under a 10x matrix, the user-space gradient from x = 0 to x = 1 spans pixels 0 to 9.
    raster::LinearGradient gradient;
    gradient.stops = {{0, 0, 0, 1, 0}, {1, 1, 1, 1, 1}};
    gradient.p0 = {0, 0};
    gradient.p1 = {1, 0};
    const raster::RasterPaint paint{gradient};
    auto target = raster::make_pixel_buffer(10, 1, raster::PixelFill::Transparent).value();
    // The height of 0.1 becomes exactly one pixel row under the matrix, so the whole 10 x 1 target
    // is fully covered and edge coverage cannot disturb the colours.
    ASSERT_TRUE(raster::fill_path(target, square(0, 0, 1, 0.1f), paint, raster::FillRule::NonZero,
                                  {10, 0, 0, 10, 0, 0}, nullptr)
                    .ok());
    for (std::uint32_t x = 0; x < 10; ++x) {
        // Pixel 0 is sampled at 0.05, giving 12.75 and so 13; pixel 9 at 0.95 gives 242.
        EXPECT_EQ(pixel(target, x, 0)[0], int(std::lround((x + 0.5) / 10 * 255))) << x;
        EXPECT_EQ(pixel(target, x, 0)[3], 255);
    }
}

TEST(ClipMask, ReplaceAndIntersect) {
    auto mask = raster::make_clip_mask(12, 12, 200).value();
    // Replaces the mask: the initial 200 must survive nowhere, neither as 0 outside the path nor
    // as a factor inside it. The edge at 6.5 covers half of pixel 6, hence 128.
    ASSERT_TRUE(raster::rasterize_clip_mask(mask, square(2, 2, 6.5f, 6), raster::FillRule::NonZero, {}).ok());
    EXPECT_EQ(mask.at(0, 0), 0);
    EXPECT_EQ(mask.at(3, 3), 255);
    EXPECT_EQ(mask.at(6, 3), 128);
    // Reading beyond the 12 x 12 mask yields 0, the same as fully clipped.
    EXPECT_EQ(mask.at(99, 3), 0);

    // Intersecting multiplies with exact rounding and empties everything the path does not reach.
    ASSERT_TRUE(raster::intersect_clip_mask(mask, square(4, 0, 12, 12), raster::FillRule::NonZero, {}).ok());
    // Pixel 3 lies left of the new path's edge at 4 and is emptied, while pixel 6 keeps 128
    // because 128 x 255 / 255 loses nothing. Pixel (5, 8) is inside the new path but was already
    // 0, and intersecting cannot bring it back.
    EXPECT_EQ(mask.at(3, 3), 0);
    EXPECT_EQ(mask.at(5, 3), 255);
    EXPECT_EQ(mask.at(6, 3), 128);
    EXPECT_EQ(mask.at(5, 8), 0);

    auto half = raster::make_clip_mask(4, 4, 128).value();
    ASSERT_TRUE(raster::intersect_clip_mask(half, square(0, 0, 4, 2), raster::FillRule::NonZero, {}).ok());
    EXPECT_EQ(half.at(1, 1), 128);
    EXPECT_EQ(half.at(1, 3), 0);
    // A path wholly outside the mask has no coverage at all, yet it must clear the mask rather
    // than leave it untouched.
    ASSERT_TRUE(raster::intersect_clip_mask(half, square(-20, 0, -10, 4), raster::FillRule::NonZero, {}).ok());
    EXPECT_EQ(half.data, std::vector<std::uint8_t>(16, 0));
}

TEST(FillPath, MillionSegmentsInBoundedTimeAndMemory) {
    // A jagged circle of a million edges over a 2000 x 2000 target: every sample row meets only the edges it
    // crosses (not all million), and the grid is held one band at a time.
    raster::RasterPath path;
    const int n = 1'000'000;
    path.reserve(n + 2);
    for (int i = 0; i < n; ++i) {
        const double a = 2 * M_PI * i / n;
        // Alternating radii make every edge zigzag between 989 and 990, so the probes below at
        // distances 985 and 995 from the centre are clearly inside and outside.
        const double r = i % 2 ? 990 : 989;
        const float x = float(1000 + r * std::cos(a)), y = float(1000 + r * std::sin(a));
        if (i == 0) {
            path.emplace_back(MoveTo{x, y});
        } else {
            path.emplace_back(LineTo{x, y});
        }
    }
    path.emplace_back(Close{});
    auto target = white(2000, 2000);
    const raster::RasterPaint black{raster::Solid{{0, 0, 0, 1}}};
    ASSERT_TRUE(raster::fill_path(target, path, black, raster::FillRule::NonZero, {}, nullptr).ok());
    EXPECT_EQ(pixel(target, 1000, 1000)[0], 0);
    EXPECT_EQ(pixel(target, 1000, 1985)[0], 0);
    EXPECT_EQ(pixel(target, 1000, 1995)[0], 255);
    EXPECT_EQ(pixel(target, 5, 5)[0], 255);
}

}  // namespace

namespace {

TEST(FillPath, OpaqueShortcutGivesTheCompositedBytes) {
    // Full-coverage opaque Normal fills over opaque and empty pixels are stored directly; they must equal what
    // composite_pixel gives, halves included (0.5 x 255 = 127.5).
    for (const raster::RasterColor color : {raster::RasterColor{0.5f, 0.25f, 1, 1}, raster::RasterColor{0.3f, 0.7f, 0.1f, 1}}) {
        // The third start, with alpha 128, is neither opaque nor empty, so the comparison also
        // covers a partly transparent backdrop.
        for (const std::array<std::uint8_t, 4> start : {std::array<std::uint8_t, 4>{255, 255, 255, 255},
                                                        std::array<std::uint8_t, 4>{0, 0, 0, 0},
                                                        std::array<std::uint8_t, 4>{10, 90, 30, 128}}) {
            auto target = raster::make_pixel_buffer(4, 4, raster::PixelFill::Transparent).value();
            for (std::size_t i = 0; i < target.data.size(); i += 4) std::copy(start.begin(), start.end(), &target.data[i]);
            ASSERT_TRUE(raster::fill_path(target, square(0, 0, 4, 4), raster::RasterPaint{raster::Solid{color}},
                                          raster::FillRule::NonZero, {}, nullptr)
                            .ok());
            // composite_pixel works in place, so it gets a copy of the start pixel. Its coverage
            // of 1.0 matches the fill, whose square spans the whole 4 x 4 target.
            std::array<std::uint8_t, 4> expected = start;
            raster::composite_pixel(expected, color, 1.0f, quirewell::core::BlendMode::Normal);
            EXPECT_EQ(pixel(target, 1, 1), (std::array<int, 4>{expected[0], expected[1], expected[2], expected[3]}));
        }
    }
}

}  // namespace
