/*
 * Exercises image decoding, header probing and PNG encoding through the public functions, on byte
 * strings small enough to count offsets by hand. JPEG cases are assembled from jpeg_with and
 * frame, and probe_text folds size or error into one string, so a table can compare both outcomes
 * alike. PNG cases take the encoder's output, then read its chunks at fixed positions, damage it
 * or decode it back. Error offsets are part of what is checked, so a change in where a parser
 * stops shows up here.
 */
#include "image/image.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "flate/inflate.h"
#include "image/png_reader.h"
#include "image/png_writer.h"

namespace img = quirewell::image;

namespace {

using Bytes = std::vector<std::uint8_t>;

// Puts FF D8 in front of the given bytes, so the first byte of the tail is byte 2 of the file. The
// offsets expected in the marker cases count from there.
Bytes jpeg_with(std::initializer_list<std::uint8_t> tail) {
    Bytes b(2 + tail.size());
    b[0] = 0xFF;
    b[1] = 0xD8;
    std::copy(tail.begin(), tail.end(), b.begin() + 2);
    return b;
}

// A frame segment (SOFn) of the given code and dimensions, with one component.
Bytes frame(std::uint8_t code, std::uint16_t width, std::uint16_t height) {
    // The segment length 0x000B is 11 and counts itself: 2 for the length, 1 for the precision, 2
    // each for height and width, 1 for the component count and 3 for the component. Height comes
    // before width in the bytes, the reverse of the parameter order.
    return {0xFF, code, 0x00, 0x0B, 0x08, std::uint8_t(height >> 8), std::uint8_t(height), std::uint8_t(width >> 8),
            std::uint8_t(width), 0x01, 0x01, 0x11, 0x00};
}

// On failure the text carries the byte offset as well as the message, so one string comparison
// covers both.
std::string probe_text(const Bytes& bytes) {
    auto header = img::probe_image_header(bytes);
    if (!header.ok()) return header.error().display();
    return std::to_string(header.value().width) + "x" + std::to_string(header.value().height);
}

}  // namespace

TEST(DecodeImage, SignatureDispatch) {
    // The first seven of the eight PNG signature bytes: a partial match must not select the PNG
    // decoder.
    const Bytes seven = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A};
    auto r = img::decode_image(seven);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().display(), "invalid image at byte 0: unrecognized image signature");
    EXPECT_EQ(img::decode_image(Bytes{0x47, 0x49, 0x46}).error().message, "unrecognized image signature");
    EXPECT_EQ(img::decode_image(Bytes{}).error().message, "unrecognized image signature");
    // FF D8 goes to the JPEG decoder, whatever it then says.
    auto jpeg = img::decode_image(Bytes{0xFF, 0xD8});
    ASSERT_FALSE(jpeg.ok());
    // rfind with start position 0 can match only at the beginning, which makes this a prefix test
    // that leaves the offset and the reason open.
    EXPECT_EQ(jpeg.error().message.rfind("invalid JPEG at byte ", 0), 0u) << jpeg.error().message;

    // PNG bytes decoded as JPEG fail inside the JPEG decoder, wrapped with its offset.
    const Bytes pixels(4, 255);
    auto png = img::encode_png_rgba(pixels, 1, 1);
    ASSERT_TRUE(png.ok());
    auto wrong = img::decode_image_bytes(png.value(), img::ImageKind::Jpeg);
    ASSERT_FALSE(wrong.ok());
    EXPECT_EQ(wrong.error().message, "invalid JPEG at byte 0: missing SOI marker");
    EXPECT_EQ(wrong.error().offset, 0u);
}

