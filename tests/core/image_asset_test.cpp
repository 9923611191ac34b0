/*
 * Builds image assets and checks their ids, their equality and the format chosen for them. Each
 * call of bytes_of allocates a fresh buffer, so two handles that match do so by content and not by
 * shared storage. The format table then tries signatures, media types and markup against each
 * other, and the closing checks cover an explicit format, a pixel size and a null buffer.
 */
#include "core/image_asset.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace quirewell::core {
namespace {

// A view built from a string literal ends at the first NUL, so test bytes written that way must
// hold none.
std::shared_ptr<const ImageBytes> bytes_of(std::string_view text) {
    return std::make_shared<const ImageBytes>(text.begin(), text.end());
}

TEST(ImageAsset, IdsFollowContentAndMediaType) {
    const ImageHandle a = make_image_asset(bytes_of("\xFF\xD8 one"), "image/jpeg");
    const ImageHandle same = make_image_asset(bytes_of("\xFF\xD8 one"), "image/jpeg");
    const ImageHandle other_bytes = make_image_asset(bytes_of("\xFF\xD8 two"), "image/jpeg");
    const ImageHandle other_media = make_image_asset(bytes_of("\xFF\xD8 one"), "");
    EXPECT_EQ(a->id.rfind("quirewell-image:", 0), 0u);
    EXPECT_EQ(a->id.substr(a->id.size() - 2), "-6");  // the byte count closes the id
    EXPECT_EQ(a->id, same->id);
    EXPECT_NE(a->id, other_bytes->id);
    EXPECT_NE(a->id, other_media->id);
    // Handles compare by content, so commands holding separately made copies of one picture stay equal.
    EXPECT_NE(a.get(), same.get());
    EXPECT_EQ(a, same);
    EXPECT_FALSE(a == other_bytes);
    EXPECT_FALSE(a == other_media);
    EXPECT_FALSE(a == ImageHandle());
    EXPECT_EQ(ImageHandle(), ImageHandle());
}

TEST(ImageAsset, FormatFromMediaTypeAndBytes) {
    struct Case {
        std::string_view bytes, media;
        ImageFormat format;
    };
    // The rows fix a precedence: an SVG media type wins even over a PNG signature, a signature
    // wins over the other media types tried, and the media type decides for bytes such as "?" that
    // match nothing. Markup is recognised behind a byte order mark, declaration, comment and
    // doctype, but the element name must match whole, so svgx gives Other.
    const Case cases[] = {
        {"\x89PNG\r\n\x1A\n....", "", ImageFormat::Png},
        {"\x89PNG\r\n\x1A\n....", "application/octet-stream", ImageFormat::Png},
        {"\xFF\xD8\xFF\xE0", "", ImageFormat::Jpeg},
        {"\xFF\xD8\xFF\xE0", "image/png", ImageFormat::Jpeg},  // the signature outranks a wrong media type
        {"\x89PNG\r\n\x1A\n....", "image/svg+xml", ImageFormat::Svg},
        {"?", "image/png", ImageFormat::Png},
        {"?", "image/jpg", ImageFormat::Jpeg},
        {"\xEF\xBB\xBF <?xml version='1.0'?><!-- c --><!DOCTYPE svg><svg width='1'/>", "", ImageFormat::Svg},
        {"<svgx/>", "", ImageFormat::Other},
        {"GIF89a", "image/gif", ImageFormat::Other},
        {"", "", ImageFormat::Other},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.media) + " / " + std::string(c.bytes));
        const ImageHandle image = make_image_asset(bytes_of(c.bytes), std::string(c.media));
        EXPECT_EQ(image->format, c.format);
        EXPECT_EQ(image->text(), c.bytes);
    }
    // A format given is kept as given (the registry's verdict), with the pixel size.
    const ImageHandle told = make_image_asset(bytes_of("<svg/>"), "", ImageFormat::Other, 0, 0);
    EXPECT_EQ(told->format, ImageFormat::Svg) << "Other asks for sniffing";
    const ImageHandle sized = make_image_asset(bytes_of("x"), "image/png", ImageFormat::Png, 3, 4);
    EXPECT_EQ((std::pair{sized->pixel_width, sized->pixel_height}), (std::pair{3u, 4u}));
    // A null buffer is accepted and reads as zero bytes.
    EXPECT_TRUE(make_image_asset(nullptr, "")->data().empty());
}

}  // namespace
}  // namespace quirewell::core
