#pragma once

// Image sources of DrawImage: a resource id (a "data:" URI or a local path / file: URI) turned into premultiplied
// pixels, kept in a per-call cache so each distinct source is read and decoded once, and each distinct crop of it
// copied once. A source that cannot be read or decoded is cached as absent and draws nothing; it is not tried
// again within the call.
//
// The rasteriser sits below the asset layer, so reading a file (under the thread's asset policy) and decoding a
// Base64 payload are services its caller hands in; without them a source of that kind is simply absent.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/image_asset.h"
#include "core/image_crop.h"
#include "raster/pixel_buffer.h"

namespace quirewell::raster {

// The caller's ways to bytes. Each returns nothing on any failure; an empty function counts as a failure.
struct ImageSourceAccess {
    // Strict standard Base64 (padded), the payload of a ";base64" data URI.
    std::function<std::optional<std::vector<std::uint8_t>>(std::string_view)> decode_base64;
    // A local path or file: URI, refused where the caller's asset policy forbids files.
    std::function<std::optional<std::vector<std::uint8_t>>(std::string_view)> read_file;
};

// Decoded sources by resource id, and crops by a key of the id and the pixel rectangle; absent entries are
// failures remembered. Node-based, so a pointer to an entry stays valid while others are added. Never evicted.
using RasterImageCache = std::unordered_map<std::string, std::optional<PixelBuffer>>;

// Decodes PNG or JPEG bytes to premultiplied RGBA: a media-type hint holding "png" picks PNG, else one holding
// "jpeg" or "jpg" picks JPEG, else (or with no hint) the signature decides. Nothing when decoding fails or the
// image has no pixels or more than the raster pixel limit.
std::optional<PixelBuffer> decode_image_source(std::span<const std::uint8_t> bytes,
                                               std::optional<std::string_view> hint);

// The cached image of `resource_id`, loading it on first use; null when it is absent. A data: URI is split at its
// first comma; a header holding ";base64" decodes the payload with access.decode_base64 (a payload that does not
// decode is absent: it is never taken for a path), otherwise the payload bytes are used as written. Anything
// else is read with access.read_file. Fails only when memory runs out.
// With `image` (a registered image) its shared bytes are decoded instead, cached under image_cache_key.
core::Result<const PixelBuffer*, RasterError> load_image_resource(RasterImageCache& cache,
                                                                  const ImageSourceAccess& access,
                                                                  std::string_view resource_id,
                                                                  const core::ImageAsset* image = nullptr);

// The cache key of a drawing command's image: a registered image's id in a space of its own (no resource id
// names it), else the resource id.
std::string image_cache_key(std::string_view resource_id, const core::ImageAsset* image);

// The cached copy of `crop` of the whole image `source` (of `resource_id`), copying the rows on first use.
// Fails only when memory runs out.
core::Result<const PixelBuffer*, RasterError> cropped_image(RasterImageCache& cache, std::string_view resource_id,
                                                            const PixelBuffer& source, const core::ImageCrop& crop);

}  // namespace quirewell::raster
