#pragma once

// Loading assets: the name, the font-extension test, the bytes (local files here; remote bytes are fetched by
// the caller, which alone may call into the host) and the content checks by kind.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "assets/asset.h"
#include "core/result.h"

namespace quirewell::assets {

// What a PDF reader learned about a PDF asset, as far as loading and "Asset.info" need it.
struct PdfAssetFacts {
    std::string pdf_version;
    std::uint64_t page_count = 0;
    bool encrypted = false;
};

// The content checks of fonts and PDFs. The font check gives the font's name (or nothing when the bytes do not
// parse as a font); the PDF check gives the facts or the reader's error text. The asset layer sits below the
// PDF reader, so the default has only its own structural font check and no PDF check (a PDF asset then fails
// with "invalid pdf data: no PDF reader"); the boundary passes the font and PDF readers.
struct AssetContentChecks {
    std::function<std::optional<std::string>(std::span<const std::uint8_t> bytes, std::string_view name)> font_info;
    std::function<core::Result<PdfAssetFacts>(std::span<const std::uint8_t> bytes)> inspect_pdf;
};
AssetContentChecks default_asset_content_checks();

// Whether a path is a remote URL ("http://" or "https://", lower case).
bool is_remote_asset_path(std::string_view path);
// The name of a loaded asset: the given one as it stands; else, for a URL, the text after its last "/" (or
// "remote_asset"); else the path's file name when it is valid UTF-8; else the path.
std::string derive_asset_name(std::string_view path, const std::optional<std::string>& name);
// For a local font: the extension must be ttf, otf, ttc or otc (any case), checked before any read.
core::Result<void> check_font_extension(std::string_view path, AssetKind kind, bool remote);
// The content checks by kind: fonts must parse, PDFs must read, be unencrypted and have pages.
core::Result<void> check_asset_content(AssetKind kind, std::span<const std::uint8_t> bytes, std::string_view name,
                                       const AssetContentChecks& checks);
// The verdict on a PDF asset: nothing when acceptable, else the error text.
std::optional<std::string> validate_pdf_asset(const core::Result<PdfAssetFacts>& facts);

// Loads a local asset (ValueError texts on failure). A remote path fails with "remote asset disabled (set
// remote=True to fetch)" when `remote` is false; with `remote` true the caller fetches the bytes itself and
// calls finish_remote_asset.
core::Result<Asset> load_asset(std::string_view path, AssetKind kind, const std::optional<std::string>& name,
                               bool trusted, bool remote, const AssetContentChecks& checks);
// Completes a remote load with the fetched bytes: the content checks, then the asset.
core::Result<Asset> finish_remote_asset(std::string_view url, AssetKind kind, const std::optional<std::string>& name,
                                        bool trusted, std::vector<std::uint8_t> bytes, const AssetContentChecks& checks);

// The "unknown asset kind: ..." error for a kind text as the caller gave it.
core::Error unknown_asset_kind_error(std::string_view kind_text);

// The facts "Asset.info" reports.
struct AssetInfo {
    std::string name;
    std::string kind;
    std::uint64_t bytes = 0;
    bool trusted = false;
    std::optional<std::string> source;
    std::optional<std::string> font;  // font assets whose bytes parse
    std::optional<PdfAssetFacts> pdf;  // PDF assets
};
// A PDF asset whose bytes no longer read fails with "invalid pdf data: {reader error}".
core::Result<AssetInfo> asset_info(const Asset& asset, const AssetContentChecks& checks);

}  // namespace quirewell::assets
