/*
 * Turns a local path, or bytes the caller has fetched, into a named and checked asset. Both ways
 * derive the name first, because the font check receives it, and return an asset only after
 * check_asset_content has passed; the local way also tests the font extension before it reads. The
 * parsers come in as callbacks, so the same steps run with the default checks or with fuller ones.
 * asset_info calls them again on the stored bytes.
 */
#include "assets/asset_loader.h"

#include <algorithm>
#include <cstring>

#include "assets/asset_resolution.h"
#include "assets/data_uri.h"
#include "core/byte_reader.h"
#include "core/text.h"
#include "sfnt/sfnt.h"

namespace quirewell::assets {

namespace {

// The text of one name record: Windows Unicode (UTF-16BE, kept when printable ASCII) or Macintosh Roman (printable
// ASCII only); empty when neither applies.
std::string ascii_name_text(const sfnt::NameRecord& record) {
    const core::ByteReader& raw = record.string;
    std::string out;
    if (record.platform_id == 3 && (record.encoding_id == 1 || record.encoding_id == 10)) {
        // Two bytes make one unit, high byte first: 00 41 00 62 gives "Ab". The bound k + 1 leaves
        // out an odd last byte.
        for (std::size_t k = 0; k + 1 < raw.size(); k += 2) {
            const std::uint16_t unit = raw.u16(k);
            // One character outside the range discards the whole name, so the caller goes on to
            // the next record instead of using part of it.
            if (unit >= 0x80 || unit < 0x20) return {};
            out.push_back(static_cast<char>(unit));
        }
    } else if (record.platform_id == 1 && record.encoding_id == 0) {
        for (std::size_t k = 0; k < raw.size(); ++k) {
            const std::uint8_t c = raw.u8(k);
            if (c >= 0x80 || c < 0x20) return {};
            out.push_back(static_cast<char>(c));
        }
    }
    return out;
}

// The asset layer's own font check: face 0 of an sfnt (TrueType/OpenType) or a collection has a table directory
// that fits the bytes; the name comes from its name table (PostScript name 6, else full name 4, else family 1),
// "EmbeddedFont" when it has none usable.
std::optional<std::string> minimal_font_info(std::span<const std::uint8_t> bytes, std::string_view) {
    auto dir = sfnt::read_sfnt_directory(bytes, 0);
    if (!dir.ok() || dir.value().tables.empty()) return std::nullopt;
    const std::vector<sfnt::NameRecord> records = sfnt::name_records(dir.value());
    // The wanted ids form the outer loop, so a PostScript name late in the table still wins over a
    // family name that stands before it.
    for (std::uint16_t wanted : {6, 4, 1}) {
        for (const sfnt::NameRecord& record : records) {
            if (record.name_id != wanted) continue;
            std::string name = ascii_name_text(record);
            if (!name.empty()) return name;
        }
    }
    return std::string("EmbeddedFont");
}

}  // namespace

AssetContentChecks default_asset_content_checks() { return AssetContentChecks{minimal_font_info, nullptr}; }

bool is_remote_asset_path(std::string_view path) {
    return path.substr(0, 7) == "http://" || path.substr(0, 8) == "https://";
}

std::string derive_asset_name(std::string_view path, const std::optional<std::string>& name) {
    if (name) return *name;
    if (is_remote_asset_path(path)) {
        std::string_view last = path.substr(path.rfind('/') + 1);
        return last.empty() ? std::string("remote_asset") : std::string(last);
    }
    if (auto file = path_file_name(path)) {
        std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(file->data()), file->size());
        if (is_valid_utf8(bytes)) return std::string(*file);
    }
    return std::string(path);
}

core::Result<void> check_font_extension(std::string_view path, AssetKind kind, bool remote) {
    if (kind != AssetKind::Font || remote) return {};
    std::string extension;
    if (auto file = path_file_name(path)) {
        const std::size_t dot = file->rfind('.');
        // The last dot counts, so "a.b.TTF" gives "ttf". A leading dot starts no extension, which
        // means that a file called just ".ttf" is refused.
        if (dot != std::string_view::npos && dot != 0) {
            extension = core::ascii_lower(file->substr(dot + 1));
        }
    }
    if (extension == "ttf" || extension == "otf" || extension == "ttc" || extension == "otc") return {};
    return core::Error::value("unsupported font format (expected .ttf or .otf)");
}

