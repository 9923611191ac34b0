/*
 * Pins down the colour arithmetic of painting with small worked numbers: blending one source
 * colour into a premultiplied pixel, looking up gradient colours by offset and by position,
 * merging a plus-darker layer, and converting between bytes and the 0 to 1 range. The functions
 * are called directly, without a page or command list, so a failure points at the arithmetic
 * itself.
 */
#include "raster/paint.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>

namespace raster = quirewell::raster;
using quirewell::core::BlendMode;

namespace {

using Px = std::array<std::uint8_t, 4>;

// Takes the pixel by value because composite_pixel writes in place; the table rows stay as they
// are.
Px composite(Px pixel, raster::RasterColor source, float coverage, BlendMode mode) {
    raster::composite_pixel(std::span<std::uint8_t, 4>(pixel), source, coverage, mode);
    return pixel;
}

TEST(CompositePixel, WorkedCases) {
    struct Case {
        std::string name;
        Px pixel;
        raster::RasterColor source;  // premultiplied
        float coverage;
        BlendMode mode;
        Px expected;
    };
    // Coverage scales the premultiplied source first: red at 0.5 becomes (0.5, 0, 0, 0.5), and
    // half of the blue remains, giving 127.5, rounded to 128, in both channels. Plus-lighter adds:
    // 153 is 0.6, and 0.6 + 0.6 is cut to 1.
    const Case cases[] = {
        {"red over blue at half coverage", {0, 0, 255, 255}, {1, 0, 0, 1}, 0.5f, BlendMode::Normal, {128, 0, 128, 255}},
        {"coverage 0 leaves the pixel", {1, 2, 3, 4}, {1, 0, 0, 1}, 0, BlendMode::Normal, {1, 2, 3, 4}},
        {"alpha 0 leaves the pixel", {1, 2, 3, 4}, {0, 0, 0, 0}, 1, BlendMode::Multiply, {1, 2, 3, 4}},
        {"plus-lighter with nothing", {1, 2, 3, 4}, {0, 0, 0, 0}, 1, BlendMode::PlusLighter, {1, 2, 3, 4}},
        {"plus-lighter saturates", {153, 0, 0, 153}, {0.6f, 0, 0, 0.6f}, 1, BlendMode::PlusLighter, {255, 0, 0, 255}},
        {"multiply onto transparent is the source", {0, 0, 0, 0}, {0.25f, 0.5f, 0, 0.5f}, 1, BlendMode::Multiply,
         {64, 128, 0, 128}},
        {"multiply opaque", {255, 128, 0, 255}, {0.5f, 1, 1, 1}, 1, BlendMode::Multiply, {128, 128, 0, 255}},
        {"plus-darker acts as normal here", {0, 0, 255, 255}, {1, 0, 0, 1}, 1, BlendMode::PlusDarker, {255, 0, 0, 255}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(composite(c.pixel, c.source, c.coverage, c.mode), c.expected);
    }
}

TEST(CompositePixel, TransparentBackdropGivesTheScaledSourceInEveryMode) {
    // Walks the modes by number up to Luminosity, so a mode placed after it would not be covered.
    // The source times 0.5 is (0.1, 0.2, 0.3, 0.4), which rounds to 26, 51, 77, 102.
    for (int m = 0; m <= int(BlendMode::Luminosity); ++m) {
        SCOPED_TRACE(quirewell::core::blend_mode_name(BlendMode(m)));
        EXPECT_EQ(composite({0, 0, 0, 0}, {0.2f, 0.4f, 0.6f, 0.8f}, 0.5f, BlendMode(m)), (Px{26, 51, 77, 102}));
    }
}

TEST(BlendColors, DodgeAndBurnEnds) {
    // These inputs include the channels where the usual dodge and burn formulas divide by zero.
    // The result must be a plain 1 or 0; a NaN would fail the comparison.
    EXPECT_EQ(raster::blend_colors(BlendMode::ColorDodge, {0, 0.5f, 1}, {1, 1, 1}), (raster::Rgb{1, 1, 1}));
    EXPECT_EQ(raster::blend_colors(BlendMode::ColorBurn, {1, 0.5f, 0}, {0, 0, 0}), (raster::Rgb{0, 0, 0}));
}

TEST(Gradient, StopRules) {
    const raster::RasterGradientStop red{1, 0, 0, 1, 0};
    const raster::RasterGradientStop clear_at_1{0, 0, 1, 0, 1};
    EXPECT_EQ(raster::gradient_color_at({}, 0.5f), (raster::RasterColor{0, 0, 0, 1}));
    const raster::RasterGradientStop one[] = {{0.2f, 0.4f, 0.6f, 0.8f, 0.5f}};
    for (float t : {0.0f, 0.5f, 1.0f}) EXPECT_EQ(raster::gradient_color_at(one, t), (raster::RasterColor{0.2f, 0.4f, 0.6f, 0.8f}));
    // Two stops at one offset switch sharply.
    const raster::RasterGradientStop sharp[] = {{1, 0, 0, 1, 0}, {1, 0, 0, 1, 0.5f}, {0, 1, 0, 1, 0.5f}, {0, 1, 0, 1, 1}};
    EXPECT_EQ(raster::gradient_color_at(sharp, 0.49f), (raster::RasterColor{1, 0, 0, 1}));
    EXPECT_EQ(raster::gradient_color_at(sharp, 0.51f), (raster::RasterColor{0, 1, 0, 1}));
    // A transparent stop next to red fades red out; it never darkens towards the transparent stop's colour.
    const raster::RasterGradientStop fade[] = {red, clear_at_1};
    // Mixing happens on premultiplied values and the result is divided by its alpha. At t = 0.5
    // red is 0.5 and alpha 0.5, so r returns to 1, and the clear stop's blue adds nothing.
    for (float t : {0.1f, 0.5f, 0.9f}) {
        const auto c = raster::gradient_color_at(fade, t);
        EXPECT_FLOAT_EQ(c.r, 1);
        EXPECT_FLOAT_EQ(c.b, 0);
        EXPECT_NEAR(c.a, 1 - t, 1e-6);
    }
    EXPECT_EQ(raster::gradient_color_at(fade, 1), (raster::RasterColor{0, 0, 0, 0}));
}

TEST(Gradient, Geometry) {
    // Black to white, so the red channel read below equals t itself.
    const std::vector<raster::RasterGradientStop> ramp = {{0, 0, 0, 1, 0}, {1, 1, 1, 1, 1}};
    // Radial with the focal point on the centre: t = |p - c| / r, clamped to 1.
    raster::RadialGradient radial{ramp, {10, 10}, {10, 10}, 4, {}};
    EXPECT_NEAR(raster::paint_color_at(radial, 13, 10).r, 0.75, 1e-6);
    EXPECT_NEAR(raster::paint_color_at(radial, 10, 8).r, 0.5, 1e-6);
    EXPECT_NEAR(raster::paint_color_at(radial, 30, 30).r, 1, 1e-6);
    // Conic with start angle 0: t = 0 straight along +y, 0.25 along +x.
    raster::ConicGradient conic{ramp, {10, 10}, 0, {}};
    EXPECT_NEAR(raster::paint_color_at(conic, 10, 20).r, 0, 1e-6);
    EXPECT_NEAR(raster::paint_color_at(conic, 20, 10).r, 0.25, 1e-6);
    EXPECT_NEAR(raster::paint_color_at(conic, 10, 0).r, 0.5, 1e-6);
    // Linear, looked up through the inverse of the gradient matrix; a degenerate vector gives t = 1.
    raster::LinearGradient linear{ramp, {0, 0}, {1, 0}, {10, 0, 0, 10, 100, 0}};
    // The matrix scales by 10 and moves by 100 in x, so its inverse takes x = 103 to 0.3 along the
    // unit vector.
    EXPECT_NEAR(raster::paint_color_at(linear, 103, 50).r, 0.3, 1e-6);
    raster::LinearGradient point{ramp, {5, 5}, {5, 5}, {}};
    EXPECT_EQ(raster::paint_color_at(point, 0, 0).r, 1);
    // A singular gradient matrix leaves points as they are.
    raster::LinearGradient flat{ramp, {0, 0}, {10, 0}, {0, 0, 0, 0, 0, 0}};
    EXPECT_NEAR(raster::paint_color_at(flat, 4, 0).r, 0.4, 1e-6);
}

TEST(PlusDarker, Merge) {
    raster::PixelBuffer target{{0, 0, 0, 255, 10, 20, 30, 255, 255, 255, 255, 255}, 3, 1};
    const raster::PixelBuffer layer{{255, 255, 255, 255, 0, 0, 0, 0, 0, 0, 0, 255}, 3, 1};
    raster::composite_plus_darker(target, layer);
    // White over black stays black; a transparent layer pixel leaves its target; black darkens white to black.
    EXPECT_EQ(target.data, (std::vector<std::uint8_t>{0, 0, 0, 255, 10, 20, 30, 255, 0, 0, 0, 255}));
    raster::PixelBuffer other{{1, 1, 1, 1}, 1, 1};
    raster::composite_plus_darker(other, layer);  // sizes differ: nothing
    EXPECT_EQ(other.data, (std::vector<std::uint8_t>{1, 1, 1, 1}));
}

}  // namespace

namespace {

TEST(ByteConversions, TableAndRoundingAreExact) {
    for (int i = 0; i < 256; ++i) {
        EXPECT_EQ(raster::unit_from_byte(std::uint8_t(i)), float(i) / 255.0f) << i;
        EXPECT_EQ(raster::byte_from_unit(float(i) / 255.0f), i) << i;
    }
    struct Case {
        float v;
        int byte;
    };
    // 0.5 x 255 is 127.5 and rounds up to 128. 0.002 gives 0.51 and so 1, while 0.0019 gives 0.48
    // and so 0. Values outside the range are clamped, and NaN becomes 0.
    const Case cases[] = {{0.5f, 128},  {127.49999f / 255.0f, 127}, {-1, 0}, {2, 255}, {std::nanf(""), 0},
                          {0.002f, 1}, {0.0019f, 0}};
    for (const Case& c : cases) EXPECT_EQ(raster::byte_from_unit(c.v), c.byte) << c.v;
}

}  // namespace
