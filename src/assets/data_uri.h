#pragma once

// data: URIs: splitting into media type and bytes, and the redacted form used in traces.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quirewell::assets {

inline constexpr std::string_view kDefaultDataUriMime = "application/octet-stream";

struct DecodedDataUri {
    std::string mime;
    std::vector<std::uint8_t> bytes;
};

// The media type and bytes of a well-formed "data:" URI (Base64 or percent-encoded payload); nothing when the
// text is not one or its Base64 payload does not decode. Callers trim the text first.
std::optional<DecodedDataUri> decode_asset_data_uri(std::string_view text);

// Decodes %XX escapes ("+" stays), then converts from UTF-8 with replacement: the result is valid UTF-8.
std::vector<std::uint8_t> percent_decode_lossy(std::span<const std::uint8_t> bytes);
std::vector<std::uint8_t> percent_decode_lossy(std::string_view text);

// The trace form of a reference: a data: URI with its payload replaced by "<payload>"; anything else unchanged.
std::string redact_data_uri(std::string_view text);
// The same for a data: URI already decoded with media type `mime` (its payload is not decoded again).
std::string redacted_data_uri(std::string_view text, std::string_view mime);

// Converts bytes from UTF-8, replacing every invalid sequence by U+FFFD.
std::string utf8_lossy(std::span<const std::uint8_t> bytes);
// Whether the bytes are valid UTF-8.
bool is_valid_utf8(std::span<const std::uint8_t> bytes);

}  // namespace quirewell::assets
