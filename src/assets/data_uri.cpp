/*
 * Splits data: URIs into a media type and payload bytes, and rewrites them with the payload hidden
 * for traces. Decoding and redaction run the same Base64 test on the header, so both agree on how
 * a payload is encoded. Percent-encoded payloads also pass through the UTF-8 conversion, while
 * Base64 payloads keep their bytes exactly as decoded.
 */
#include "assets/data_uri.h"

#include "core/base64.h"
#include "core/text.h"
#include "core/utf8.h"

namespace quirewell::assets {

namespace {

int hex_digit(std::uint8_t c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::string_view as_text(std::span<const std::uint8_t> bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

std::span<const std::uint8_t> as_bytes(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// Whether one of the ";"-separated parameters after the media type is exactly "base64" (letters in any case);
// "base64" inside a media type or another parameter value does not count.
bool has_base64_parameter(std::string_view metadata) {
    // Starting at the first semicolon skips the media type. For "image/png;charset=x;base64" the
    // loop tests "charset=x", then "base64". Spaces are not trimmed, so "; base64" does not match.
    std::size_t pos = metadata.find(';');
    while (pos != std::string_view::npos) {
        const std::size_t next = metadata.find(';', pos + 1);
        const std::string_view parameter =
            metadata.substr(pos + 1, next == std::string_view::npos ? std::string_view::npos : next - pos - 1);
        if (core::ascii_iequals(parameter, "base64")) return true;
        pos = next;
    }
    return false;
}

}  // namespace

std::string utf8_lossy(std::span<const std::uint8_t> bytes) {
    return core::utf8_lossy_maximal_subparts(as_text(bytes));
}

bool is_valid_utf8(std::span<const std::uint8_t> bytes) { return core::is_valid_utf8(as_text(bytes)); }

std::vector<std::uint8_t> percent_decode_lossy(std::span<const std::uint8_t> bytes) {
    std::vector<std::uint8_t> raw;
    raw.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // An escape needs two more bytes, so a final "%4" stays as text. A malformed escape keeps
        // its "%" and scanning resumes at the very next byte: "%%41" becomes "%A".
        if (bytes[i] == '%' && i + 2 < bytes.size()) {
            const int hi = hex_digit(bytes[i + 1]);
            const int lo = hex_digit(bytes[i + 2]);
            if (hi >= 0 && lo >= 0) {
                raw.push_back(static_cast<std::uint8_t>(hi * 16 + lo));
                i += 2;
                continue;
            }
        }
        raw.push_back(bytes[i]);
    }
    // Conversion waits until all escapes are decoded, because one character may span several:
    // "%C3%A9" gives the valid pair C3 A9. A lone "%FF" becomes the three bytes of U+FFFD, so
    // arbitrary binary data needs Base64.
    std::string text = utf8_lossy(raw);
    return std::vector<std::uint8_t>(text.begin(), text.end());
}

std::vector<std::uint8_t> percent_decode_lossy(std::string_view text) { return percent_decode_lossy(as_bytes(text)); }

std::optional<DecodedDataUri> decode_asset_data_uri(std::string_view text) {
    if (text.size() < 5 || text.substr(0, 5) != "data:") return std::nullopt;
    const std::size_t comma = text.find(',');
    if (comma == std::string_view::npos) return std::nullopt;
    const std::string_view header = text.substr(0, comma);
    const std::string_view payload = text.substr(comma + 1);
    std::string_view metadata = header;
    while (metadata.substr(0, 5) == "data:") metadata.remove_prefix(5);
    // Without a semicolon the whole header is the media type. Repeated prefixes are already gone,
    // so "data:data:image/png" yields "image/png".
    std::string_view mime = metadata.substr(0, metadata.find(';'));
    DecodedDataUri out;
    out.mime = mime.empty() ? std::string(kDefaultDataUriMime) : std::string(mime);
    if (has_base64_parameter(metadata)) {
        auto decoded = core::base64_decode(payload);
        if (!decoded.ok()) return std::nullopt;
        out.bytes = std::move(decoded).value();
    } else {
        out.bytes = percent_decode_lossy(payload);
    }
    return out;
}

std::string redacted_data_uri(std::string_view text, std::string_view mime) {
    std::string_view metadata = text.substr(0, text.find(','));
    while (metadata.substr(0, 5) == "data:") metadata.remove_prefix(5);
    // Only the Base64 marker is carried over from the header; other parameters, such as a charset,
    // are dropped from the trace form.
    if (has_base64_parameter(metadata)) return "data:" + std::string(mime) + ";base64,<payload>";
    return "data:" + std::string(mime) + ",<payload>";
}

std::string redact_data_uri(std::string_view text) {
    auto decoded = decode_asset_data_uri(text);
    if (!decoded) return std::string(text);
    return redacted_data_uri(text, decoded->mime);
}

}  // namespace quirewell::assets