std::optional<std::string> validate_pdf_asset(const core::Result<PdfAssetFacts>& facts) {
    if (!facts.ok()) return "invalid pdf data: " + facts.error().message;
    // Encryption is tested before the page count, so an encrypted file reported with zero pages
    // gets the encryption message.
    if (facts.value().encrypted) return std::string("encrypted pdf assets are not supported");
    if (facts.value().page_count == 0) return std::string("invalid pdf data: pdf has no pages");
    return std::nullopt;
}

core::Result<void> check_asset_content(AssetKind kind, std::span<const std::uint8_t> bytes, std::string_view name,
                                       const AssetContentChecks& checks) {
    if (kind == AssetKind::Font) {
        // A missing font callback refuses the font just as a failed parse does. Kinds other than
        // fonts and PDFs pass without a look at their bytes.
        if (!checks.font_info || !checks.font_info(bytes, name)) {
            return core::Error::value("invalid font data (unable to parse)");
        }
    } else if (kind == AssetKind::Pdf) {
        core::Result<PdfAssetFacts> facts = checks.inspect_pdf ? checks.inspect_pdf(bytes)
                                                               : core::Result<PdfAssetFacts>(core::Error::value("no PDF reader"));
        if (auto message = validate_pdf_asset(facts)) return core::Error::value(std::move(*message));
    }
    return {};
}

core::Error unknown_asset_kind_error(std::string_view kind_text) {
    return core::Error::value("unknown asset kind: " + std::string(kind_text) +
                              " (expected css|font|image|pdf|svg|other)");
}

core::Result<Asset> load_asset(std::string_view path, AssetKind kind, const std::optional<std::string>& name,
                               bool trusted, bool remote, const AssetContentChecks& checks) {
    Asset asset;
    asset.name = derive_asset_name(path, name);
    // This test runs before the remote one, so a remote font path with another extension and
    // `remote` false reports the font format, not the disabled fetch.
    QW_TRY(check_font_extension(path, kind, remote));
    if (is_remote_asset_path(path)) {
        // A URL fails here in both cases and the flag picks only the message. A local path with
        // `remote` true goes on and is read from disk.
        return core::Error::value(remote ? "remote assets are fetched by the caller"
                                         : "remote asset disabled (set remote=True to fetch)");
    }
    auto bytes = read_asset_file(path);
    if (!bytes.ok()) return core::Error::value(std::move(bytes.error().message));
    asset.bytes = std::move(bytes).value();
    QW_TRY(check_asset_content(kind, asset.bytes, asset.name, checks));
    asset.source = std::string(path);
    asset.trusted = trusted;
    asset.kind = kind;
    return asset;
}

core::Result<Asset> finish_remote_asset(std::string_view url, AssetKind kind, const std::optional<std::string>& name,
                                        bool trusted, std::vector<std::uint8_t> bytes, const AssetContentChecks& checks) {
    Asset asset;
    asset.name = derive_asset_name(url, name);
    // The checks need the bytes before they are moved into the asset below. No extension is tested
    // on this way, so a font is judged by its content alone.
    QW_TRY(check_asset_content(kind, bytes, asset.name, checks));
    asset.bytes = std::move(bytes);
    asset.source = std::string(url);
    asset.trusted = trusted;
    asset.kind = kind;
    return asset;
}

core::Result<AssetInfo> asset_info(const Asset& asset, const AssetContentChecks& checks) {
    AssetInfo info;
    info.name = asset.name;
    info.kind = std::string(asset_kind_name(asset.kind));
    info.bytes = asset.bytes.size();
    info.trusted = asset.trusted;
    info.source = asset.source;
    // A font that does not parse leaves this field empty and the call still succeeds, while an
    // unreadable PDF makes it fail below.
    if (asset.kind == AssetKind::Font && checks.font_info) info.font = checks.font_info(asset.bytes, asset.name);
    if (asset.kind == AssetKind::Pdf) {
        core::Result<PdfAssetFacts> facts = checks.inspect_pdf ? checks.inspect_pdf(asset.bytes)
                                                               : core::Result<PdfAssetFacts>(core::Error::value("no PDF reader"));
        // Only a failed read is an error here. Encryption and the page count are reported as
        // facts, not judged as they are on loading.
        if (!facts.ok()) return core::Error::value("invalid pdf data: " + facts.error().message);
        info.pdf = std::move(facts).value();
    }
    return info;
}

}  // namespace quirewell::assets
