/*
 * Quotes text for messages and reads unsigned decimal numbers strictly, without skipping white
 * space or accepting a minus sign.
 */
#include "engine/text_util.h"

#include <cstdint>

#include "core/text.h"

namespace quirewell::engine {

std::string debug_quoted(std::string_view text) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(text.size() + 2);
    out.push_back('"');
    std::size_t pos = 0;
    while (pos < text.size()) {
        const auto [c, len] = core::decode_utf8_at(text, pos);
        // An encoded U+FFFD takes three bytes, so a length of one tells an undecodable byte from
        // the real character.
        if (c == 0xFFFD && len == 1) {  // not reachable for host text, which is valid UTF-8; show the byte itself
            out.push_back(text[pos]);
            ++pos;
            continue;
        }
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\t': out += "\\t"; break;
            case '\r': out += "\\r"; break;
            case '\n': out += "\\n"; break;
            case 0: out += "\\0"; break;
            default:
                // Covers the remaining control characters below 0x20, DEL, and the range 0x80 to
                // 0x9F.
                if (c < 0x20 || c == 0x7F || (c >= 0x80 && c < 0xA0)) {
                    out += "\\u{";
                    bool started = false;
                    for (int shift = 20; shift >= 0; shift -= 4) {
                        const unsigned nibble = (c >> shift) & 0xF;
                        if (nibble != 0 || started || shift == 0) {
                            out.push_back(kHex[nibble]);
                            started = true;
                        }
                    }
                    out.push_back('}');
                } else {
                    out.append(text.substr(pos, len));
                }
        }
        pos += len;
    }
    out.push_back('"');
    return out;
}

bool all_ascii_digits(std::string_view text) {
    if (text.empty()) return false;
    for (char ch : text) {
        if (ch < '0' || ch > '9') return false;
    }
    return true;
}

bool parse_plus_u32(std::string_view text, std::uint32_t& out) {
    // Only one sign is removed, so "+" alone and "++1" both fail the digit test.
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (!all_ascii_digits(text)) return false;
    std::uint64_t value = 0;
    for (char ch : text) {
        value = value * 10 + static_cast<std::uint64_t>(ch - '0');
        // Testing after each digit keeps the 64-bit value from overflowing on long input.
        // 4294967295 passes, 4294967296 does not, and `out` is untouched on failure.
        if (value > 0xFFFFFFFFull) return false;
    }
    out = static_cast<std::uint32_t>(value);
    return true;
}

}  // namespace quirewell::engine
