/*
 * Turns a borrowed registry record into a self-contained summary for the font trace. The lookup
 * runs first, then the record's text is copied, so the borrowed views need to stay valid only
 * until the summary is built.
 */
#include "assets/font_summary.h"

#include "assets/asset.h"
#include "assets/data_uri.h"
#include "html_dom/html_parser.h"

namespace quirewell::assets {

std::string_view registered_font_source_kind_name(RegisteredFontSourceKind kind) {
    switch (kind) {
        case RegisteredFontSourceKind::Directory: return "directory";
        case RegisteredFontSourceKind::File: return "file";
        case RegisteredFontSourceKind::Bundle: return "bundle";
        case RegisteredFontSourceKind::Bytes: return "bytes";
    }
    // Reached only when the value lies outside the enumerators, for example after a cast from an
    // integer.
    return "file";
}

RegisteredFontSummary summarize_registered_font(const RegisteredFontRecordView& record) {
    RegisteredFontSummary summary;
    summary.name = std::string(record.name);
    summary.source = std::string(record.source);
    summary.is_cff = record.is_cff;
    summary.source_kind = record.source_kind;
    if (auto file = path_file_name(record.source)) {
        std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(file->data()), file->size());
        if (is_valid_utf8(bytes)) summary.file_name = std::string(*file);
    }
    // Covers both a source without a file name and a file name that is not valid UTF-8.
    if (!summary.file_name) {
        std::string_view trimmed = html_dom::trim_unicode_whitespace(record.source);
        if (!trimmed.empty()) summary.file_name = std::string(trimmed);
    }
    return summary;
}

std::optional<RegisteredFontSummary> describe_registered_font(
    const std::function<std::optional<RegisteredFontRecordView>(std::string_view family)>& lookup,
    std::string_view family) {
    // Calling an empty std::function would throw, so a missing lookup gives the same answer as an
    // unregistered family.
    if (!lookup) return std::nullopt;
    auto record = lookup(family);
    if (!record) return std::nullopt;
    return summarize_registered_font(*record);
}

}  // namespace quirewell::assets
