/*
 * Draws tiny RGBA images into small buffers and compares the resulting bytes. The first tests use
 * cases simple enough to work out by hand: identity, scaling, opacity, clipping and a layered
 * blend. The last one draws random scenes twice, once with draw_image and once with a plain
 * per-pixel sampler written here, and requires identical buffers. Images and targets hold
 * premultiplied colour, so no colour byte may exceed its alpha.
 */
#include "raster/image_draw.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <random>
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
// Rows are stored one after another at four bytes a pixel: in a buffer 4 wide, pixel (1, 1) starts
// at byte (1 * 4 + 1) * 4 = 20. Nothing checks the range, so x and y must lie inside the buffer.
std::array<int, 4> px(const raster::PixelBuffer& b, std::uint32_t x, std::uint32_t y) {
    const std::uint8_t* p = b.data.data() + (std::size_t(y) * b.width + x) * 4;
    return {p[0], p[1], p[2], p[3]};
}

TEST(DrawImage, IdentityCopiesWithEitherSampling) {
    // Under the identity a target centre such as (1.5, 0.5) falls exactly on an image pixel's
    // centre. Smooth sampling then gives that pixel the full weight and must match Nearest.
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
            // x / 2 * 2 rounds down to an even column, so 3 becomes 2. Each pixel is compared with
            // the top left one of its 2 x 2 block.
            EXPECT_EQ(px(nearest, x, y), px(nearest, x / 2 * 2, y / 2 * 2)) << x << "," << y;
        }
    }
    // Smooth: pixel centres fall a quarter pixel off the image's; the border blends with itself (clamped).
    auto smooth = clear(4, 4);
    raster::draw_image(smooth, kImage, {1, BlendMode::Normal, raster::Sampling::Smooth}, {2, 0, 0, 2, 0, 0}, nullptr);
    EXPECT_EQ(px(smooth, 0, 0), (std::array<int, 4>{255, 0, 0, 255}));  // (0.25, 0.25) -> clamped to red
    // The centre 1.5 maps back to 0.75, which is 0.25 of the way from the red centre at 0.5 to the
    // green one at 1.5: 0.75 * 255 = 191.25 and 0.25 * 255 = 63.75. Vertically both rows clamp to
    // the first, so no blue enters.
    EXPECT_EQ(px(smooth, 1, 0), (std::array<int, 4>{191, 64, 0, 255}));  // 3/4 red, 1/4 green
    EXPECT_EQ(px(smooth, 1, 1)[3], 255);
    // Red comes from two of the four neighbours: 10/16 * 255 = 159.375.
    EXPECT_EQ(px(smooth, 1, 1)[0], 159);  // 9/16 red + 1/16 white
}

TEST(DrawImage, TwoByOneIntoAHundredByFifty) {
    // The image box 100 x 50 at 72 dpi: each image pixel covers 50 x 50 target pixels.
    const std::vector<std::uint8_t> two = {255, 0, 0, 255, 0, 0, 255, 255};
    // Larger than the image box, so that pixels just outside it can be checked as well.
    auto target = clear(120, 60);
    raster::draw_image(target, {two, 2, 1}, {}, {50, 0, 0, 50, 0, 0}, nullptr);
    // The checks sit on either side of each edge. Column 49 maps to 49.5 / 50 = 0.99, still the
    // first image pixel; column 50 maps to 1.01, the second; column 100 maps to 2.01, past the
    // width of 2. Row 50 maps to 1.01, past the height of 1.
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
    // The expected alpha is the clip byte times the opacity limited to 0..1, so 51 * 0.5 = 25.5 is
    // stored as 26. The all-zero matrix has no inverse, so no target pixel can be mapped back to
    // the image.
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
    // The blend mode goes in as the last argument while the draw options keep their defaults.
    // White adds no darkness, so black stays black; the same call with Normal then turns it white,
    // which shows that the mode made the difference.
    ASSERT_TRUE(raster::draw_image_layered(target, {white, 1, 1}, {}, {}, nullptr, BlendMode::PlusDarker).ok());
    EXPECT_EQ(target.data, (std::vector<std::uint8_t>{0, 0, 0, 255}));
    ASSERT_TRUE(raster::draw_image_layered(target, {white, 1, 1}, {}, {}, nullptr, BlendMode::Normal).ok());
    EXPECT_EQ(target.data, (std::vector<std::uint8_t>{255, 255, 255, 255}));
}

}  // namespace

