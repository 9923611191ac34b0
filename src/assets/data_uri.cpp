#include "assets/data_uri.h"

#include "assets/base64.h"

namespace quirewell::assets {

namespace {

int hex_digit(std::uint8_t c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::span<const std::uint8_t> as_bytes(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// The length of the valid UTF-8 sequence at bytes[i], or 0 when it is not one (the maximal invalid prefix is
// then replaced as a single U+FFFD, the usual "substitution of maximal subparts" rule).
std::size_t valid_sequence_length(std::span<const std::uint8_t> bytes, std::size_t i, std::size_t& invalid_length) {
    const std::uint8_t lead = bytes[i];
    invalid_length = 1;
    if (lead < 0x80) return 1;
    std::size_t need;
    std::uint8_t lo = 0x80, hi = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        need = 1;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        need = 2;
        if (lead == 0xE0) lo = 0xA0;
        if (lead == 0xED) hi = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        need = 3;
        if (lead == 0xF0) lo = 0x90;
        if (lead == 0xF4) hi = 0x8F;
    } else {
        return 0;
    }
    for (std::size_t k = 1; k <= need; ++k) {
        if (i + k >= bytes.size()) return 0;
        const std::uint8_t c = bytes[i + k];
        const bool ok = k == 1 ? (c >= lo && c <= hi) : (c >= 0x80 && c <= 0xBF);
        if (!ok) return 0;
        invalid_length = k + 1;
    }
    return need + 1;
}

// Whether one of the ";"-separated parameters after the media type is exactly "base64" (letters in any case);
// "base64" inside a media type or another parameter value does not count.
bool has_base64_parameter(std::string_view metadata) {
    std::size_t pos = metadata.find(';');
    while (pos != std::string_view::npos) {
        const std::size_t next = metadata.find(';', pos + 1);
        const std::string_view parameter =
            metadata.substr(pos + 1, next == std::string_view::npos ? std::string_view::npos : next - pos - 1);
        if (parameter.size() == 6) {
            bool same = true;
            for (std::size_t i = 0; i < 6; ++i) {
                const char c = parameter[i];
                same = same && (c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c) == "base64"[i];
            }
            if (same) return true;
        }
        pos = next;
    }
    return false;
}

}  // namespace

std::string utf8_lossy(std::span<const std::uint8_t> bytes) {
    std::string out;
    out.reserve(bytes.size());
    std::size_t i = 0;
    while (i < bytes.size()) {
        std::size_t invalid = 1;
        std::size_t length = valid_sequence_length(bytes, i, invalid);
        if (length == 0) {
            out += "\xEF\xBF\xBD";
            i += invalid;
            continue;
        }
        out.append(reinterpret_cast<const char*>(bytes.data() + i), length);
        i += length;
    }
    return out;
}

bool is_valid_utf8(std::span<const std::uint8_t> bytes) {
    std::size_t i = 0;
    while (i < bytes.size()) {
        std::size_t invalid = 1;
        std::size_t length = valid_sequence_length(bytes, i, invalid);
        if (length == 0) return false;
        i += length;
    }
    return true;
}

std::vector<std::uint8_t> percent_decode_lossy(std::span<const std::uint8_t> bytes) {
    std::vector<std::uint8_t> raw;
    raw.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size(); ++i) {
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
    std::string_view mime = metadata.substr(0, metadata.find(';'));
    DecodedDataUri out;
    out.mime = mime.empty() ? std::string(kDefaultDataUriMime) : std::string(mime);
    if (has_base64_parameter(metadata)) {
        auto decoded = base64_decode(payload);
        if (!decoded.ok()) return std::nullopt;
        out.bytes = std::move(decoded).value();
    } else {
        out.bytes = percent_decode_lossy(payload);
    }
    return out;
}

std::string redact_data_uri(std::string_view text) {
    auto decoded = decode_asset_data_uri(text);
    if (!decoded) return std::string(text);
    std::string_view metadata = text.substr(0, text.find(','));
    while (metadata.substr(0, 5) == "data:") metadata.remove_prefix(5);
    if (has_base64_parameter(metadata)) return "data:" + decoded->mime + ";base64,<payload>";
    return "data:" + decoded->mime + ",<payload>";
}

}  // namespace quirewell::assets
