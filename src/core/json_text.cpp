/*
 * Escapes in a single pass that appends to the caller's string; json_escape runs it on a fresh
 * one.
 */
#include "core/json_text.h"

namespace quirewell::core {

void append_json_escaped(std::string& out, std::string_view text) {
    static constexpr char kHex[] = "0123456789abcdef";
    // Runs of bytes that need no escape (nearly all of a name or a key) are copied whole.
    std::size_t run = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // Unsigned, so UTF-8 bytes from 0x80 up do not compare below 0x20 where char is signed.
        const auto u = static_cast<unsigned char>(c);
        if (u >= 0x20 && c != '"' && c != '\\') continue;
        // Flushes the pending run, then restarts it just past the escaped byte.
        out.append(text.data() + run, i - run);
        run = i + 1;
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                out += "\\u00";
                out.push_back(kHex[u >> 4]);
                out.push_back(kHex[u & 0xF]);
        }
    }
    // The tail after the last escape, or the whole text if there was none.
    out.append(text.data() + run, text.size() - run);
}

std::string json_escape(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 8);
    append_json_escaped(out, text);
    return out;
}

}  // namespace quirewell::core
