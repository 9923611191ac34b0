/*
 * Builds immutable image assets from encoded bytes and a media type. make_image_asset derives an
 * id from the content, sniffs the format when the caller passes Other, and puts everything in a
 * shared record behind an ImageHandle. Sniffing weighs the media type against byte signatures and
 * tries opens_with_svg_element last. Handles compare by content, so assets built separately from
 * the same data and format are equal; pixel size counts neither in the id nor in equality.
 */
#include "core/image_asset.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "core/stable_hash.h"
#include "core/svg_sniff.h"

namespace quirewell::core {
namespace {

bool media_type_names(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

}  // namespace

bool opens_with_svg_element(std::string_view text) {
    const auto is_space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; };
    const auto trim = [&](std::string_view s) {
        while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
        while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
        return s;
    };
    if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
    // Each pass drops one comment, declaration or processing instruction; the limit of 64 bounds
    // the work on a long prolog. An unterminated piece means no element was found.
    for (int guard = 0; guard < 64; ++guard) {
        text = trim(text);
        // Comments are tested before the general declaration case, which shares their first two
        // characters but ends at the first '>', a character a comment may hold in its text.
        if (text.substr(0, 4) == "<!--") {
            const std::size_t end = text.find("-->");
            if (end == std::string_view::npos) return false;
            text.remove_prefix(end + 3);
        } else if (text.substr(0, 2) == "<?" || text.substr(0, 2) == "<!") {
            const std::size_t end = text.find('>');
            if (end == std::string_view::npos) return false;
            text.remove_prefix(end + 1);
        } else {
            break;
        }
    }
    if (text.empty() || text.front() != '<') return false;
    std::size_t n = 1;
    while (n < text.size() && !is_space(text[n]) && text[n] != '>' && text[n] != '/') ++n;
    std::string_view name = text.substr(1, n - 1);
    // Dropping the namespace prefix lets a name such as x:SVG match.
    if (const std::size_t colon = name.rfind(':'); colon != std::string_view::npos) name.remove_prefix(colon + 1);
    return name.size() == 3 && std::tolower(static_cast<unsigned char>(name[0])) == 's' &&
           std::tolower(static_cast<unsigned char>(name[1])) == 'v' &&
           std::tolower(static_cast<unsigned char>(name[2])) == 'g';
}

bool operator==(const ImageHandle& a, const ImageHandle& b) {
    // Covers two empty handles as well as a shared asset, so past the next line both pointers can
    // be dereferenced.
    if (a.asset_ == b.asset_) return true;
    if (!a.asset_ || !b.asset_) return false;
    const ImageAsset& x = *a.asset_;
    const ImageAsset& y = *b.asset_;
    return x.id == y.id && x.media_type == y.media_type && x.format == y.format &&
           (x.bytes == y.bytes || *x.bytes == *y.bytes);
}

ImageFormat sniff_image_format(std::span<const std::uint8_t> bytes, std::string_view media_type) {
    static constexpr std::uint8_t kPng[8] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
    // Order decides conflicts: an svg media type beats any signature, but a signature beats a png
    // or jpeg media type, so PNG bytes labelled image/jpeg are Png.
    if (media_type_names(media_type, "svg")) return ImageFormat::Svg;
    if (bytes.size() >= 8 && std::equal(kPng, kPng + 8, bytes.begin())) return ImageFormat::Png;
    if (bytes.size() >= 2 && bytes[0] == 0xFF && bytes[1] == 0xD8) return ImageFormat::Jpeg;
    if (media_type_names(media_type, "png")) return ImageFormat::Png;
    if (media_type_names(media_type, "jpeg") || media_type_names(media_type, "jpg")) return ImageFormat::Jpeg;
    // The first markup of a text image lies near its start; a window keeps the sniff cheap on large bytes.
    if (opens_with_svg_element(std::string_view(reinterpret_cast<const char*>(bytes.data()),
                                                std::min<std::size_t>(bytes.size(), 4096))))
        return ImageFormat::Svg;
    return ImageFormat::Other;
}

std::string image_asset_id(std::span<const std::uint8_t> bytes, std::string_view media_type) {
    const std::string_view body(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    std::string head(media_type);
    head.push_back('\0');
    const std::uint64_t hash = stable_text_hash(head, body);
    static constexpr char kHex[] = "0123456789abcdef";
    std::string id = "quirewell-image:";
    // Highest digit first with zeros kept, so the hash part is always 16 digits: 0x2A becomes
    // fourteen zeros and "2a".
    for (int shift = 60; shift >= 0; shift -= 4) id.push_back(kHex[(hash >> shift) & 0xF]);
    id.push_back('-');
    id += std::to_string(bytes.size());
    return id;
}

ImageHandle make_image_asset(std::shared_ptr<const ImageBytes> bytes, std::string media_type, ImageFormat format,
                             std::uint32_t pixel_width, std::uint32_t pixel_height) {
    // Keeps asset.bytes non-null, which the handle comparison relies on when it dereferences it.
    if (!bytes) bytes = std::make_shared<const ImageBytes>();
    ImageAsset asset;
    // The id and the format are worked out before bytes and media_type are moved away.
    asset.id = image_asset_id(*bytes, media_type);
    asset.format = format != ImageFormat::Other ? format : sniff_image_format(*bytes, media_type);
    asset.bytes = std::move(bytes);
    asset.media_type = std::move(media_type);
    asset.pixel_width = pixel_width;
    asset.pixel_height = pixel_height;
    return ImageHandle(std::make_shared<const ImageAsset>(std::move(asset)));
}

}  // namespace quirewell::core