namespace {

// draw_image written out literally: every target pixel's centre mapped back, sampled and composited.
void literal_draw(raster::PixelBuffer& target, const raster::RasterImage& image, const raster::ImageDrawOptions& o,
                  const raster::RasterMatrix& m, const raster::ClipMask* clip) {
    const auto inv = raster::invert_raster_matrix(m);
    if (!inv) return;
    // Reads one channel as 0..1 and clamps the indices to the image, so smooth sampling may ask
    // for column -1 or column width and gets the border pixel. The indices are signed for that
    // reason.
    const auto at = [&](long i, long j, int c) {
        i = std::clamp<long>(i, 0, long(image.width) - 1);
        j = std::clamp<long>(j, 0, long(image.height) - 1);
        return float(image.pixels[(std::size_t(j) * image.width + std::size_t(i)) * 4 + std::size_t(c)]) / 255.0f;
    };
    for (std::uint32_t y = 0; y < target.height; ++y) {
        for (std::uint32_t x = 0; x < target.width; ++x) {
            const auto uv = inv->apply(float(x) + 0.5f, float(y) + 0.5f);
            // Written as a negated range test so that NaN coordinates are skipped too. The upper
            // bounds are exclusive: uv.x equal to the width is already outside.
            if (!(uv.x >= 0 && uv.x < float(image.width) && uv.y >= 0 && uv.y < float(image.height))) continue;
            float s[4];
            for (int c = 0; c < 4; ++c) {
                if (o.sampling == raster::Sampling::Nearest) {
                    s[c] = at(long(std::floor(uv.x)), long(std::floor(uv.y)), c);
                } else {
                    // Pixel centres lie at half units, so subtracting 0.5 puts them on whole
                    // numbers.
                    const float xs = uv.x - 0.5f, ys = uv.y - 0.5f;
                    // floor matters left of the first centre: uv.x = 0.25 gives xs = -0.25, i = -1
                    // and fx = 0.75. Plain truncation would give i = 0 and a negative weight.
                    const long i = long(std::floor(xs)), j = long(std::floor(ys));
                    const float fx = xs - float(i), fy = ys - float(j);
                    s[c] = at(i, j, c) * ((1 - fx) * (1 - fy)) + at(i + 1, j, c) * (fx * (1 - fy)) +
                           at(i, j + 1, c) * ((1 - fx) * fy) + at(i + 1, j + 1, c) * (fx * fy);
                }
            }
            const float clip_value = clip ? float(clip->at(x, y)) / 255.0f : 1.0f;
            // Pixels with no clip coverage or a fully transparent sample keep their bytes,
            // whatever the blend mode.
            if (!(clip_value > 0 && s[3] > 0)) continue;
            raster::composite_pixel(std::span<std::uint8_t, 4>(target.data.data() + (std::size_t(y) * target.width + x) * 4, 4),
                                    {s[0], s[1], s[2], s[3]}, clip_value * std::clamp(o.opacity, 0.0f, 1.0f), o.blend);
        }
    }
}

TEST(DrawImage, AgreesWithTheLiteralSamplerOnRandomScenes) {
    // The fixed seed repeats the same scenes on each run with a given standard library. Adding or
    // removing a call to rng changes every scene after it.
    std::mt19937 rng(4814);
    for (int trial = 0; trial < 300; ++trial) {
        const std::uint32_t iw = 1 + rng() % 9, ih = 1 + rng() % 9;
        std::vector<std::uint8_t> px(std::size_t(iw) * ih * 4);
        for (std::size_t i = 0; i < px.size(); i += 4) {
            const std::uint8_t a = std::uint8_t(rng() % 3 == 0 ? 255 : rng() % 256);
            // Taking the remainder by a + 1 keeps each colour within 0..a, as premultiplied pixels
            // require.
            for (int c = 0; c < 3; ++c) px[i + std::size_t(c)] = std::uint8_t(a ? rng() % (a + 1u) : 0);
            px[i + 3] = a;
        }
        auto target = raster::make_pixel_buffer(23, 19, raster::PixelFill::Transparent).value();
        for (std::size_t i = 0; i < target.data.size(); i += 4) {
            const std::uint8_t a = std::uint8_t(std::array<int, 4>{0, 255, 128, int(rng() % 256)}[rng() % 4]);
            for (int c = 0; c < 3; ++c) target.data[i + std::size_t(c)] = std::uint8_t(a ? rng() % (a + 1u) : 0);
            target.data[i + 3] = a;
        }
        // Copied before either draw, so both start from the same background.
        auto expected = target;
        const float angle = std::uniform_real_distribution<float>(-3.2f, 3.2f)(rng);
        const float scale = std::uniform_real_distribution<float>(0.4f, 4)(rng);
        // About a third of the scenes are upright with whole-pixel offsets, the rest rotated with
        // fractional ones. The scale is at least about 0.4, so the matrix can be inverted.
        const raster::RasterMatrix m =
            rng() % 3 == 0 ? raster::RasterMatrix{scale, 0, 0, scale, float(rng() % 8), float(rng() % 8)}
                           : raster::RasterMatrix{scale * std::cos(angle), -scale * std::sin(angle), scale * std::sin(angle),
                                                  scale * std::cos(angle), std::uniform_real_distribution<float>(-3, 20)(rng),
                                                  std::uniform_real_distribution<float>(-3, 16)(rng)};
        // Opacity 2 exercises the upper clamp, and the cast picks blend modes 0 to 16.
        const raster::ImageDrawOptions options{std::array<float, 3>{1, 0.6f, 2}[rng() % 3], BlendMode(rng() % 17),
                                               rng() % 2 ? raster::Sampling::Smooth : raster::Sampling::Nearest};
        std::optional<raster::ClipMask> clip;
        if (rng() % 2) {
            // The mask is 20 wide and the target 23, so columns 20 to 22 also test how a pixel
            // beyond the mask is treated.
            clip = raster::make_clip_mask(20, 19, 0).value();
            for (auto& b : clip->data) b = std::uint8_t(rng() % 3 == 0 ? 255 : rng() % 256);
        }
        raster::draw_image(target, {px, iw, ih}, options, m, clip ? &*clip : nullptr);
        literal_draw(expected, {px, iw, ih}, options, m, clip ? &*clip : nullptr);
        // No tolerance is allowed: a change in draw_image that shifts one rounding step shows up
        // here. The ASSERT stops at the first scene that differs.
        ASSERT_EQ(target.data, expected.data) << "trial " << trial;
    }
}

}  // namespace
