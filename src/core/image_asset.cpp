#include "core/image_asset.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "core/stable_hash.h"

namespace quirewell::core {
namespace {

bool media_type_names(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

// Whether the first markup of the text (after white space, XML declarations, comments and doctypes) opens an
// svg element.
bool opens_with_svg_element(std::span<const std::uint8_t> bytes) {
    std::string_view text(reinterpret_cast<const char*>(bytes.data()), std::min<std::size_t>(bytes.size(), 4096));
    if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
    for (;;) {
        const std::size_t start = text.find_first_not_of(" \t\r\n");
        if (start == std::string_view::npos) return false;
        text.remove_prefix(start);
        if (text.substr(0, 4) == "<!--") {
            const std::size_t end = text.find("-->");
            if (end == std::string_view::npos) return false;
            text.remove_prefix(end + 3);
        } else if (text.substr(0, 2) == "<?" || text.substr(0, 2) == "<!") {
            const std::size_t end = text.find('>');
            if (end == std::string_view::npos) return false;
            text.remove_prefix(end + 1);
        } else {
            if (text.substr(0, 4) != "<svg") return false;
            return text.size() == 4 || !std::isalnum(static_cast<unsigned char>(text[4]));
        }
    }
}

}  // namespace

bool operator==(const ImageHandle& a, const ImageHandle& b) {
    if (a.asset_ == b.asset_) return true;
    if (!a.asset_ || !b.asset_) return false;
    const ImageAsset& x = *a.asset_;
    const ImageAsset& y = *b.asset_;
    return x.id == y.id && x.media_type == y.media_type && x.format == y.format &&
           (x.bytes == y.bytes || *x.bytes == *y.bytes);
}

ImageFormat sniff_image_format(std::span<const std::uint8_t> bytes, std::string_view media_type) {
    static constexpr std::uint8_t kPng[8] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
    if (media_type_names(media_type, "svg")) return ImageFormat::Svg;
    if (bytes.size() >= 8 && std::equal(kPng, kPng + 8, bytes.begin())) return ImageFormat::Png;
    if (bytes.size() >= 2 && bytes[0] == 0xFF && bytes[1] == 0xD8) return ImageFormat::Jpeg;
    if (media_type_names(media_type, "png")) return ImageFormat::Png;
    if (media_type_names(media_type, "jpeg") || media_type_names(media_type, "jpg")) return ImageFormat::Jpeg;
    if (opens_with_svg_element(bytes)) return ImageFormat::Svg;
    return ImageFormat::Other;
}

std::string image_asset_id(std::span<const std::uint8_t> bytes, std::string_view media_type) {
    const std::string_view body(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    std::string head(media_type);
    head.push_back('\0');
    const std::uint64_t hash = stable_text_hash(head, body);
    static constexpr char kHex[] = "0123456789abcdef";
    std::string id = "quirewell-image:";
    for (int shift = 60; shift >= 0; shift -= 4) id.push_back(kHex[(hash >> shift) & 0xF]);
    id.push_back('-');
    id += std::to_string(bytes.size());
    return id;
}

ImageHandle make_image_asset(std::shared_ptr<const ImageBytes> bytes, std::string media_type, ImageFormat format,
                             std::uint32_t pixel_width, std::uint32_t pixel_height) {
    if (!bytes) bytes = std::make_shared<const ImageBytes>();
    ImageAsset asset;
    asset.id = image_asset_id(*bytes, media_type);
    asset.format = format != ImageFormat::Other ? format : sniff_image_format(*bytes, media_type);
    asset.bytes = std::move(bytes);
    asset.media_type = std::move(media_type);
    asset.pixel_width = pixel_width;
    asset.pixel_height = pixel_height;
    return ImageHandle(std::make_shared<const ImageAsset>(std::move(asset)));
}

}  // namespace quirewell::core
