/*
 * Routes encoded bytes to the PNG reader or the JPEG decoder by their leading signature, to decode
 * a whole image or to read its dimensions alone. PNG work is handed on entirely, while a JPEG
 * result is checked and repackaged here and its errors are reworded as ImageError. Probing a JPEG
 * walks its marker segments here without running the decoder.
 */
#include "image/image.h"

#include <algorithm>
#include <array>
#include <charconv>

#include "image/limits.h"
#include "jpeg/jpeg_decoder.h"
#include "image/png_reader.h"

namespace quirewell::image {

namespace {

constexpr std::array<std::uint8_t, 8> kPngSignature = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};

// The length test must come first, since std::equal reads eight bytes whatever the span holds.
bool has_png_signature(std::span<const std::uint8_t> bytes) {
    return bytes.size() > 7 && std::equal(kPngSignature.begin(), kPngSignature.end(), bytes.begin());
}

bool has_jpeg_signature(std::span<const std::uint8_t> bytes) {
    return bytes.size() >= 2 && bytes[0] == 0xFF && bytes[1] == 0xD8;
}

// The three codes left out lie in the same range but open no frame: C4 defines Huffman tables, C8
// is reserved and CC sets arithmetic conditioning.
bool is_frame_marker(std::uint8_t code) {
    return code >= 0xC0 && code <= 0xCF && code != 0xC4 && code != 0xC8 && code != 0xCC;
}

// Expects the two signature bytes to have been checked already. At the top of each turn p stands
// where a marker must begin, and every path moves it forward or returns, so the walk ends.
core::Result<ImageHeaderInfo, ImageError> probe_jpeg_header(std::span<const std::uint8_t> bytes) {
    const std::size_t n = bytes.size();
    std::size_t p = 2;
    while (p < n) {
        if (bytes[p] != 0xFF) return ImageError{"expected JPEG marker", p};
        while (p < n && bytes[p] == 0xFF) ++p;
        if (p >= n) return ImageError{"truncated JPEG marker", n};
        const std::uint8_t code = bytes[p];
        const std::size_t e = p + 1;
        // Entropy-coded data follows a start of scan and cannot be walked as segments, so the
        // frame header must come before it.
        if (code == 0xD9 || code == 0xDA) return ImageError{"JPEG omits a supported frame header", e};
        // These markers carry no length field; reading one would take the next marker's bytes for
        // a size.
        if (code == 0x01 || (code >= 0xD0 && code <= 0xD7)) {
            p = e;
            continue;
        }
        if (n - e < 2) return ImageError{"truncated JPEG segment length", e};
        // The length counts its own two bytes: 00 11 means 17, so 15 payload bytes, and the next
        // marker is at e + 17.
        const std::size_t length = std::size_t(bytes[e]) << 8 | bytes[e + 1];
        if (length < 2) return ImageError{"invalid JPEG segment length", e};
        if (length > n - e) return ImageError{"truncated JPEG segment", e};
        if (is_frame_marker(code)) {
            // The payload opens with the sample precision, then height before width: 08 01 E0 02
            // 80 gives 640 x 480.
            if (length - 2 < 6) return ImageError{"truncated JPEG frame header", e};
            const std::size_t payload = e + 2;
            const std::uint32_t height = std::uint32_t(bytes[payload + 1]) << 8 | bytes[payload + 2];
            const std::uint32_t width = std::uint32_t(bytes[payload + 3]) << 8 | bytes[payload + 4];
            if (width == 0 || height == 0) return ImageError{"JPEG dimensions must be nonzero", e};
            if (std::uint64_t(width) * height > kMaxImagePixels)
                return ImageError{"JPEG dimensions exceed the decoded image limit", e};
            return ImageHeaderInfo{width, height};
        }
        p = e + length;
    }
    return ImageError{"JPEG omits a supported frame header", p};
}

std::string jpeg_error_text(const jpeg::JpegError& error) {
    char digits[24];
    // A 64-bit offset needs at most 20 digits, so the conversion always fits. No terminator is
    // written, hence the append by range.
    const auto end = std::to_chars(digits, digits + sizeof digits, error.offset).ptr;
    std::string text = "invalid JPEG at byte ";
    text.append(digits, end);
    text += ": ";
    text += error.message;
    return text;
}

core::Result<DecodedImage, ImageError> decode_jpeg_image(std::span<const std::uint8_t> bytes) {
    auto decoded = jpeg::decode_jpeg(bytes);
    if (!decoded.ok()) return ImageError{jpeg_error_text(decoded.error()), decoded.error().offset};
    jpeg::JpegImage& jpeg = decoded.value();
    // The decoder's result is checked once more before it becomes an image every consumer trusts.
    const std::uint64_t count = std::uint64_t(jpeg.width) * jpeg.height;
    // The caps are tested before the multiplication, so count * 4 cannot wrap.
    if (count > 0xFFFFFFFFu || count > kMaxImagePixels || jpeg.pixels.size() != count * 4)
        return ImageError{"invalid decoded JPEG buffer length", 0};
    DecodedImage image;
    image.pixels = std::move(jpeg.pixels);
    image.width = jpeg.width;
    image.height = jpeg.height;
    image.adobe_transform = jpeg.adobe_transform;
    image.source_layout = jpeg.components == 1   ? SourceLayout::Gray
                          : jpeg.components == 4 ? SourceLayout::Cmyk
                                                 : SourceLayout::Rgb;
    return image;
}

}  // namespace

std::string ImageError::display() const {
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, offset).ptr;
    std::string text = "invalid image at byte ";
    text.append(digits, end);
    text += ": ";
    text += message;
    return text;
}

core::Result<DecodedImage, ImageError> decode_image(std::span<const std::uint8_t> bytes) {
    if (has_png_signature(bytes)) return decode_image_bytes(bytes, ImageKind::Png);
    if (has_jpeg_signature(bytes)) return decode_image_bytes(bytes, ImageKind::Jpeg);
    return ImageError{"unrecognized image signature", 0};
}

core::Result<DecodedImage, ImageError> decode_image_bytes(std::span<const std::uint8_t> bytes, ImageKind kind) {
    if (kind == ImageKind::Png) return decode_png(bytes);
    return decode_jpeg_image(bytes);
}

core::Result<ImageHeaderInfo, ImageError> probe_image_header(std::span<const std::uint8_t> bytes) {
    if (has_png_signature(bytes)) {
        // A failure in the reader, such as a bad IHDR checksum, is returned from here unchanged.
        QW_TRY_ASSIGN(const PngHeader header, read_png_ihdr(bytes));
        return ImageHeaderInfo{header.width, header.height};
    }
    if (has_jpeg_signature(bytes)) return probe_jpeg_header(bytes);
    return ImageError{"unrecognized image signature", 0};
}

}  // namespace quirewell::image
