/*
 * Covers the step from lengths to pixels and from pixels to a PNG file: points become thousandths,
 * thousandths become a pixel count, a buffer of that size is filled, and its premultiplied colours
 * are made straight for the encoder. Error texts are compared in full, so the order of the checks
 * shows in which message wins. The last test compares encoding in bands with encoding the whole
 * image at once.
 */
#include "raster/pixel_buffer.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "image/png_writer.h"
#include "parallel/parallel.h"

namespace raster = quirewell::raster;
using quirewell::core::Pt;

namespace {

TEST(PtMilliToPixels, WorkedValuesAndFailures) {
    struct Case {
        std::int64_t milli;
        std::uint32_t dpi;
        std::int64_t pixels;  // -1: fails
        std::string message;
    };
    // The count is milli x dpi / 72,000: 612,000 x 150 / 72,000 = 1275. -500 gives -0.5 and rounds
    // away from zero to -1, which the message shows. A dpi of 0 is reported before the length is
    // looked at, hence the row with -5. The last two rows sit on either side of the largest 32-bit
    // count, 4,294,967,295, which is why the table holds 64-bit values.
    const Case cases[] = {
        {612'000, 150, 1275, ""},
        {792'000, 150, 1650, ""},
        {612'000, 72, 612, ""},
        {792'000, 72, 792, ""},
        {500, 72, 1, ""},  // 36,000 / 72,000: half away from zero
        {499, 72, -1, "invalid non-positive pixel dimension 0 for pt_milli=499 dpi=72"},
        {0, 72, -1, "invalid non-positive pixel dimension 0 for pt_milli=0 dpi=72"},
        {-500, 72, -1, "invalid non-positive pixel dimension -1 for pt_milli=-500 dpi=72"},
        {612'000, 0, -1, "dpi must be > 0"},
        {-5, 0, -1, "dpi must be > 0"},
        {std::int64_t(1) << 62, 4'000'000'000u, -1,
         "pixel conversion overflow: pt_milli=4611686018427387904 dpi=4000000000"},
        {4'294'967'296'000LL, 72, -1,
         "pixel dimension out of range: 4294967296 for pt_milli=4294967296000 dpi=72"},
        {4'294'967'295'000LL, 72, 4'294'967'295LL, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.milli) + " at " + std::to_string(c.dpi));
        const auto got = raster::pt_milli_to_pixels(c.milli, c.dpi);
        if (c.pixels < 0) {
            ASSERT_FALSE(got.ok());
            EXPECT_EQ(got.error().kind, raster::RasterError::Kind::InvalidConfiguration);
            EXPECT_EQ(got.error().message, c.message);
        } else {
            ASSERT_TRUE(got.ok()) << got.error().message;
            EXPECT_EQ(got.value(), std::uint32_t(c.pixels));
        }
    }
}

TEST(RasterPtMilli, RoundsHalvesUpExactly) {
    struct Case {
        std::int64_t raw;
        std::int64_t milli;
    };
    const std::int64_t one = std::int64_t(1) << 32;
    // A raw length has 32 fractional bits, so the result is raw x 1000 / 2^32, rounded. Half a
    // point is 500, and a single raw unit is far below half a thousandth and gives 0. The largest
    // raw value lands just under 2,147,483,648,000 and rounds up to it.
    const Case cases[] = {
        {612 * one, 612'000},
        {one / 2, 500},
        {-one / 2, -500},
        {1, 0},
        {-1, 0},
        {std::int64_t(0x7FFF'FFFF'FFFF'FFFF), 2'147'483'648'000},  // the 96-bit product does not overflow
        {std::int64_t(-0x7FFF'FFFF'FFFF'FFFF) - 1, -2'147'483'648'000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.raw);
        EXPECT_EQ(raster::raster_pt_milli(Pt::from_raw(c.raw)), c.milli);
    }
    // A length from thousandths comes back unchanged, also for negative values.
    for (std::int64_t m : {-1'234'567LL, -1LL, 0LL, 1LL, 999LL, 612'000LL}) {
        // One thousandth is about 4,294,967.3 raw units, so the stored length is not exact;
        // rounding on the way back recovers the number.
        EXPECT_EQ(raster::raster_pt_milli(quirewell::core::pt_from_milli(m)), m) << m;
    }
}

TEST(Unpremultiply, WorkedPixels) {
    struct Case {
        std::array<std::uint8_t, 4> premultiplied, straight;
    };
    // Straight colour is colour x 255 / alpha, rounded: 100 x 255 / 128 = 199.2 gives 199, and 50
    // gives 99.6, so 100. In the saturating row 200 x 255 / 100 = 510 is cut to 255.
    const Case cases[] = {
        {{100, 50, 0, 128}, {199, 100, 0, 128}},
        {{0, 0, 0, 0}, {0, 0, 0, 0}},
        {{255, 255, 255, 255}, {255, 255, 255, 255}},
        {{9, 9, 9, 0}, {0, 0, 0, 0}},        // no alpha: the colour is dropped
        {{200, 3, 1, 100}, {255, 8, 3, 100}},  // over-bright colour saturates
        {{1, 1, 1, 1}, {255, 255, 255, 1}},
    };
    for (const Case& c : cases) {
        std::array<std::uint8_t, 4> out{};
        raster::unpremultiply_rgba(c.premultiplied, out);
        EXPECT_EQ(out, c.straight) << int(c.premultiplied[0]) << "," << int(c.premultiplied[3]);
    }
}

TEST(PixelBuffer, CreationFillsAndLimits) {
    auto white = raster::make_pixel_buffer(3, 2, raster::PixelFill::OpaqueWhite);
    ASSERT_TRUE(white.ok());
    EXPECT_EQ(white.value().data, std::vector<std::uint8_t>(24, 255));
    auto clear = raster::make_pixel_buffer(2, 2, raster::PixelFill::Transparent);
    ASSERT_TRUE(clear.ok());
    EXPECT_EQ(clear.value().data, std::vector<std::uint8_t>(16, 0));

    // 20,000 x 20,000 is 4 x 10^8 pixels: refused before 1.6 GB are asked for.
    for (auto [w, h] : {std::pair{20'000u, 20'000u}, std::pair{0x10001u, 0x1000u}, std::pair{0xFFFF'FFFFu, 0xFFFF'FFFFu}}) {
        // In 32 bits the product of the last pair would wrap to 1 and seem tiny, so the limit has
        // to be tested on a wider product. The middle pair is 4,096 pixels above 2^28.
        auto big = raster::make_pixel_buffer(w, h, raster::PixelFill::OpaqueWhite);
        ASSERT_FALSE(big.ok());
        EXPECT_EQ(big.error().kind, raster::RasterError::Kind::Asset);
        EXPECT_EQ(big.error().message, "png encode failed: PNG dimensions exceed the image limit");
    }
}

TEST(EncodePageBuffer, FailuresCarryTheEncoderPrefix) {
    raster::PixelBuffer huge;  // claims 20,000 x 20,000 without holding the bytes
    huge.width = 20'000;
    huge.height = 20'000;
    // The buffer holds no bytes at all, so its length is wrong as well; the size limit must be
    // tested first to give this message.
    auto a = raster::encode_page_buffer_png(huge);
    ASSERT_FALSE(a.ok());
    EXPECT_EQ(a.error().message, "png encode failed: PNG dimensions exceed the image limit");

    raster::PixelBuffer short_buffer;
    short_buffer.width = 2;
    short_buffer.height = 2;
    // One byte short of the 2 x 2 x 4 = 16 needed.
    short_buffer.data.assign(15, 0);
    auto b = raster::encode_page_buffer_png(short_buffer);
    ASSERT_FALSE(b.ok());
    EXPECT_EQ(b.error().kind, raster::RasterError::Kind::Asset);
    EXPECT_EQ(b.error().message, "png encode failed: RGBA buffer length does not match dimensions");

    raster::PixelBuffer empty;
    auto c = raster::encode_page_buffer_png(empty);
    ASSERT_FALSE(c.ok());
    EXPECT_EQ(c.error().message, "png encode failed: PNG dimensions must be nonzero");
}

TEST(EncodePageBuffer, LeavesThePremultipliedBufferUnchanged) {
    raster::PixelBuffer buffer;
    buffer.width = 2;
    buffer.height = 1;
    buffer.data = {100, 50, 0, 128, 10, 20, 30, 255};
    // The encoder needs straight colours, and converting in place would turn the first pixel's 100
    // into 199. The caller's buffer has to keep its premultiplied values.
    const auto before = buffer.data;
    auto png = raster::encode_page_buffer_png(buffer);
    ASSERT_TRUE(png.ok()) << png.error().message;
    EXPECT_EQ(buffer.data, before);
    ASSERT_GT(png.value().size(), 8u);
    EXPECT_EQ(png.value()[1], 'P');
}

// The page encoder converts and filters the page in bands of rows on the workers; its file is the one the plain
// encoder writes for the straight-alpha copy, whatever the worker count, for heights that end a band early or late.
TEST(EncodePageBuffer, BandsGiveTheWholeImageFileForAnyWorkerCount) {
    // A fixed seed makes the pixels the same on each run, so a failure can be repeated.
    std::mt19937 rng(5);
    const std::array<std::uint32_t, 4> heights = {1, 16, 17, 45};
    for (const std::uint32_t height : heights) {
        SCOPED_TRACE("height " + std::to_string(height));
        raster::PixelBuffer buffer;
        buffer.width = 29;
        buffer.height = height;
        buffer.data.resize(std::size_t(buffer.width) * height * 4);
        for (std::size_t i = 0; i < buffer.data.size(); i += 4) {
            // Opaque runs, transparent pixels and partial alpha, with rows that repeat the row above.
            const std::size_t y = i / 4 / buffer.width;
            // Rows 3, 8, 13 and so on are fully transparent; elsewhere about one pixel in three
            // gets a random alpha.
            const std::uint8_t alpha = y % 5 == 3 ? 0 : (rng() % 3 == 0 ? std::uint8_t(rng()) : 255);
            // Keeps colour at or below alpha, as premultiplied pixels require. The added 1 also
            // avoids a remainder by zero when alpha is 0.
            for (int c = 0; c < 3; ++c) buffer.data[i + c] = std::uint8_t(rng() % (alpha + 1u));
            buffer.data[i + 3] = alpha;
        }
        for (std::size_t y = 2; y < height; y += 4) {
            // Runs after the random fill and overwrites rows 2, 6, 10 and so on with the row
            // above; starting at 2 keeps y - 1 inside the image.
            std::copy_n(buffer.data.begin() + (y - 1) * buffer.width * 4, buffer.width * 4,
                        buffer.data.begin() + y * buffer.width * 4);
        }
        std::vector<std::uint8_t> straight(buffer.data.size());
        raster::unpremultiply_rgba(buffer.data, straight);
        const auto expected = quirewell::image::encode_png_rgba(straight, buffer.width, buffer.height);
        ASSERT_TRUE(expected.ok());
        for (const std::size_t workers : {std::size_t(1), std::size_t(3), std::size_t(8)}) {
            SCOPED_TRACE("workers " + std::to_string(workers));
            auto png =
                quirewell::parallel::with_worker_count(workers, [&] { return raster::encode_page_buffer_png(buffer); });
            ASSERT_TRUE(png.ok()) << png.error().message;
            // Compares the complete files, so filter choice and compressed bytes must match too,
            // not just the decoded pixels.
            EXPECT_EQ(png.value(), expected.value());
        }
    }
}

}  // namespace
