/*
 * Finds the bytes behind an asset reference and says how they can be drawn. A reference is tried
 * as a data URI, then against a bundle, then as a file, and the first two steps end the search
 * when they match. Bundle lookups compare sets of normalized keys, not raw text. A context that
 * ScopedAssetContext sets for the current thread replaces disk reads with its own bundle, and what
 * that bundle lacks is refused. The SVG and raster functions filter the general result.
 */
#include "assets/asset_resolution.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "assets/data_uri.h"
#include "assets/limits.h"
#include "core/regular_file.h"
#include "core/text.h"
#include "image/image.h"

namespace quirewell::assets {

namespace {

// Null means that files are read from disk. Each thread has its own value, so work passed to
// another thread does not inherit the context.
thread_local std::shared_ptr<const AssetContext> t_asset_context;

bool ends_with(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

std::string_view render_outcome_of(std::string_view kind) {
    if (kind == "svg") return "vector_svg";
    if (kind == "raster_image") return "raster_image";
    return "unsupported";
}

}  // namespace

// The outer context is kept here and put back by the destructor. Nested scopes must therefore end
// in reverse order, on the thread that opened them.
ScopedAssetContext::ScopedAssetContext(std::shared_ptr<const AssetContext> context)
    : previous_(std::move(t_asset_context)) {
    t_asset_context = std::move(context);
}

ScopedAssetContext::~ScopedAssetContext() { t_asset_context = std::move(previous_); }

core::Result<std::vector<std::uint8_t>, AssetIoError> read_asset_file(std::string_view path) {
    using R = core::Result<std::vector<std::uint8_t>, AssetIoError>;
    // The local shared pointer keeps the context alive for the whole lookup. A match is returned
    // as a copy of the asset's bytes.
    if (const auto context = t_asset_context) {
        if (context->bundle) {
            if (const Asset* asset = find_bundle_asset(context->bundle->assets(), path)) return R(asset->bytes);
        }
        // Relaxed order is enough for a plain tally that publishes no other data. Only misses
        // count, and the counter may be absent.
        if (context->refused_reads) context->refused_reads->fetch_add(1, std::memory_order_relaxed);
        return R(AssetIoError{AssetIoErrorKind::PermissionDenied, std::string(kAssetFilesystemBlocked)});
    }
    return core::read_regular_file(path, kMaxAssetFileBytes, "asset");
}

std::optional<std::string> asset_mime_type(std::string_view name) {
    // Fragment and query are cut so that the extension comes last: "a.png?v=1#x" becomes "a.png".
    // Without either mark, find gives npos and substr keeps the whole name.
    name = name.substr(0, name.find('#'));
    name = name.substr(0, name.find('?'));
    if (name.empty()) return std::nullopt;
    const std::string folded = core::ascii_lower(name);
    if (ends_with(folded, ".png")) return "image/png";
    if (ends_with(folded, ".jpg") || ends_with(folded, ".jpeg")) return "image/jpeg";
    if (ends_with(folded, ".gif")) return "image/gif";
    if (ends_with(folded, ".webp")) return "image/webp";
    if (ends_with(folded, ".bmp")) return "image/bmp";
    if (ends_with(folded, ".svg") || ends_with(folded, ".svgz")) return "image/svg+xml";
    return std::nullopt;
}

std::string asset_kind_of(const std::optional<std::string>& mime, std::string_view name,
                          std::span<const std::uint8_t> bytes) {
    // The MIME type and the name outrank the content, so PNG bytes under a name ending in ".svg"
    // are still reported as svg.
    if (mime && mime->find("svg") != std::string::npos) return "svg";
    if (ends_with(core::ascii_lower(name), ".svg")) return "svg";
    if (is_valid_utf8(bytes)) {
        std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        while (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
        text = core::trim_unicode_white_space(text);
        if (text.substr(0, 4) == "<svg") return "svg";
    }
    static constexpr std::uint8_t kPng[8] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
    if (bytes.size() >= 8 && std::equal(kPng, kPng + 8, bytes.begin())) return "raster_image";
    if (bytes.size() >= 2 && bytes[0] == 0xFF && bytes[1] == 0xD8) return "raster_image";
    // Only PNG and JPEG signatures count as raster. GIF bytes end here even with a known MIME
    // type, and render_outcome_of then gives "unsupported".
    return "unknown";
}

// The result is a key for comparison: " Img\Logo.PNG " becomes "img/logo.png". Folding the case
// loses information, so files are opened by the path as written.
std::string normalize_asset_path(std::string_view text) {
    std::string out(core::trim_unicode_white_space(text));
    for (char& c : out) {
        if (c == '\\') c = '/';
    }
    core::ascii_lower_in_place(out);
    return out;
}

std::optional<std::string> parse_file_uri(std::string_view reference) {
    std::string_view t = core::trim_unicode_white_space(reference);
    if (t.substr(0, 7) != "file://") return std::nullopt;
    std::string_view rest = t.substr(7);
    rest = rest.substr(0, rest.find('#'));
    rest = rest.substr(0, rest.find('?'));
    if (rest.empty()) return std::nullopt;
    const auto decoded_bytes = percent_decode_lossy(rest);
    const std::string d(decoded_bytes.begin(), decoded_bytes.end());
    std::string_view e = d;
    while (!e.empty() && e.front() == '/') e.remove_prefix(1);
    if (e.size() >= 2 && e[1] == ':') return std::string(e);
    if (rest.substr(0, 2) == "//") return "\\\\" + std::string(e);
    return d;
}

std::vector<std::string> asset_reference_keys(std::string_view text) {
    std::vector<std::string> keys;
    const std::string_view t = core::trim_unicode_white_space(text);
    if (t.empty()) return keys;
    keys.push_back(normalize_asset_path(t));
    auto add_file_name = [&](std::string_view path) {
        if (auto name = path_file_name(path)) {
            const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(name->data()), name->size());
            if (is_valid_utf8(bytes)) keys.push_back(normalize_asset_path(*name));
        }
    };
    if (auto path = parse_file_uri(t)) {
        keys.push_back(normalize_asset_path(*path));
        add_file_name(*path);
    } else {
        add_file_name(t);
    }
    std::sort(keys.begin(), keys.end());
    keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
    return keys;
}

const Asset* find_bundle_asset(const std::vector<Asset>& assets, std::string_view reference) {
    const std::vector<std::string> wanted = asset_reference_keys(reference);
    if (wanted.empty()) return nullptr;
    for (const Asset& asset : assets) {
        // Assets of other kinds take part only when their source or name has a known image
        // extension, so a style sheet is not returned for an image reference.
        if (asset.kind != AssetKind::Image && asset.kind != AssetKind::Svg) {
            std::optional<std::string> mime;
            if (asset.source) mime = asset_mime_type(*asset.source);
            if (!mime) mime = asset_mime_type(asset.name);
            if (!mime) continue;
        }
        // The asset's name counts only as a whole, while its source adds the path and the file
        // name as keys.
        std::vector<std::string> keys{normalize_asset_path(asset.name)};
        if (asset.source) {
            auto more = asset_reference_keys(*asset.source);
            keys.insert(keys.end(), more.begin(), more.end());
        }
        for (const auto& key : keys) {
            // One shared key is enough. "a/logo.png" finds an asset loaded from "b/logo.png"
            // through the common key "logo.png", and the first such asset in bundle order wins.
            // The pointer refers into the vector and lasts only until that changes.
            if (std::binary_search(wanted.begin(), wanted.end(), key)) return &asset;
        }
    }
    return nullptr;
}

AssetResolution resolve_path_asset(std::string_view t, std::string_view path, std::string_view resolver) {
    AssetResolution out;
    out.source_uri = redact_data_uri(t);
    out.resolver = std::string(resolver);
    out.normalized_uri = std::string(path);
    // The MIME type comes from the path alone and is set before the read, so a failed result
    // carries it too.
    out.mime = asset_mime_type(path);
    auto bytes = read_asset_file(path);
    if (bytes.ok()) {
        out.content_kind = asset_kind_of(out.mime, path, bytes.value());
        out.render_outcome = std::string(render_outcome_of(out.content_kind));
        out.success = true;
        out.bytes = std::move(bytes).value();
    } else {
        out.content_kind = "unknown";
        out.render_outcome = "unresolved";
        out.message = std::move(bytes.error().message);
    }
    return out;
}

AssetResolution resolve_asset_reference(const AssetBundle* bundle, std::string_view reference) {
    const std::string_view t = core::trim_unicode_white_space(reference);
    if (t.empty()) {
        AssetResolution out;
        out.resolver = "empty";
        out.content_kind = "unknown";
        out.render_outcome = "unresolved";
        out.message = "image source is empty";
        return out;
    }
    if (auto decoded = decode_asset_data_uri(t)) {
        AssetResolution out;
        out.source_uri = redacted_data_uri(t, decoded->mime);
        out.normalized_uri = out.source_uri;
        out.resolver = "data_uri";
        out.content_kind = asset_kind_of(decoded->mime, t, decoded->bytes);
        out.render_outcome = std::string(render_outcome_of(out.content_kind));
        // The type and the bytes are moved out only now, because the redacted URI and the content
        // kind are derived from them above.
        out.mime = std::move(decoded->mime);
        out.success = true;
        out.bytes = std::move(decoded->bytes);
        return out;
    }
    const auto context = t_asset_context;
    // A bundle passed by the caller comes first, and the context's bundle stands in only when
    // there is none. The local copy of the context keeps that bundle alive while the raw pointer
    // is used.
    if (bundle == nullptr && context && context->bundle) bundle = context->bundle.get();
    if (bundle != nullptr) {
        if (const Asset* asset = find_bundle_asset(bundle->assets(), t)) {
            AssetResolution out;
            if (asset->source) out.mime = asset_mime_type(*asset->source);
            if (!out.mime) out.mime = asset_mime_type(asset->name);
            out.content_kind = asset_kind_of(out.mime, asset->name, asset->bytes);
            out.render_outcome = std::string(render_outcome_of(out.content_kind));
            out.source_uri = redact_data_uri(t);
            out.resolver = "bundle";
            out.normalized_uri = "bundle://" + asset->name;
            out.asset_name = asset->name;
            out.success = true;
            out.bytes = asset->bytes;
            return out;
        }
    }
    if (auto path = parse_file_uri(t)) return resolve_path_asset(t, *path, "file_uri");
    return resolve_path_asset(t, t, "local_path");
}

std::optional<std::string> resolve_svg_asset(const AssetBundle* bundle, std::string_view reference) {
    AssetResolution resolution = resolve_asset_reference(bundle, reference);
    if (!resolution.success || resolution.content_kind != "svg") return std::nullopt;
    // The kind may rest on the name or MIME type alone, so the bytes are still tested. An ".svgz"
    // file that is still gzip compressed counts as svg but is not UTF-8, and gives nothing.
    if (!is_valid_utf8(resolution.bytes)) return std::nullopt;
    std::string_view text(reinterpret_cast<const char*>(resolution.bytes.data()), resolution.bytes.size());
    while (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
    return std::string(text);
}

std::optional<std::pair<std::uint32_t, std::uint32_t>> resolve_raster_asset(const AssetBundle* bundle,
                                                                            std::string_view reference) {
    AssetResolution resolution = resolve_asset_reference(bundle, reference);
    if (!resolution.success || resolution.content_kind != "raster_image") return std::nullopt;
    auto header = image::probe_image_header(resolution.bytes);
    // A matching signature does not prove a readable header. Zero sizes are refused too, so a
    // caller that gets a pair can divide by either number.
    if (!header.ok() || header.value().width == 0 || header.value().height == 0) return std::nullopt;
    return std::make_pair(header.value().width, header.value().height);
}

}  // namespace quirewell::assets
