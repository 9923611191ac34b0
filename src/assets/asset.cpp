/*
 * Converts asset kinds to and from their names, joins style sheet texts and cuts the file name
 * from a path. Parsing compares against the names that asset_kind_name gives, so both directions
 * share one spelling. The path function works on the text alone and takes both slashes as
 * separators on any platform.
 */
#include "assets/asset.h"

#include "assets/data_uri.h"
#include "core/text.h"

namespace quirewell::assets {

std::string_view asset_kind_name(AssetKind kind) {
    switch (kind) {
        case AssetKind::Css: return "css";
        case AssetKind::Font: return "font";
        case AssetKind::Image: return "image";
        case AssetKind::Pdf: return "pdf";
        case AssetKind::Svg: return "svg";
        case AssetKind::Other: return "other";
    }
    return "other";
}

std::optional<AssetKind> parse_asset_kind(std::string_view text) {
    const std::string folded = core::ascii_lower(core::trim_unicode_white_space(text));
    // A new kind needs an entry in this list as well as a case in asset_kind_name, or its name
    // would not parse.
    for (AssetKind kind : {AssetKind::Css, AssetKind::Font, AssetKind::Image, AssetKind::Pdf, AssetKind::Svg,
                           AssetKind::Other}) {
        if (folded == asset_kind_name(kind)) return kind;
    }
    return std::nullopt;
}

std::string AssetBundle::css() const {
    std::string out;
    for (const Asset& asset : assets_) {
        if (asset.kind != AssetKind::Css) continue;
        if (!out.empty()) out += "\n\n";
        out += utf8_lossy(asset.bytes);
    }
    return out;
}

std::string concat_css(std::span<const std::string> texts) {
    std::string out;
    for (std::size_t i = 0; i < texts.size(); ++i) {
        // The separator depends on the index, so empty texts keep their place: "a", "" and "b"
        // give a, two line feeds and b.
        if (i > 0) out += '\n';
        out += texts[i];
    }
    return out;
}

std::optional<std::string_view> path_file_name(std::string_view path) {
    // A trailing separator is ignored ("a/b/" names b).
    while (!path.empty() && (path.back() == '/' || path.back() == '\\')) path.remove_suffix(1);
    if (path.empty()) return std::nullopt;
    std::size_t cut = path.find_last_of("/\\");
    std::string_view last = cut == std::string_view::npos ? path : path.substr(cut + 1);
    if (last.empty() || last == "..") return std::nullopt;
    // A drive ("C:") alone is no file name.
    if (cut == std::string_view::npos && last.size() == 2 && last[1] == ':' &&
        ((last[0] >= 'a' && last[0] <= 'z') || (last[0] >= 'A' && last[0] <= 'Z'))) {
        return std::nullopt;
    }
    // A UNC prefix ("\\server" or "\\server\share") alone is no file name.
    if (path.size() >= 2 && path[0] == '\\' && path[1] == '\\') {
        // "\\server\share" has one separator after the prefix and names no file;
        // "\\server\share\a.png" has two and gives a.png.
        std::string_view rest = path.substr(2);
        std::size_t separators = 0;
        for (char c : rest) separators += (c == '/' || c == '\\') ? 1 : 0;
        if (separators <= 1) return std::nullopt;
    }
    if (last == ".") return std::nullopt;
    return last;
}

}  // namespace quirewell::assets
