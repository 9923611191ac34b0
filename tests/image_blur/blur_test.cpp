/*
 * Checks the image blurs, the resampling weights and the grey preview against numbers worked out
 * by hand. The box blur tests build up from the box size for a sigma, through the three widths and
 * their divisor, to one blurred line and then a whole RGBA image, so the first failing test shows
 * which stage broke. The two image-level blurs differ at the border: the box blur lets opaque
 * edges fade, while the Gaussian repeats the border pixel. Images are small and made in memory,
 * and no state passes between tests.
 */
#include "image/blur.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "image/preview.h"

namespace quirewell::image {
namespace {

// All four channels get 255, so the pixel is the same in straight and premultiplied form and every
// channel must blur alike.
PixelBuffer single_pixel(std::uint32_t size, std::uint32_t x, std::uint32_t y) {
    PixelBuffer image{std::vector<std::uint8_t>(std::size_t(size) * size * 4, 0), size, size};
    for (int c = 0; c < 4; ++c) image.data[(std::size_t(y) * size + x) * 4 + std::size_t(c)] = 255;
    return image;
}

TEST(TripleBox, SizesFromSigma) {
    struct Case {
        float sigma;
        std::uint64_t d;
        std::uint64_t last_width;
        std::uint64_t radius;
        std::uint64_t divisor;
    };
    // Two boxes have width d and the last is d, or d + 1 when d is even, which keeps the combined
    // span odd and centred. For d = 4 the widths 4, 4, 5 span 4 + 4 + 5 - 2 = 11 = 2 x 5 + 1, so
    // the radius is 5, and the divisor is 4 x 4 x 5 = 80.
    const Case cases[] = {{1.6f, 3, 3, 3, 27}, {2.0f, 4, 5, 5, 80}, {3.0f, 6, 7, 8, 252}, {0.8f, 2, 3, 2, 12}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sigma);
        EXPECT_EQ(box_size_for_sigma(c.sigma), c.d);
        const TripleBox box = triple_box(c.d);
        EXPECT_EQ(box.widths[0], c.d);
        EXPECT_EQ(box.widths[2], c.last_width);
        EXPECT_EQ(box.radius, c.radius);
        EXPECT_EQ(box.divisor, c.divisor);
        // The reciprocal is 2^32 / divisor rounded to nearest, a fixed-point factor that stands in
        // for a division. For 27 it is 159072863.
        EXPECT_EQ(box.reciprocal, std::uint64_t(std::llround(4294967296.0 / double(c.divisor))));
    }
    // Sizes 1 and 0 are valid results for small sigmas; a box of one sample leaves its input as it
    // is.
    EXPECT_EQ(box_size_for_sigma(0.5f), 1u);
    EXPECT_EQ(box_size_for_sigma(0.2f), 0u);
}

TEST(TripleBox, LineKernelIsTheCascadeOfThreeBoxes) {
    // An impulse of 80 through boxes 4, 4, 5 gives the kernel itself (sum 80, one unit per 80ths), centred.
    const TripleBox box = triple_box(4);
    const std::vector<std::uint8_t> line{0, 0, 80, 0, 0};
    // The output grows by the radius on both sides, here 5 + 2 x 5 = 15 samples, so no part of the
    // spread impulse is cut off.
    std::vector<std::uint8_t> out(line.size() + 2 * box.radius);
    std::vector<std::uint64_t> scratch;
    triple_box_blur_line(line, box, out, scratch);
    // Combined kernel of 4 * 4 * 5: 1 3 6 10 13 14 13 10 6 3 1.
    const std::vector<int> kernel{1, 3, 6, 10, 13, 14, 13, 10, 6, 3, 1};
    for (std::size_t i = 0; i < out.size(); ++i) {
        SCOPED_TRACE(i);
        const std::size_t centre = box.radius + 2;  // output position of input 2
        // Signed arithmetic is needed because positions left of the centre give negative offsets,
        // from -7 at i = 0.
        const long offset = long(i) - long(centre);
        const int expected = std::abs(offset) <= 5 ? kernel[std::size_t(offset + 5)] : 0;
        EXPECT_EQ(out[i], expected);
    }
}

TEST(BoxBlur, SinglePixelSpreadsIntoASymmetricPatch) {
    const PixelBuffer input = single_pixel(31, 15, 15);
    const PixelBuffer out = box_blur_rgba(input, 1.6f);  // d = 3, radius 3
    for (std::uint32_t y = 0; y < 31; ++y) {
        for (std::uint32_t x = 0; x < 31; ++x) {
            // Alpha is the channel compared with the others; the checks below tie it to its
            // transposed and mirrored positions and to red.
            const std::uint8_t v = out.data[(std::size_t(y) * 31 + x) * 4 + 3];
            const bool inside = std::abs(int(x) - 15) <= 3 && std::abs(int(y) - 15) <= 3;
            // Inside the (2R + 1)-square patch only; its corners may round down to 0, its centre cross cannot.
            if (!inside) {
                EXPECT_EQ(v, 0) << x << "," << y;
            }
            if (x == 15 || y == 15) {
                EXPECT_EQ(v != 0, inside) << x << "," << y;
            }
            EXPECT_EQ(v, out.data[(std::size_t(x) * 31 + y) * 4 + 3]);        // transposed
            EXPECT_EQ(v, out.data[(std::size_t(y) * 31 + (30 - x)) * 4 + 3]);  // mirrored
            EXPECT_EQ(v, out.data[(std::size_t(y) * 31 + x) * 4]);             // channels alike
        }
    }
    // The centre: 255 x (7/27) per pass, rounded each time.
    EXPECT_EQ(out.data[(15 * 31 + 15) * 4], 17);
}

TEST(BoxBlur, EdgesFadeToTransparent) {
    PixelBuffer opaque{std::vector<std::uint8_t>(8 * 8 * 4, 255), 8, 8};
    const PixelBuffer out = box_blur_rgba(opaque, 2.0f);
    // Pixels outside count as transparent. With widths 4, 4, 5 a corner keeps 47/80 of the weight
    // per axis, so its alpha ends near a third of 255. The opposite corner must match, which would
    // fail if the even boxes shifted the image.
    EXPECT_LT(out.data[3], 255);
    EXPECT_GT(out.data[3], 0);
    EXPECT_EQ(out.data[3], out.data[(8 * 8 - 1) * 4 + 3]);
}

TEST(Blurs, InputsThatNeedNoWorkComeBackUnchanged) {
    PixelBuffer image = single_pixel(5, 2, 2);
    const float bad[] = {0.0f, -1.0f, std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()};
    for (float sigma : bad) {
        SCOPED_TRACE(sigma);
        EXPECT_EQ(box_blur_rgba(image, sigma).data, image.data);
        EXPECT_EQ(box_blur_rgba_premultiplied(image, sigma).data, image.data);
        EXPECT_EQ(gaussian_blur_rgba(image, sigma).data, image.data);
    }
    // The box size for 0.5 is 1, so both box blurs return the input, while the Gaussian still
    // changes it.
    EXPECT_EQ(box_blur_rgba(image, 0.5f).data, image.data);
    EXPECT_EQ(box_blur_rgba_premultiplied(image, 0.5f).data, image.data);
    EXPECT_NE(gaussian_blur_rgba(image, 0.5f).data, image.data);  // r = 1 still blurs
    PixelBuffer clear{std::vector<std::uint8_t>(5 * 5 * 4, 0), 5, 5};
    clear.data[0] = 200;  // colour without alpha
    // With alpha 0 everywhere there is no most opaque pixel to take a colour from, so even the
    // stray 200 must survive.
    EXPECT_EQ(box_blur_rgba_premultiplied(clear, 3.0f).data, clear.data);
    PixelBuffer empty{{}, 0, 7};
    EXPECT_EQ(gaussian_blur_rgba(empty, 2.0f).height, 7u);
    // A box so large that its canvas would exceed the pixel cap.
    EXPECT_EQ(box_blur_rgba(image, 1e6f).data, image.data);
    EXPECT_EQ(box_blur_rgba_premultiplied(image, 1e6f).data, image.data);
}

TEST(BoxBlurPremultiplied, UsesTheColourOfTheFirstMostOpaquePixel) {
    PixelBuffer image{std::vector<std::uint8_t>(9 * 9 * 4, 0), 9, 9};
    auto set = [&](int x, int y, std::array<std::uint8_t, 4> px) {
        for (int c = 0; c < 4; ++c) image.data[std::size_t((y * 9 + x) * 4 + c)] = px[std::size_t(c)];
    };
    set(4, 4, {64, 0, 32, 128});   // straight (128, 0, 64) at alpha 128
    set(5, 4, {0, 128, 0, 128});   // same alpha, later: ignored
    set(1, 1, {10, 10, 10, 100});  // less opaque: ignored
    // The pixel at (1, 1) comes first in row order but loses on alpha; (4, 4) and (5, 4) tie at
    // 128 and the earlier one wins. Its straight red is 64 x 255 / 128 = 127.5, rounded to 128.
    const PixelBuffer out = box_blur_rgba_premultiplied(image, 2.0f);
    for (std::size_t p = 0; p < 81; ++p) {
        const int a = out.data[p * 4 + 3];
        // The single colour is premultiplied again by each blurred alpha, with + 127 rounding to
        // nearest. At alpha 128 red is (16384 + 127) / 255 = 64.
        EXPECT_EQ(out.data[p * 4], (128 * a + 127) / 255) << p;
        EXPECT_EQ(out.data[p * 4 + 1], 0) << p;
        EXPECT_EQ(out.data[p * 4 + 2], (64 * a + 127) / 255) << p;
    }
    // An all-zero result would pass the loop above, since alpha 0 expects colour 0, so the centre
    // must have some alpha.
    EXPECT_GT(out.data[(4 * 9 + 4) * 4 + 3], 0);
}

TEST(GaussianBlur, EdgesRepeatTheBorder) {
    PixelBuffer flat{std::vector<std::uint8_t>(6 * 4 * 4, 90), 6, 4};
    // A constant image stays exact because weights that fall outside read the border value; a
    // transparent outside would darken the edges.
    EXPECT_EQ(gaussian_blur_rgba(flat, 3.0f).data, flat.data);
    const PixelBuffer spread = gaussian_blur_rgba(single_pixel(9, 4, 4), 1.0f);
    // Centre weight of the normalised 5-tap kernel exp(-i^2 / 2), squared, times 255.
    double sum = 0;
    for (int i = -2; i <= 2; ++i) sum += std::exp(-double(i * i) / 2.0);
    // The kernel sum is about 2.484, so the centre is 255 / 6.169 = 41.3, which rounds to 41.
    EXPECT_EQ(spread.data[(4 * 9 + 4) * 4], std::lround(255.0 / (sum * sum)));
}

TEST(LinearResampleWeights, HalvingWeightsFourColumns) {
    const auto weights = linear_resample_weights(480, 240);
    ASSERT_EQ(weights.size(), 240u);
    ASSERT_EQ(weights[0].size(), 3u);
    EXPECT_EQ(weights[0][0].first, 0u);
    // The inner pattern 0.125, 0.375, 0.375, 0.125 would start at column -1 here. That share goes
    // to column 0, giving 0.125 + 0.375 = 0.5, and the weights still sum to 1.
    EXPECT_DOUBLE_EQ(weights[0][0].second, 0.5);
    EXPECT_DOUBLE_EQ(weights[0][1].second, 0.375);
    EXPECT_DOUBLE_EQ(weights[0][2].second, 0.125);
    ASSERT_EQ(weights[10].size(), 4u);
    const double expected[] = {0.125, 0.375, 0.375, 0.125};
    for (std::size_t k = 0; k < 4; ++k) {
        // At a scale of 2, output k starts at source column 2k - 1, so output 10 reads columns 19
        // to 22.
        EXPECT_EQ(weights[10][k].first, 19 + k);
        EXPECT_DOUBLE_EQ(weights[10][k].second, expected[k]);
    }
    const auto identity = linear_resample_weights(240, 240);
    EXPECT_EQ(identity[7].size(), 1u);
    EXPECT_EQ(identity[7][0].first, 7u);
}

TEST(GrayPreview, SizesAndCopies) {
    const GrayImage empty{0, 5, {}};
    // An empty source still reports the target size, but holds no samples, so callers can't index
    // by width and height alone.
    const GrayImage none = gray_preview_320x240(empty);
    EXPECT_EQ(none.width, 240u);
    EXPECT_EQ(none.height, 320u);
    EXPECT_TRUE(none.samples.empty());
    GrayImage exact{240, 320, std::vector<std::uint8_t>(240 * 320, 7)};
    exact.samples[5] = 200;
    EXPECT_EQ(gray_preview_320x240(exact).samples, exact.samples);
    const GrayImage flat{31, 1000, std::vector<std::uint8_t>(31 * 1000, 77)};
    // The two axes scale by very different factors, up across and down along the height;
    // normalised weights must keep a constant at 77 on both.
    const GrayImage out = gray_preview_320x240(flat);
    ASSERT_EQ(out.samples.size(), 76800u);
    // ASSERT stops at the first wrong sample instead of reporting up to 76800 failures.
    for (std::uint8_t v : out.samples) ASSERT_EQ(v, 77);
}

}  // namespace
}  // namespace quirewell::image
