#pragma once

// Assets and bundles: the user's fonts, images, SVG and PDF files and style sheets, each with the kind the
// caller stated. Loading reads a local file (remote fetching is done by the caller, see asset_loader.h).

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quirewell::assets {

enum class AssetKind : std::uint8_t { Css = 0, Font = 1, Image = 2, Pdf = 3, Svg = 4, Other = 5 };

// "css", "font", "image", "pdf", "svg" or "other".
std::string_view asset_kind_name(AssetKind kind);
// The kind of a name: trimmed, ASCII case folded; nothing for any other text (the empty one included).
std::optional<AssetKind> parse_asset_kind(std::string_view text);

struct Asset {
    std::string name;
    std::vector<std::uint8_t> bytes;
    std::optional<std::string> source;  // the path or URL it was loaded from, as given
    bool trusted = false;
    AssetKind kind = AssetKind::Other;
};

// The assets in the order they were added; duplicates allowed, lookups take the first match.
class AssetBundle {
public:
    const std::vector<Asset>& assets() const { return assets_; }
    // Appends a copy: the bundle owns its assets.
    void add(const Asset& asset) { assets_.push_back(asset); }
    void add(Asset&& asset) { assets_.push_back(std::move(asset)); }
    // The CSS assets' texts (UTF-8 with replacement) joined by two line feeds; empty ones add no separator.
    std::string css() const;

private:
    std::vector<Asset> assets_;
};

// The texts joined by one line feed.
std::string concat_css(std::span<const std::string> texts);

// The last component of a path split at "/" and "\" (a trailing separator ignored); none for "..", a root,
// a drive ("C:") or a UNC prefix. The view borrows from `path`.
std::optional<std::string_view> path_file_name(std::string_view path);

}  // namespace quirewell::assets
