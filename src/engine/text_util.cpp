#include "engine/text_util.h"

#include <cstdint>

namespace quirewell::engine {
namespace {

bool is_white_space(char32_t c) {
    switch (c) {
        case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x20: case 0x85: case 0xA0: case 0x1680:
        case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000:
            return true;
        default:
            return c >= 0x2000 && c <= 0x200A;
    }
}

// Decodes the UTF-8 sequence starting at `pos`; returns its length, or 0 for an invalid sequence.
std::size_t decode_at(std::string_view text, std::size_t pos, char32_t& out) {
    const auto b0 = static_cast<unsigned char>(text[pos]);
    if (b0 < 0x80) {
        out = b0;
        return 1;
    }
    std::size_t len = b0 >= 0xF0 ? 4 : b0 >= 0xE0 ? 3 : b0 >= 0xC0 ? 2 : 0;
    if (len == 0 || pos + len > text.size()) return 0;
    char32_t c = b0 & (0x3F >> (len - 1));
    for (std::size_t i = 1; i < len; ++i) {
        const auto b = static_cast<unsigned char>(text[pos + i]);
        if ((b & 0xC0) != 0x80) return 0;
        c = (c << 6) | (b & 0x3F);
    }
    out = c;
    return len;
}

// Length of the UTF-8 sequence that ends at `end` (exclusive), or 0 when it is not valid.
std::size_t decode_before(std::string_view text, std::size_t end, char32_t& out) {
    std::size_t start = end;
    for (int n = 0; n < 4 && start > 0; ++n) {
        --start;
        if ((static_cast<unsigned char>(text[start]) & 0xC0) != 0x80) {
            const std::size_t len = decode_at(text, start, out);
            return len == end - start ? len : 0;
        }
    }
    return 0;
}

}  // namespace

std::string_view trim_white_space(std::string_view text) {
    std::size_t begin = 0;
    std::size_t end = text.size();
    char32_t c = 0;
    while (begin < end) {
        const std::size_t len = decode_at(text, begin, c);
        if (len == 0 || !is_white_space(c)) break;
        begin += len;
    }
    while (end > begin) {
        const std::size_t len = decode_before(text, end, c);
        if (len == 0 || !is_white_space(c)) break;
        end -= len;
    }
    return text.substr(begin, end - begin);
}

std::string ascii_lower(std::string_view text) {
    std::string out(text);
    for (char& ch : out) {
        if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
    }
    return out;
}

std::string debug_quoted(std::string_view text) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(text.size() + 2);
    out.push_back('"');
    std::size_t pos = 0;
    while (pos < text.size()) {
        char32_t c = 0;
        std::size_t len = decode_at(text, pos, c);
        if (len == 0) {  // not reachable for host text, which is valid UTF-8; show the byte itself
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
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (!all_ascii_digits(text)) return false;
    std::uint64_t value = 0;
    for (char ch : text) {
        value = value * 10 + static_cast<std::uint64_t>(ch - '0');
        if (value > 0xFFFFFFFFull) return false;
    }
    out = static_cast<std::uint32_t>(value);
    return true;
}

}  // namespace quirewell::engine
