#pragma once

// Resolving an image reference (img src, url(), list-style image, watermark) to bytes: a data: URI, then a
// bundle asset, then a file: URI, then a local path. One record says which way it went and why it failed.

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "assets/asset.h"
#include "core/regular_file.h"
#include "core/result.h"

namespace quirewell::assets {

struct AssetResolution {
    std::string source_uri;      // the trimmed reference in trace form (redact_data_uri)
    std::string resolver;        // "empty", "data_uri", "bundle", "file_uri" or "local_path"
    std::string content_kind;    // "svg", "raster_image" or "unknown"
    std::string render_outcome;  // "vector_svg", "raster_image", "unsupported" or "unresolved"
    std::optional<std::string> normalized_uri;
    std::optional<std::string> mime;
    std::optional<std::string> asset_name;
    std::optional<std::string> message;
    bool success = false;
    std::vector<std::uint8_t> bytes;
};

using AssetIoErrorKind = core::FileReadErrorKind;
using AssetIoError = core::FileReadError;

// The text of the refusal when the thread's asset context forbids filesystem access.
inline constexpr std::string_view kAssetFilesystemBlocked =
    "ASSET_FILESYSTEM_BLOCKED: Supply asset bytes in the bundle or a data URI";

// An optional per-thread asset context. While one is installed, resolution uses its bundle when the caller
// gives none, and file reads are served only from that bundle: any other read is refused with
// kAssetFilesystemBlocked (and counted) without touching the filesystem. Nothing installs one by default.
struct AssetContext {
    std::shared_ptr<const AssetBundle> bundle;
    std::shared_ptr<std::atomic<std::uint64_t>> refused_reads;
};

// Installs `context` on this thread for the guard's lifetime (restoring the previous one afterwards).
class ScopedAssetContext {
public:
    explicit ScopedAssetContext(std::shared_ptr<const AssetContext> context);
    ~ScopedAssetContext();
    ScopedAssetContext(const ScopedAssetContext&) = delete;
    ScopedAssetContext& operator=(const ScopedAssetContext&) = delete;

private:
    std::shared_ptr<const AssetContext> previous_;
};

// Resolves a reference; never fails (a failure is a record with success false).
AssetResolution resolve_asset_reference(const AssetBundle* bundle, std::string_view reference);
// Reads `path` for the trimmed reference `t` and names the way ("file_uri" or "local_path").
AssetResolution resolve_path_asset(std::string_view t, std::string_view path, std::string_view resolver);

// The SVG text (UTF-8, leading U+FEFF removed) of an SVG reference.
std::optional<std::string> resolve_svg_asset(const AssetBundle* bundle, std::string_view reference);
// The pixel size of a PNG or JPEG reference (both non-zero).
std::optional<std::pair<std::uint32_t, std::uint32_t>> resolve_raster_asset(const AssetBundle* bundle,
                                                                            std::string_view reference);

// Reads a whole local file: regular files only, at most kMaxAssetFileBytes. A FIFO, device or directory fails
// at once (it is never read), so no document can hang or exhaust memory through a path.
core::Result<std::vector<std::uint8_t>, AssetIoError> read_asset_file(std::string_view path);

// "image/png", "image/jpeg", "image/gif", "image/webp", "image/bmp" or "image/svg+xml" from a name's suffix.
std::optional<std::string> asset_mime_type(std::string_view name);
// "svg", "raster_image" or "unknown" from the media type, the name and the bytes.
std::string asset_kind_of(const std::optional<std::string>& mime, std::string_view name,
                          std::span<const std::uint8_t> bytes);
// Trimmed, "\" replaced by "/", ASCII letters lower-cased.
std::string normalize_asset_path(std::string_view text);
// The sorted, unique keys under which a reference or path finds a bundle asset.
std::vector<std::string> asset_reference_keys(std::string_view text);
// The first image-candidate asset sharing a key with the reference.
const Asset* find_bundle_asset(const std::vector<Asset>& assets, std::string_view reference);
// The local path of a "file://" URI, or nothing.
std::optional<std::string> parse_file_uri(std::string_view reference);

}  // namespace quirewell::assets
