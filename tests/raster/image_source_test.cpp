/*
 * Checks how image bytes become premultiplied pixels, how an image id is resolved, and what the
 * cache remembers. PNG files are encoded on the spot, and for data URIs wrapped in base64 by a
 * small encoder. Loading is given a CountingAccess whose decoder and file reader count their
 * calls, so a cached answer shows as a count that does not grow. Crops are tested apart from
 * loading, on a buffer filled by hand.
 */
#include "raster/image_source.h"

#include <gtest/gtest.h>

#include <string>

#include "image/png_writer.h"

namespace quirewell::raster {
namespace {

// Takes straight, not premultiplied, colour. EXPECT is used because a gtest ASSERT cannot appear
// in a function that returns a value.
std::vector<std::uint8_t> png_of(std::vector<std::uint8_t> rgba, std::uint32_t w, std::uint32_t h) {
    auto png = image::encode_png_rgba(rgba, w, h);
    EXPECT_TRUE(png.ok());
    return png.value();
}

std::string b64(const std::vector<std::uint8_t>& bytes) {
    static const char* kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    std::size_t i = 0;
    // Written as i + 2 < size because size() - 2 would wrap around for inputs shorter than two
    // bytes.
    for (; i + 2 < bytes.size(); i += 3) {
        const std::uint32_t v = bytes[i] << 16 | bytes[i + 1] << 8 | bytes[i + 2];
        for (int k = 18; k >= 0; k -= 6) out.push_back(kAlphabet[(v >> k) & 63]);
    }
    // One or two bytes are left over and are padded to four characters: the single byte 1 becomes
    // "AQ==".
    if (i < bytes.size()) {
        std::uint32_t v = bytes[i] << 16;
        if (i + 1 < bytes.size()) v |= bytes[i + 1] << 8;
        out.push_back(kAlphabet[(v >> 18) & 63]);
        out.push_back(kAlphabet[(v >> 12) & 63]);
        out.push_back(i + 1 < bytes.size() ? kAlphabet[(v >> 6) & 63] : '=');
        out.push_back('=');
    }
    return out;
}

// Counts the calls so a test can see that a source is read once.
struct CountingAccess {
    int base64_calls = 0;
    int file_calls = 0;
    // Both callbacks capture this, so the CountingAccess must stay in place and outlive the
    // returned object.
    ImageSourceAccess access() {
        ImageSourceAccess a;
        a.decode_base64 = [this](std::string_view text) -> std::optional<std::vector<std::uint8_t>> {
            // Counted before the text is checked, so a failed decode counts as a call too.
            ++base64_calls;
            if (text.size() % 4 != 0) return std::nullopt;
            std::vector<std::uint8_t> out;
            std::uint32_t acc = 0;
            int bits = 0;
            for (const char ch : text) {
                if (ch == '=') break;
                const std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
                const auto at = alphabet.find(ch);
                if (at == std::string_view::npos) return std::nullopt;
                // Each character adds six bits, and a byte is taken once eight are waiting. For
                // "AQ==", A gives 0 and Q gives 16; of the 12 bits the top eight form the byte 1,
                // and the last four are dropped. Older bits may stay in acc, but the cast to a
                // byte cuts them off.
                acc = acc << 6 | std::uint32_t(at);
                bits += 6;
                if (bits >= 8) {
                    bits -= 8;
                    out.push_back(std::uint8_t(acc >> bits));
                }
            }
            return out;
        };
        a.read_file = [this](std::string_view) -> std::optional<std::vector<std::uint8_t>> {
            ++file_calls;
            return std::nullopt;
        };
        return a;
    }
};

TEST(ImageSource, PremultipliesDecodedPixels) {
    const auto png = png_of({255, 128, 0, 128, 10, 20, 30, 0, 100, 50, 0, 255}, 3, 1);
    const auto image = decode_image_source(png, std::nullopt);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->width, 3u);
    // Colours are scaled by alpha / 255: 128 * 128 / 255 = 64.25 is stored as 64. The pixel with
    // alpha 0 loses its colour entirely, and the opaque one is unchanged.
    EXPECT_EQ(image->data, (std::vector<std::uint8_t>{128, 64, 0, 128, 0, 0, 0, 0, 100, 50, 0, 255}));
}

TEST(ImageSource, MediaTypeHintChoosesTheDecoder) {
    const auto png = png_of({1, 2, 3, 255}, 1, 1);
    struct Case {
        std::optional<std::string_view> hint;
        bool decodes;
    };
    // The bytes are a valid PNG in each case, so a false here comes from the hint alone: it is not
    // overruled by what the data really is.
    const Case cases[] = {{std::nullopt, true},      {"image/png", true},   {"image/jpeg", false},
                          {"image/jpg", false},      {"application/octet-stream", true},
                          {"image/PNG", true}};  // no "png" and no "jpeg": the signature decides
    for (const Case& c : cases) {
        SCOPED_TRACE(c.hint ? std::string(*c.hint) : "none");
        EXPECT_EQ(decode_image_source(png, c.hint).has_value(), c.decodes);
    }
    // Three bytes that are no image, with no hint to go by, give an empty result.
    EXPECT_FALSE(decode_image_source(std::vector<std::uint8_t>{1, 2, 3}, std::nullopt));
}

TEST(ImageSource, DataUrisAndTheCache) {
    const auto png = png_of({9, 9, 9, 255}, 1, 1);
    struct Case {
        std::string id;
        bool present;
        int base64_calls, file_calls;
    };
    const Case cases[] = {
        {"data:image/png;base64," + b64(png), true, 1, 0},
        {"data:;base64," + b64(png), true, 1, 0},                // empty type: decided by signature
        {"data:image/jpeg;base64," + b64(png), false, 1, 0},     // the hint wins and the JPEG decoder fails
        {"data:image/png;base64,@@not-base64@@", false, 1, 0},   // never retried as a path
        {"data:image/png," + std::string(png.begin(), png.end()), true, 0, 0},  // plain payload, as written
        {"/no/such/file.png", false, 0, 1},
    };
    for (const Case& c : cases) {
        // Shortened because the id carries the whole payload.
        SCOPED_TRACE(c.id.substr(0, 30));
        // A new cache and new counters for each case keep the expected counts independent of the
        // order of the table.
        RasterImageCache cache;
        CountingAccess counting;
        const ImageSourceAccess access = counting.access();
        // Failures are remembered as well: the missing file is looked up twice but read only once.
        for (int round = 0; round < 2; ++round) {  // the second look is served by the cache
            auto loaded = load_image_resource(cache, access, c.id);
            // An image that cannot be loaded is still an ok result; its absence shows as a null
            // pointer.
            ASSERT_TRUE(loaded.ok());
            EXPECT_EQ(loaded.value() != nullptr, c.present);
        }
        EXPECT_EQ(counting.base64_calls, c.base64_calls);
        EXPECT_EQ(counting.file_calls, c.file_calls);
    }
}

TEST(ImageSource, CropsAreCopiedOncePerRectangle) {
    PixelBuffer source;
    source.width = 3;
    source.height = 2;
    // Each pixel holds its own index, 0 1 2 in the top row and 3 4 5 below, so a crop's bytes tell
    // where it was taken from.
    for (std::uint8_t i = 0; i < 6; ++i) source.data.insert(source.data.end(), {i, i, i, 255});
    RasterImageCache cache;
    // Two wide and one high, starting at column 1, row 1 of the 3 x 2 source, which selects pixels
    // 4 and 5.
    const core::ImageCrop crop{2, 1, 1, 1, 3, 2};
    auto first = cropped_image(cache, "id", source, crop);
    ASSERT_TRUE(first.ok() && first.value());
    EXPECT_EQ(first.value()->data, (std::vector<std::uint8_t>{4, 4, 4, 255, 5, 5, 5, 255}));
    auto again = cropped_image(cache, "id", source, crop);
    // Compares pointers, not pixels: the repeated request must return the same copy.
    EXPECT_EQ(again.value(), first.value());
    auto other = cropped_image(cache, "id", source, core::ImageCrop{1, 1, 0, 0, 3, 2});
    EXPECT_NE(other.value(), first.value());
    // Two different rectangles were stored, and the repeated request added no entry.
    EXPECT_EQ(cache.size(), 2u);
    // A rectangle outside the source is absent, not a read past its end.
    auto outside = cropped_image(cache, "id", source, core::ImageCrop{2, 1, 2, 1, 3, 2});
    // The crop starts at column 2 and is 2 wide, so it would end at column 4 of a source that has
    // 3.
    EXPECT_EQ(outside.value(), nullptr);
}

}  // namespace
}  // namespace quirewell::raster
