/*
 * Resolves image references and caches the outcome at three levels. The trimmed text leads to an
 * entry, a shared buffer's address is a shortcut to that same entry, and the image id merges equal
 * content reached through different references. Lookups by text and by buffer both end in
 * entry_of, which does the resolving, picks media type and format, and interns the image.
 */
#include "assets/image_registry.h"

#include <memory>
#include <utility>

#include "assets/asset_resolution.h"
#include "assets/data_uri.h"
#include "core/text.h"
#include "image/image.h"

namespace quirewell::assets {

bool is_gif_image(const core::ImageHandle& image) {
    // The size test must come before the signature bytes are indexed.
    if (!image || image->bytes == nullptr || image->bytes->size() < 6) return false;
    const core::ImageBytes& b = *image->bytes;
    return b[0] == 'G' && b[1] == 'I' && b[2] == 'F' && b[3] == '8' && (b[4] == '7' || b[4] == '9') && b[5] == 'a';
}

core::ImageHandle ImageRegistry::image_of(std::string_view reference) { return entry_of(reference).image; }

core::ImageHandle ImageRegistry::picture_of(std::string_view reference) {
    const Entry& entry = entry_of(reference);
    return entry.picture ? entry.image : core::ImageHandle();
}

const ImageRegistry::Entry& ImageRegistry::entry_of(std::string_view reference) {
    const std::string_view trimmed = core::trim_unicode_white_space(reference);
    // Found without copying the reference: a data: URI runs to megabytes.
    if (auto it = by_reference_.find(trimmed); it != by_reference_.end()) return it->second;
    std::string key(trimmed);
    // A failed resolution leaves this entry empty, and it is stored all the same: a file that was
    // missing once is not tried again by this registry.
    Entry entry;
    AssetResolution r = resolve_asset_reference(bundle_, trimmed);
    if (r.success) {
        const bool svg = r.content_kind == "svg";
        std::string media;
        if (r.resolver == "data_uri") {
            media = r.mime.value_or(std::string(kDefaultDataUriMime));
        } else if (r.resolver == "bundle") {
            media = r.mime.value_or(svg ? "image/svg+xml" : std::string(kDefaultDataUriMime));
        } else if (svg) {
            media = "image/svg+xml";
        }
        // Both stay zero unless the header reads and gives two non-zero sizes, so one usable
        // dimension is never stored alone.
        std::uint32_t width = 0, height = 0;
        if (r.content_kind == "raster_image") {
            auto header = image::probe_image_header(r.bytes);
            if (header.ok() && header.value().width != 0 && header.value().height != 0) {
                width = header.value().width;
                height = header.value().height;
            }
        }
        // The format follows the resolution's verdict: SVG only when it found SVG text.
        core::ImageFormat format = core::sniff_image_format(r.bytes, media);
        if (svg) format = core::ImageFormat::Svg;
        else if (format == core::ImageFormat::Svg) format = core::ImageFormat::Other;
        // This empties r.bytes, so the header probe and the format sniffing have to run earlier.
        auto bytes = std::make_shared<const core::ImageBytes>(std::move(r.bytes));
        entry.image = intern(core::make_image_asset(std::move(bytes), std::move(media), format, width, height));
        entry.picture = r.resolver == "data_uri" || svg || r.content_kind == "raster_image";
    }
    return by_reference_.emplace(std::move(key), std::move(entry)).first->second;
}

const ImageRegistry::Registered& ImageRegistry::registered(const std::shared_ptr<const std::string>& reference) {
    static const Registered kNothing;
    if (!reference) return kNothing;
    // The key is the buffer's address, not its text: two buffers with equal text get separate
    // slots pointing to the same entry.
    if (auto it = by_buffer_.find(reference.get()); it != by_buffer_.end()) return *it->second.entry;
    const Entry& entry = entry_of(*reference);
    by_buffer_.emplace(reference.get(), SharedEntry{reference, &entry});
    return entry;
}

core::ImageHandle ImageRegistry::intern(core::ImageHandle image) {
    if (!image) return image;
    // An id already present leaves the map unchanged, and the stored image comes back in place of
    // the new one.
    auto [it, fresh] = by_id_.emplace(image->id, image);
    // Equal ids with unequal bytes cannot share: the later image stays its own.
    if (!fresh && !(it->second == image)) return image;
    return it->second;
}

}  // namespace quirewell::assets
