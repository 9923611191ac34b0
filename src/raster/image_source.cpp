/*
 * Turns the source named by a drawing command into premultiplied RGBA pixels, and cuts pixel
 * rectangles out of them, with the results stored in a cache the caller owns. Loading computes a
 * key, looks it up and, on a miss, fetches the bytes, decodes them and stores the outcome,
 * including a failed one. Cropping follows the same pattern in the same map but starts from pixels
 * already loaded, so the whole image has to be obtained first. Both hand out pointers into the
 * cache, and a null pointer means there is no image, which is distinct from the out-of-memory
 * error.
 */
#include "raster/image_source.h"

#include <charconv>
#include <cstring>
#include <new>

#include "image/image.h"
#include "raster/limits.h"

namespace quirewell::raster {
namespace {

bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

// The length test comes first because std::equal reads as many bytes as the prefix holds, whatever
// the input's size.
bool starts_with_bytes(std::span<const std::uint8_t> bytes, std::initializer_list<std::uint8_t> prefix) {
    if (bytes.size() < prefix.size()) return false;
    return std::equal(prefix.begin(), prefix.end(), bytes.begin());
}

// The nearest integer to c x a / 255, exactly.
std::uint8_t premultiply(std::uint32_t c, std::uint32_t a) {
    const std::uint32_t v = c * a + 127;
    return std::uint8_t((v + (v >> 8)) >> 8);
}

// Sets hint only for a data: URI; for a path it stays as passed in, so the file's signature
// decides the format.
std::optional<std::vector<std::uint8_t>> source_bytes(const ImageSourceAccess& access, std::string_view id,
                                                      std::optional<std::string>& hint) {
    if (id.size() >= 5 && id.substr(0, 5) == "data:") {
        const std::string_view rest = id.substr(5);
        const std::size_t comma = rest.find(',');
        const std::string_view header = rest.substr(0, comma);
        // With no comma the whole rest counts as header and the payload is empty.
        const std::string_view payload = comma == std::string_view::npos ? std::string_view{} : rest.substr(comma + 1);
        // For example "image/png;base64" gives "image/png".
        const std::string_view media = header.substr(0, header.find(';'));
        hint = media.empty() ? std::string("application/octet-stream") : std::string(media);
        if (contains(header, ";base64")) {
            if (!access.decode_base64) return std::nullopt;
            return access.decode_base64(payload);
        }
        return std::vector<std::uint8_t>(payload.begin(), payload.end());
    }
    if (!access.read_file) return std::nullopt;
    return access.read_file(id);
}

std::string crop_key(std::string_view resource_id, const core::ImageCrop& crop) {
    // A NUL cannot start a usable resource id of its own, so no whole-image key collides with a crop key.
    std::string key;
    // One NUL and four numbers of at most ten digits, each with its comma, take at most 45
    // characters, so 48 spares a reallocation.
    key.reserve(resource_id.size() + 48);
    key.push_back('\0');
    for (const std::uint32_t v : {crop.crop_x, crop.crop_y, crop.crop_width, crop.crop_height}) {
        char digits[12];
        key.append(digits, std::to_chars(digits, digits + sizeof digits, v).ptr);
        // The comma keeps neighbouring numbers apart: without it 1 then 23 and 12 then 3 would
        // give the same key.
        key.push_back(',');
    }
    key.append(resource_id);
    return key;
}

}  // namespace

std::optional<PixelBuffer> decode_image_source(std::span<const std::uint8_t> bytes,
                                               std::optional<std::string_view> hint) {
    std::optional<image::ImageKind> kind;
    // A hint takes precedence over the signature, even one that names neither format: kind then
    // stays unset and image::decode_image gets the bytes without one.
    if (hint) {
        if (contains(*hint, "png")) {
            kind = image::ImageKind::Png;
        } else if (contains(*hint, "jpeg") || contains(*hint, "jpg")) {
            kind = image::ImageKind::Jpeg;
        }
    } else if (starts_with_bytes(bytes, {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A})) {
        kind = image::ImageKind::Png;
    } else if (starts_with_bytes(bytes, {0xFF, 0xD8})) {
        kind = image::ImageKind::Jpeg;
    }
    auto decoded = kind ? image::decode_image_bytes(bytes, *kind) : image::decode_image(bytes);
    if (!decoded.ok()) return std::nullopt;
    image::DecodedImage& d = decoded.value();
    // Widened before multiplying, since the product of two 32-bit sizes can exceed 32 bits.
    const std::uint64_t pixels = std::uint64_t(d.width) * d.height;
    if (pixels == 0 || pixels > kMaxRasterPixels) return std::nullopt;
    PixelBuffer out;
    out.width = d.width;
    out.height = d.height;
    out.data.assign(d.pixels.begin(), d.pixels.end());
    out.data.resize(pixels * 4, 0);  // a short decode leaves the rest transparent
    for (std::uint64_t i = 0; i < pixels * 4; i += 4) {
        std::uint8_t* p = out.data.data() + i;
        const std::uint32_t a = p[3];
        if (a == 255) continue;
        p[0] = premultiply(p[0], a);
        p[1] = premultiply(p[1], a);
        p[2] = premultiply(p[2], a);
    }
    return out;
}

std::string image_cache_key(std::string_view resource_id, const core::ImageAsset* image) {
    if (image == nullptr) return std::string(resource_id);
    std::string key(1, '\x01');
    key += image->id;
    return key;
}

core::Result<const PixelBuffer*, RasterError> load_image_resource(RasterImageCache& cache,
                                                                  const ImageSourceAccess& access,
                                                                  std::string_view resource_id,
                                                                  const core::ImageAsset* image) {
    try {
        const std::string key = image_cache_key(resource_id, image);
        auto found = cache.find(key);
        if (found == cache.end()) {
            std::optional<std::string> hint;
            std::optional<PixelBuffer> decoded;
            if (image != nullptr) {
                // An empty media type must leave the hint unset, because a present but empty one
                // would skip the signature tests.
                if (!image->media_type.empty()) hint = image->media_type;
                decoded = decode_image_source(image->data(),
                                              hint ? std::optional<std::string_view>(*hint) : std::nullopt);
            } else if (auto bytes = source_bytes(access, resource_id, hint)) {
                decoded = decode_image_source(*bytes, hint ? std::optional<std::string_view>(*hint) : std::nullopt);
            }
            // A failed read or decode reaches this point as an empty optional and is stored like a
            // success, which is what stops a second attempt.
            found = cache.emplace(key, std::move(decoded)).first;
        }
        return found->second ? &*found->second : nullptr;
    } catch (const std::bad_alloc&) {
        // An allocation that throws leaves no entry behind, so a later call tries the source
        // again.
        return RasterError::out_of_memory();
    }
}

core::Result<const PixelBuffer*, RasterError> cropped_image(RasterImageCache& cache, std::string_view resource_id,
                                                            const PixelBuffer& source, const core::ImageCrop& crop) {
    try {
        // The key holds the id and the rectangle but nothing of the source's pixels, so one id
        // must stand for the same source throughout the cache's life.
        std::string key = crop_key(resource_id, crop);
        auto found = cache.find(key);
        if (found == cache.end()) {
            std::optional<PixelBuffer> copy;
            // Each offset is checked before it is subtracted, so the unsigned differences cannot
            // wrap, as a sum of offset and size could. With a source 100 wide, crop_x 90 and
            // crop_width 20, 20 <= 10 fails and the crop is stored as absent; it is not trimmed to
            // fit.
            if (crop.crop_width > 0 && crop.crop_height > 0 && crop.crop_x <= source.width &&
                crop.crop_width <= source.width - crop.crop_x && crop.crop_y <= source.height &&
                crop.crop_height <= source.height - crop.crop_y) {
                copy.emplace();
                copy->width = crop.crop_width;
                copy->height = crop.crop_height;
                const std::size_t row_bytes = std::size_t(crop.crop_width) * 4;
                copy->data.resize(row_bytes * crop.crop_height);
                for (std::uint32_t row = 0; row < crop.crop_height; ++row) {
                    // For a source 100 wide with crop_x 10 and crop_y 5, row 2 starts at byte (7 x
                    // 100 + 10) x 4 = 2840. The bounds test above keeps crop_y + row below the
                    // source's height.
                    const std::size_t from = (std::size_t(crop.crop_y + row) * source.width + crop.crop_x) * 4;
                    std::memcpy(copy->data.data() + row * row_bytes, source.data.data() + from, row_bytes);
                }
            }
            found = cache.emplace(std::move(key), std::move(copy)).first;
        }
        return found->second ? &*found->second : nullptr;
    } catch (const std::bad_alloc&) {
        return RasterError::out_of_memory();
    }
}

}  // namespace quirewell::raster
