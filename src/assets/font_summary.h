#pragma once

// What the font resolution trace prints about a registered font: copies of a few facts of the registry's
// record, so the trace never holds on to the registry.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace quirewell::assets {

enum class RegisteredFontSourceKind : std::uint8_t { Directory = 0, File = 1, Bundle = 2, Bytes = 3 };

// The registry record's fields the summary reads (borrowed for the call).
struct RegisteredFontRecordView {
    std::string_view name;
    std::string_view source;
    RegisteredFontSourceKind source_kind = RegisteredFontSourceKind::File;
    bool is_cff = false;
};

struct RegisteredFontSummary {
    std::string name;
    std::string source;
    std::optional<std::string> file_name;
    bool is_cff = false;
    RegisteredFontSourceKind source_kind = RegisteredFontSourceKind::File;
};

// "directory", "file", "bundle" or "bytes".
std::string_view registered_font_source_kind_name(RegisteredFontSourceKind kind);

// The summary of one record: file_name is the source's file name (valid UTF-8), else the trimmed source when
// not empty, else absent.
RegisteredFontSummary summarize_registered_font(const RegisteredFontRecordView& record);

// Looks the family up with `lookup` (the registry's own lookup, which normalises the name) and summarises the
// record; nothing for an unregistered family.
std::optional<RegisteredFontSummary> describe_registered_font(
    const std::function<std::optional<RegisteredFontRecordView>(std::string_view family)>& lookup,
    std::string_view family);

}  // namespace quirewell::assets