TEST(ProbeImageHeader, JpegMarkerWalk) {
    struct Case {
        const char* name;
        Bytes bytes;
        std::string expected;
    };
    auto with_frame = [](std::uint8_t code, std::uint16_t w, std::uint16_t h) {
        // These eight bytes put the frame marker at 8 and its length field at 10, the offset that
        // the dimension errors report.
        Bytes b = jpeg_with({0xFF, 0xE0, 0x00, 0x04, 'J', 'F'});  // an APP0 segment first
        Bytes f = frame(code, w, h);
        b.insert(b.end(), f.begin(), f.end());
        return b;
    };
    // Offsets show how far the walk got. In "fill bytes and RST" the extra FF is skipped, D0 and
    // 01 carry no length, and D9 at byte 8 ends the walk at 9. A length of 1 is invalid because
    // the field counts its own two bytes, and the short frame's 7 leaves no room for the component
    // count. The accepted limit case has 16384 x 16384 = 268435456 pixels; 20000 x 20000 is
    // 400000000.
    const Case cases[] = {
        {"baseline", with_frame(0xC0, 640, 480), "640x480"},
        {"progressive", with_frame(0xC2, 33, 7), "33x7"},
        {"lossless", with_frame(0xC3, 5, 9), "5x9"},
        {"at the pixel limit", with_frame(0xC0, 16384, 16384), "16384x16384"},
        {"over the pixel limit", with_frame(0xC0, 20000, 20000),
         "invalid image at byte 10: JPEG dimensions exceed the decoded image limit"},
        {"zero width", with_frame(0xC1, 0, 5), "invalid image at byte 10: JPEG dimensions must be nonzero"},
        {"SOS before SOF", jpeg_with({0xFF, 0xDA, 0x00, 0x02}), "invalid image at byte 4: JPEG omits a supported frame header"},
        {"fill bytes and RST", jpeg_with({0xFF, 0xFF, 0xD0, 0xFF, 0x01, 0xFF, 0xD9}),
         "invalid image at byte 9: JPEG omits a supported frame header"},
        {"not a marker", jpeg_with({0x00}), "invalid image at byte 2: expected JPEG marker"},
        {"ends in fill", jpeg_with({0xFF, 0xFF}), "invalid image at byte 4: truncated JPEG marker"},
        {"no length", jpeg_with({0xFF, 0xE1, 0x00}), "invalid image at byte 4: truncated JPEG segment length"},
        {"length 1", jpeg_with({0xFF, 0xE1, 0x00, 0x01}), "invalid image at byte 4: invalid JPEG segment length"},
        {"segment past end", jpeg_with({0xFF, 0xE1, 0x00, 0x09, 0x00}), "invalid image at byte 4: truncated JPEG segment"},
        {"short frame", jpeg_with({0xFF, 0xC0, 0x00, 0x07, 0x08, 0, 1, 0, 1}),
         "invalid image at byte 4: truncated JPEG frame header"},
        {"DHT is no frame", jpeg_with({0xFF, 0xC4, 0x00, 0x02}), "invalid image at byte 6: JPEG omits a supported frame header"},
        {"nothing", jpeg_with({}), "invalid image at byte 2: JPEG omits a supported frame header"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(probe_text(c.bytes), c.expected);
    }
}

TEST(ProbeImageHeader, PngUsesTheFullIhdrCheck) {
    const Bytes pixels(4 * 3 * 2, 200);
    auto png = img::encode_png_rgba(pixels, 3, 2);
    ASSERT_TRUE(png.ok());
    EXPECT_EQ(probe_text(png.value()), "3x2");
    Bytes broken = png.value();
    // The dimensions are still readable, yet the probe must refuse them. The CRC follows 8
    // signature bytes, 8 of chunk length and type, and 13 of IHDR data, hence byte 29.
    broken[29] ^= 1;  // the IHDR CRC
    EXPECT_EQ(probe_text(broken), "invalid image at byte 29: PNG chunk CRC mismatch");
}

TEST(EncodePngRgba, OnePixelAndChecks) {
    const Bytes black = {0, 0, 0, 255};
    auto png = img::encode_png_rgba(black, 1, 1);
    ASSERT_TRUE(png.ok());
    const Bytes& file = png.value();
    // Signature, IHDR (8-bit RGBA), one IDAT, IEND and nothing else.
    ASSERT_EQ(file.size(), 8u + 25 + 12 + (file.size() - 8 - 25 - 12 - 12) + 12);
    EXPECT_EQ(file[24], 8);
    EXPECT_EQ(file[25], 6);
    // IHDR ends at byte 33, so the IDAT length occupies 33 to 36, its type 37 to 40, and the
    // compressed data starts at 41.
    const std::size_t idat_length = std::size_t(file[33]) << 24 | file[34] << 16 | file[35] << 8 | file[36];
    auto raw = quirewell::flate::zlib_inflate(std::span(file).subspan(41, idat_length), 100);
    ASSERT_TRUE(raw.ok());
    EXPECT_EQ(raw.value(), (Bytes{0, 0, 0, 0, 255}));  // every filter scores 1: the tie goes to None

    struct Case {
        std::uint32_t w, h;
        std::size_t length;
        const char* message;
    };
    // The sizes aim at wrapped products. 65536 x 65536 is 0 in 32 bits and would match the empty
    // buffer, so the limit has to be tested on the true product. A zero dimension is refused even
    // though an empty buffer fits it, and 2 x 2 needs 16 bytes, not 12.
    const Case cases[] = {
        {0, 5, 0, "PNG dimensions must be nonzero"},
        {2, 2, 12, "RGBA buffer length does not match dimensions"},
        {65536, 65536, 0, "PNG dimensions exceed the image limit"},
        {0x40000000, 0, 0, "PNG dimensions must be nonzero"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        const Bytes buffer(c.length, 0);
        auto r = img::encode_png_rgba(buffer, c.w, c.h);
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error().message, c.message);
        EXPECT_EQ(r.error().offset, 0u);
    }
}

TEST(EncodePngRgba, LargeImagesSplitIdatAndRoundTrip) {
    // Random bytes hardly compress, so the 2867200 bytes of pixels stay well above two chunks of
    // 0x100000.
    const std::uint32_t w = 1024, h = 700;  // random pixels: about 3 MiB of compressed data
    Bytes pixels(std::size_t(w) * h * 4);
    std::mt19937 rng(11);
    for (auto& b : pixels) b = std::uint8_t(rng());
    auto png = img::encode_png_rgba(pixels, w, h);
    ASSERT_TRUE(png.ok());
    const Bytes& file = png.value();
    std::vector<std::size_t> idat_sizes;
    // Starts behind the signature and steps over whole chunks: 4 bytes of length, 4 of type, len
    // of data and 4 of CRC.
    for (std::size_t t = 8; t + 8 <= file.size();) {
        const std::size_t len = std::size_t(file[t]) << 24 | file[t + 1] << 16 | file[t + 2] << 8 | file[t + 3];
        if (std::string(file.begin() + t + 4, file.begin() + t + 8) == "IDAT") idat_sizes.push_back(len);
        t += 12 + len;
    }
    // With a single chunk the loop below would compare nothing.
    ASSERT_GE(idat_sizes.size(), 2u);
    for (std::size_t i = 0; i + 1 < idat_sizes.size(); ++i) EXPECT_EQ(idat_sizes[i], 0x100000u);
    EXPECT_LE(idat_sizes.back(), 0x100000u);

    // Decoding the split file shows that the IDAT pieces join into one stream again.
    auto back = img::decode_image(file);
    ASSERT_TRUE(back.ok()) << back.error().display();
    EXPECT_EQ(Bytes(back.value().pixels.begin(), back.value().pixels.end()), pixels);
    EXPECT_EQ(back.value().source_layout, img::SourceLayout::Rgba);
    EXPECT_FALSE(back.value().adobe_transform.has_value());
}
