#pragma once

// An image as the render holds it: its bytes in one immutable buffer shared by every box and drawing command that
// shows it, the format read from those bytes, and its pixel size. Story building makes one per distinct picture
// (bundle asset, file or data: URI, decoded once); painters that make pictures of their own (raster tiles,
// border-image slices) make theirs the same way. Drawing commands carry the handle; the PDF writer and the
// rasteriser read the bytes through it and key their caches by its id, so each picture is decoded and written
// once however often it is used.

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quirewell::core {

enum class ImageFormat : std::uint8_t { Png, Jpeg, Svg, Other };

using ImageBytes = std::vector<std::uint8_t>;

struct ImageAsset {
    // "quirewell-image:" + 16 hex digits of the content hash + "-" + byte count: equal for equal content (bytes
    // and media type), so caches keyed by it share a picture however many times it was registered.
    std::string id;
    std::shared_ptr<const ImageBytes> bytes;  // never null
    std::string media_type;                   // as the source named it ("image/png"); empty when it named none
    ImageFormat format = ImageFormat::Other;
    std::uint32_t pixel_width = 0;   // raster images whose header was read; 0 otherwise
    std::uint32_t pixel_height = 0;
    std::span<const std::uint8_t> data() const { return *bytes; }
    std::string_view text() const { return {reinterpret_cast<const char*>(bytes->data()), bytes->size()}; }
};

// A shared, immutable image. Two handles are equal when they hold the same image or images of equal content.
class ImageHandle {
public:
    ImageHandle() = default;
    explicit ImageHandle(std::shared_ptr<const ImageAsset> asset) : asset_(std::move(asset)) {}
    const ImageAsset* get() const { return asset_.get(); }
    const ImageAsset& operator*() const { return *asset_; }
    const ImageAsset* operator->() const { return asset_.get(); }
    explicit operator bool() const { return asset_ != nullptr; }
    friend bool operator==(const ImageHandle& a, const ImageHandle& b);

private:
    std::shared_ptr<const ImageAsset> asset_;
};

// SVG for a media type naming "svg"; else the format the bytes say (PNG and JPEG signatures); else the media
// type's ("png", "jpeg"/"jpg"); else SVG for text whose first markup is an svg element; Other otherwise.
ImageFormat sniff_image_format(std::span<const std::uint8_t> bytes, std::string_view media_type);

// The id of bytes under a media type (see ImageAsset::id).
std::string image_asset_id(std::span<const std::uint8_t> bytes, std::string_view media_type);

// Freezes an image: the id is computed here, the format sniffed when `format` is Other.
ImageHandle make_image_asset(std::shared_ptr<const ImageBytes> bytes, std::string media_type,
                             ImageFormat format = ImageFormat::Other, std::uint32_t pixel_width = 0,
                             std::uint32_t pixel_height = 0);

}  // namespace quirewell::core
