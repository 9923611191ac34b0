#include "raster/image_draw.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

namespace raster = quirewell::raster;
using quirewell::core::BlendMode;

namespace {

// A 2 x 2 opaque image: red, green / blue, white.
const std::vector<std::uint8_t> kQuad = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255};
const raster::RasterImage kImage{kQuad, 2, 2};

raster::PixelBuffer clear(std::uint32_t w, std::uint32_t h) {
    return raster::make_pixel_buffer(w, h, raster::PixelFill::Transparent).value();
}
std::array<int, 4> px(const raster::PixelBuffer& b, std::uint32_t x, std::uint32_t y) {
    const std::uint8_t* p = b.data.data() + (std::size_t(y) * b.width + x) * 4;
    return {p[0], p[1], p[2], p[3]};
}

TEST(DrawImage, IdentityCopiesWithEitherSampling) {
    for (raster::Sampling sampling : {raster::Sampling::Nearest, raster::Sampling::Smooth}) {
        auto target = clear(4, 4);
        raster::draw_image(target, kImage, {1, BlendMode::Normal, sampling}, {}, nullptr);
        EXPECT_EQ(px(target, 0, 0), (std::array<int, 4>{255, 0, 0, 255}));
        EXPECT_EQ(px(target, 1, 0), (std::array<int, 4>{0, 255, 0, 255}));
        EXPECT_EQ(px(target, 0, 1), (std::array<int, 4>{0, 0, 255, 255}));
        EXPECT_EQ(px(target, 1, 1), (std::array<int, 4>{255, 255, 255, 255}));
        EXPECT_EQ(px(target, 2, 0), (std::array<int, 4>{0, 0, 0, 0}));  // u = w: image edges are not smoothed
        EXPECT_EQ(px(target, 0, 2), (std::array<int, 4>{0, 0, 0, 0}));
    }
}

TEST(DrawImage, ScaledByTwo) {
    auto nearest = clear(4, 4);
    raster::draw_image(nearest, kImage, {}, {2, 0, 0, 2, 0, 0}, nullptr);
    for (std::uint32_t y = 0; y < 4; ++y) {
        for (std::uint32_t x = 0; x < 4; ++x) {
            EXPECT_EQ(px(nearest, x, y), px(nearest, x / 2 * 2, y / 2 * 2)) << x << "," << y;
        }
    }
    // Smooth: pixel centres fall a quarter pixel off the image's; the border blends with itself (clamped).
    auto smooth = clear(4, 4);
    raster::draw_image(smooth, kImage, {1, BlendMode::Normal, raster::Sampling::Smooth}, {2, 0, 0, 2, 0, 0}, nullptr);
    EXPECT_EQ(px(smooth, 0, 0), (std::array<int, 4>{255, 0, 0, 255}));  // (0.25, 0.25) -> clamped to red
    EXPECT_EQ(px(smooth, 1, 0), (std::array<int, 4>{191, 64, 0, 255}));  // 3/4 red, 1/4 green
    EXPECT_EQ(px(smooth, 1, 1)[3], 255);
    EXPECT_EQ(px(smooth, 1, 1)[0], 159);  // 9/16 red + 1/16 white
}

TEST(DrawImage, TwoByOneIntoAHundredByFifty) {
    // The image box 100 x 50 at 72 dpi: each image pixel covers 50 x 50 target pixels.
    const std::vector<std::uint8_t> two = {255, 0, 0, 255, 0, 0, 255, 255};
    auto target = clear(120, 60);
    raster::draw_image(target, {two, 2, 1}, {}, {50, 0, 0, 50, 0, 0}, nullptr);
    EXPECT_EQ(px(target, 0, 0)[0], 255);
    EXPECT_EQ(px(target, 49, 49)[0], 255);
    EXPECT_EQ(px(target, 50, 0)[2], 255);
    EXPECT_EQ(px(target, 99, 49)[2], 255);
    EXPECT_EQ(px(target, 100, 0)[3], 0);
    EXPECT_EQ(px(target, 0, 50)[3], 0);
}

TEST(DrawImage, OpacityClipAndDegenerateMatrix) {
    const std::vector<std::uint8_t> white = {255, 255, 255, 255};
    const raster::RasterImage one{white, 1, 1};
    struct Case {
        std::string name;
        float opacity;
        std::uint8_t clip_byte;
        raster::RasterMatrix matrix;
        int alpha;
    };
    const Case cases[] = {
        {"opacity 2 acts as 1", 2, 255, {}, 255},
        {"opacity 0 draws nothing", 0, 255, {}, 0},
        {"clip byte 51 is coverage 0.2", 1, 51, {}, 51},
        {"clip 51 at opacity 0.5", 0.5f, 51, {}, 26},
        {"singular matrix", 1, 255, {0, 0, 0, 0, 0, 0}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto target = clear(2, 2);
        const auto clip = raster::make_clip_mask(2, 2, c.clip_byte).value();
        raster::draw_image(target, one, {c.opacity, BlendMode::Normal, raster::Sampling::Nearest}, c.matrix, &clip);
        EXPECT_EQ(px(target, 0, 0)[3], c.alpha);
    }
}

TEST(DrawImage, PlusDarkerGoesThroughALayer) {
    const std::vector<std::uint8_t> white = {255, 255, 255, 255};
    auto target = raster::make_pixel_buffer(1, 1, raster::PixelFill::Transparent).value();
    target.data = {0, 0, 0, 255};
    ASSERT_TRUE(raster::draw_image_layered(target, {white, 1, 1}, {}, {}, nullptr, BlendMode::PlusDarker).ok());
    EXPECT_EQ(target.data, (std::vector<std::uint8_t>{0, 0, 0, 255}));
    ASSERT_TRUE(raster::draw_image_layered(target, {white, 1, 1}, {}, {}, nullptr, BlendMode::Normal).ok());
    EXPECT_EQ(target.data, (std::vector<std::uint8_t>{255, 255, 255, 255}));
}

}  // namespace
