#include "image/png_reader_internal.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "core/codec_paths.h"
#include "image/image.h"

namespace detail = quirewell::image::detail;

namespace {

using Bytes = std::vector<std::uint8_t>;

// Rows of random bytes, and rows built to hit Paeth's ties and the wrap-around of every predictor.
Bytes test_row(std::mt19937& rng, std::size_t length, int pattern) {
    Bytes row(length + detail::kRowPadding);
    for (std::size_t i = 0; i < length; ++i) {
        switch (pattern) {
            case 0: row[i] = std::uint8_t(rng()); break;
            case 1: row[i] = (rng() & 1) ? 0xFF : 0x00; break;
            case 2: row[i] = std::uint8_t(0x7F + (rng() % 3)); break;
            default: row[i] = std::uint8_t(i * 37);
        }
    }
    return row;
}

TEST(PngUnfilter, FastRowsEqualPortableRows) {
    std::mt19937 rng(2026);
    for (std::size_t distance : {1, 2, 3, 4, 6, 8}) {
        for (std::size_t pixels : {0, 1, 2, 3, 5, 7, 15, 16, 17, 31, 32, 33, 64, 65, 257}) {
            const std::size_t length = pixels * distance;
            for (unsigned type = 0; type < 5; ++type) {
                for (int pattern = 0; pattern < 4; ++pattern) {
                    SCOPED_TRACE("distance " + std::to_string(distance) + " length " + std::to_string(length) +
                                 " filter " + std::to_string(type) + " pattern " + std::to_string(pattern));
                    const Bytes prev = test_row(rng, length, pattern);
                    const Bytes filtered = test_row(rng, length, (pattern + 1) % 4);
                    Bytes portable = filtered, fast = filtered;
                    detail::unfilter_row_portable(std::uint8_t(type), portable.data(), prev.data(), length, distance);
                    detail::unfilter_row_fast(std::uint8_t(type), fast.data(), prev.data(), length, distance);
                    ASSERT_TRUE(std::equal(portable.begin(), portable.begin() + std::ptrdiff_t(length), fast.begin()));
                    // The padding is the kernels' to read, never to change.
                    EXPECT_TRUE(std::equal(fast.begin() + std::ptrdiff_t(length), fast.end(),
                                           filtered.begin() + std::ptrdiff_t(length)));
                }
            }
        }
    }
}

TEST(PngUnfilter, OddRowLengthsAtDistanceOne) {
    // Depths below 8 filter with distance 1 over rows of any byte length.
    std::mt19937 rng(7);
    for (std::size_t length = 0; length < 70; ++length) {
        for (unsigned type = 0; type < 5; ++type) {
            SCOPED_TRACE("length " + std::to_string(length) + " filter " + std::to_string(type));
            const Bytes prev = test_row(rng, length, 0);
            const Bytes filtered = test_row(rng, length, 0);
            Bytes portable = filtered, fast = filtered;
            detail::unfilter_row_portable(std::uint8_t(type), portable.data(), prev.data(), length, 1);
            detail::unfilter_row_fast(std::uint8_t(type), fast.data(), prev.data(), length, 1);
            ASSERT_EQ(portable, fast);
        }
    }
}

TEST(PngUnfilter, PaethPredictsAsTheRuleSays) {
    // One pixel of one byte, above-left c, above b, left a (from a first pixel x): x + Paeth(a, b, c).
    struct Case {
        std::uint8_t a, b, c, expected;
    };
    const Case cases[] = {
        {10, 20, 15, 15},    // p = 15: pa = 5, pb = 5, pc = 0 -> c
        {10, 20, 10, 20},    // p = 20: pa = 10, pb = 0 -> b
        {20, 10, 10, 20},    // p = 20: pa = 0 -> a
        {0, 255, 255, 0},    // p = 0: pa = 0 -> a
        {255, 0, 128, 128},  // p = 127: pa = 128, pb = 127, pc = 1 -> c
        {7, 7, 7, 7},        // all ties -> a
    };
    for (const Case& c : cases) {
        for (auto* unfilter : {&detail::unfilter_row_portable, &detail::unfilter_row_fast}) {
            // Row of two pixels: the first sets a (Up from b-row value), the second is predicted by Paeth.
            Bytes prev(2 + detail::kRowPadding, 0), cur(2 + detail::kRowPadding, 0);
            prev[0] = c.c;
            prev[1] = c.b;
            cur[0] = std::uint8_t(c.a - c.c);  // first byte: Paeth(0, c, 0) = c, so it reconstructs to a
            cur[1] = 0;
            unfilter(4, cur.data(), prev.data(), 2, 1);
            EXPECT_EQ(cur[0], c.a);
            EXPECT_EQ(cur[1], c.expected) << int(c.a) << " " << int(c.b) << " " << int(c.c);
        }
    }
}

TEST(PngUnfilter, RgbToRgbaAddsOpaqueAlpha) {
    std::mt19937 rng(3);
    for (std::size_t count = 0; count < 70; ++count) {
        SCOPED_TRACE("pixels " + std::to_string(count));
        Bytes rgb(count * 3 + detail::kRowPadding);
        for (auto& v : rgb) v = std::uint8_t(rng());
        Bytes out(count * 4 + 4, 0xAA), expected(count * 4 + 4, 0xAA);
        for (std::size_t i = 0; i < count; ++i) {
            expected[4 * i] = rgb[3 * i];
            expected[4 * i + 1] = rgb[3 * i + 1];
            expected[4 * i + 2] = rgb[3 * i + 2];
            expected[4 * i + 3] = 255;
        }
        detail::rgb_to_rgba_fast(rgb.data(), out.data(), count);
        ASSERT_EQ(out, expected);
    }
}

TEST(CodecPaths, ForcedPathHoldsUntilChanged) {
    using quirewell::core::CodecPaths;
    const CodecPaths before = quirewell::core::codec_paths();
    quirewell::core::force_codec_paths(CodecPaths::Portable);
    EXPECT_EQ(quirewell::core::codec_paths(), CodecPaths::Portable);
    quirewell::core::force_codec_paths(CodecPaths::Fast);
    EXPECT_EQ(quirewell::core::codec_paths(), CodecPaths::Fast);
    quirewell::core::force_codec_paths(before);
}

}  // namespace
