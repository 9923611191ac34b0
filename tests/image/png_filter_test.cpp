/*
 * Compares filter_png_row with a plain reference and shows that filtering row by row gives the
 * same file as the whole encoder. reference_filter builds all five candidates and picks one; the
 * first test feeds both functions the same row pairs and requires equal bytes, the type byte
 * included. The second test filters an image into one buffer, hands it to encode_png_filtered and
 * compares the result with encode_png_rgba before decoding it. Output is compared exactly, so a
 * different choice between equally good filters also fails.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "image/png_reader.h"
#include "image/png_writer.h"

namespace img = quirewell::image;

namespace {

using Bytes = std::vector<std::uint8_t>;

// The adaptive choice written out plainly: all five candidate rows, each scored by the sum of |byte as signed
// 8-bit|, the strictly lowest score winning (ties to the lower type).
Bytes reference_filter(const Bytes& cur, const Bytes* up) {
    const std::size_t n = cur.size();
    std::array<Bytes, 5> rows;
    for (auto& r : rows) r.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
        // The left neighbour is four bytes back, one RGBA pixel. Neighbours outside the image
        // count as 0, so on a first row Up equals None and Paeth equals Sub, and those ties go to
        // the lower type.
        const int x = cur[i], a = i >= 4 ? cur[i - 4] : 0, b = up ? (*up)[i] : 0, c = up && i >= 4 ? (*up)[i - 4] : 0;
        const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
        // Takes the neighbour nearest to p, preferring a, then b, then c on ties. With a = 50, b =
        // 60, c = 40, p is 70 and the distances are 20, 10 and 30, so b is chosen.
        const int paeth = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
        rows[0][i] = std::uint8_t(x);
        rows[1][i] = std::uint8_t(x - a);
        rows[2][i] = std::uint8_t(x - b);
        // The sum is taken in int: 200 and 100 average to 150, where an 8-bit sum would wrap to 44
        // and give 22.
        rows[3][i] = std::uint8_t(x - (a + b) / 2);
        rows[4][i] = std::uint8_t(x - paeth);
    }
    std::size_t best = 0;
    std::uint64_t best_score = UINT64_MAX;
    for (std::size_t f = 0; f < 5; ++f) {
        std::uint64_t score = 0;
        // Read as signed, 255 costs 1 and 128 costs 128, so small differences in either direction
        // are cheap.
        for (std::uint8_t v : rows[f]) score += std::uint64_t(std::abs(int(std::int8_t(v))));
        if (score < best_score) {
            best = f;
            best_score = score;
        }
    }
    Bytes out{std::uint8_t(best)};
    out.insert(out.end(), rows[best].begin(), rows[best].end());
    return out;
}

// Row pairs (the row and the one above) of many shapes and widths: the widths straddle the sixteen-byte steps
// and their tails, the value ranges make ties among the filters and the Paeth predictors common.
TEST(FilterPngRow, SameChoiceAndBytesAsTheFiveCandidates) {
    std::mt19937 rng(7);
    enum class Kind { Random, SmallValues, Gradient, SameAsAbove, Zero, Opaque, NearlyAbove };
    const Kind kinds[] = {Kind::Random, Kind::SmallValues, Kind::Gradient,   Kind::SameAsAbove,
                          Kind::Zero,   Kind::Opaque,      Kind::NearlyAbove};
    // Widths are in pixels of four bytes: 4 is exactly one sixteen-byte step, 5 leaves a four-byte
    // tail, and 1 to 3 never fill a step.
    const std::size_t widths[] = {1, 2, 3, 4, 5, 7, 8, 9, 16, 33, 100, 257};
    for (const Kind kind : kinds) {
        for (const std::size_t width : widths) {
            for (int first_row = 0; first_row < 2; ++first_row) {
                for (int round = 0; round < 20; ++round) {
                    SCOPED_TRACE("kind " + std::to_string(int(kind)) + " width " + std::to_string(width) +
                                 (first_row ? " first row" : "") + " round " + std::to_string(round));
                    const std::size_t n = width * 4;
                    Bytes up(n), cur(n);
                    for (std::size_t i = 0; i < n; ++i) {
                        switch (kind) {
                            case Kind::SmallValues:
                                up[i] = std::uint8_t(rng() % 4);
                                cur[i] = std::uint8_t(rng() % 4);
                                break;
                            case Kind::Gradient:
                                up[i] = std::uint8_t(i * 3 + round);
                                // Each byte is 5 to 7 above the one over it, modulo 256, while
                                // neighbouring pixels lie about 12 apart.
                                cur[i] = std::uint8_t(i * 3 + round + 5 + (rng() % 3));
                                break;
                            // Both rows stay at the zeros they were created with, so all five
                            // filters score 0 and None must win.
                            case Kind::Zero:
                                break;
                            case Kind::Opaque:
                                up[i] = cur[i] = 255;
                                break;
                            // SameAsAbove and NearlyAbove also come through here, and their
                            // current row is replaced after the loop.
                            default:
                                up[i] = std::uint8_t(rng());
                                cur[i] = std::uint8_t(rng());
                                break;
                        }
                    }
                    if (kind == Kind::SameAsAbove) cur = up;
                    if (kind == Kind::NearlyAbove) {
                        cur = up;
                        // The mask is 1 to 255, never 0, so exactly one byte differs from the row
                        // above.
                        cur[rng() % n] ^= std::uint8_t(1 + rng() % 255);
                    }
                    Bytes out(n + 1, 0xEE);
                    // An empty span stands for a missing row above, as the null pointer does for
                    // the reference. The 0xEE fill makes bytes left unwritten likely to show in
                    // the comparison.
                    img::filter_png_row(cur, first_row ? std::span<const std::uint8_t>() : up, out);
                    EXPECT_EQ(out, reference_filter(cur, first_row ? nullptr : &up));
                }
            }
        }
    }
}

// The filtered rows wrapped by encode_png_filtered are the file encode_png_rgba writes, and it decodes back.
TEST(EncodePngFiltered, WrapsRowsAsTheWholeEncoderDoes) {
    const std::uint32_t w = 37, h = 23;
    Bytes pixels(std::size_t(w) * h * 4);
    std::mt19937 rng(3);
    // Every fifth pixel is random and the others repeat a short ramp, which varies the content the
    // filters choose between.
    for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = std::uint8_t(i / 4 % 5 == 0 ? rng() : i % 7);
    const std::size_t row = std::size_t(w) * 4;
    Bytes filtered(img::png_filtered_length(w, h).value());
    for (std::uint32_t y = 0; y < h; ++y) {
        // The row above comes from the raw pixels, not from the filtered output. Input rows are
        // 148 bytes apart and output rows 149, because each starts with its type byte.
        const auto cur = std::span<const std::uint8_t>(pixels).subspan(y * row, row);
        const auto up = y == 0 ? std::span<const std::uint8_t>()
                               : std::span<const std::uint8_t>(pixels).subspan((y - 1) * row, row);
        img::filter_png_row(cur, up, std::span<std::uint8_t>(filtered).subspan(y * (row + 1), row + 1));
    }
    auto whole = img::encode_png_rgba(pixels, w, h);
    auto wrapped = img::encode_png_filtered(filtered, w, h);
    ASSERT_TRUE(whole.ok() && wrapped.ok());
    EXPECT_EQ(wrapped.value(), whole.value());
    auto back = img::decode_image(wrapped.value());
    ASSERT_TRUE(back.ok()) << back.error().display();
    EXPECT_EQ(Bytes(back.value().pixels.begin(), back.value().pixels.end()), pixels);

    // One byte less than the 23 x 149 = 3427 required must be refused, not padded.
    filtered.pop_back();
    auto short_data = img::encode_png_filtered(filtered, w, h);
    ASSERT_FALSE(short_data.ok());
    EXPECT_EQ(short_data.error().message, "PNG filtered data length does not match dimensions");
}

}  // namespace
