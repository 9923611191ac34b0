#pragma once

// The images of one render, each registered once: a reference (a bundle asset, a file, a data: URI written in
// the author's HTML or CSS) is resolved and decoded from its text form once, and every reference to equal bytes
// shares one core::ImageAsset (one immutable buffer, its format and pixel size). Boxes and drawing commands then
// carry the handle, and nothing downstream reads the reference again.

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

#include "assets/asset.h"
#include "core/image_asset.h"

namespace quirewell::assets {

// Whether the image's bytes are GIF data (the "GIF87a" or "GIF89a" signature): a format the engine does not
// decode, so such an image is never drawn and its user is told so.
bool is_gif_image(const core::ImageHandle& image);

class ImageRegistry {
public:
    // `bundle` is borrowed for the registry's lifetime; null: the thread's asset context, if any.
    explicit ImageRegistry(const AssetBundle* bundle) : bundle_(bundle) {}

    // The image a reference names, or a null handle when it resolves to nothing (an empty reference, a file that
    // cannot be read, a data: URI that does not decode). A raster image whose header reads carries its pixel
    // size; SVG text has format Svg. The media type is the data: URI's, the bundle asset's (by its source or name
    // suffix, else "application/octet-stream"), and for files "image/svg+xml" for SVG text, else none (the
    // bytes' signature decides). Each reference is resolved once per registry.
    core::ImageHandle image_of(std::string_view reference);
    // image_of, kept only for what can be drawn as a picture: a data: URI, or raster or SVG content.
    core::ImageHandle picture_of(std::string_view reference);

    // What one reference registered as: the image (image_of) and whether it can be drawn (picture_of).
    struct Registered {
        core::ImageHandle image;
        bool picture = false;  // a data: URI, or raster or SVG content
    };
    const Registered& registered(std::string_view reference) { return entry_of(reference); }
    // The same for a reference held in a shared buffer (a stylesheet's url() text, copied into every style that
    // uses it): once the buffer has been seen, a lookup neither hashes nor compares its text again. The registry
    // keeps the buffer alive, so its address cannot come back naming another text.
    const Registered& registered(const std::shared_ptr<const std::string>& reference);
    core::ImageHandle picture_of(const std::shared_ptr<const std::string>& reference) {
        const Registered& entry = registered(reference);
        return entry.picture ? entry.image : core::ImageHandle();
    }

    // The one shared image of equal content (bytes and media type): `image` itself the first time.
    core::ImageHandle intern(core::ImageHandle image);

private:
    const AssetBundle* bundle_;
    using Entry = Registered;
    const Entry& entry_of(std::string_view reference);

    struct TextHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view text) const noexcept { return std::hash<std::string_view>{}(text); }
    };
    std::unordered_map<std::string, Entry, TextHash, std::equal_to<>> by_reference_;
    std::unordered_map<std::string, core::ImageHandle> by_id_;
    struct SharedEntry {
        std::shared_ptr<const std::string> text;  // held so that the address stays this text's
        const Entry* entry;                       // into by_reference_, whose nodes never move
    };
    std::unordered_map<const std::string*, SharedEntry> by_buffer_;
};

}  // namespace quirewell::assets
