#include "html_dom/entities.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

#include "html_dom/entities_data.h"

namespace quirewell::html_dom {

namespace {

// Names in the table are at most this long, so longer candidates are never looked up.
constexpr std::size_t kLongestReferenceName = 32;

bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }
bool is_ascii_alnum(char c) { return is_ascii_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The windows-1252 meaning of 0x80..0x9F for numeric references; 0 where the value stays as it is.
constexpr std::uint32_t kNumericReplacements[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,
};

const NamedCharacterReference* find_named(std::string_view name) {
    const auto* begin = kNamedCharacterReferences;
    const auto* end = begin + kNamedCharacterReferenceCount;
    const auto* it = std::lower_bound(begin, end, name, [](const NamedCharacterReference& row, std::string_view key) {
        return row.name < key;
    });
    return (it != end && it->name == name) ? it : nullptr;
}

// A numeric reference at text[amp] ("&#..."): appends its character and returns the bytes consumed, or 0.
std::size_t decode_numeric(std::string_view text, std::size_t amp, std::string& out) {
    std::size_t pos = amp + 2;
    bool hex = false;
    if (pos < text.size() && (text[pos] == 'x' || text[pos] == 'X')) {
        hex = true;
        ++pos;
    }
    if (pos >= text.size()) return 0;
    const std::size_t digits_start = pos;
    std::uint64_t value = 0;
    bool overflow = false;
    while (pos < text.size()) {
        int digit = hex ? hex_value(text[pos]) : (is_ascii_digit(text[pos]) ? text[pos] - '0' : -1);
        if (digit < 0) break;
        // Any value past U+10FFFF gives U+FFFD, so saturate instead of wrapping.
        if (!overflow) {
            value = value * (hex ? 16 : 10) + static_cast<std::uint64_t>(digit);
            if (value > 0x10FFFF) overflow = true;
        }
        ++pos;
    }
    if (pos == digits_start) return 0;
    if (pos < text.size() && text[pos] == ';') ++pos;
    std::uint32_t cp;
    if (overflow) {
        cp = 0xFFFD;
    } else if (value >= 0x80 && value <= 0x9F && kNumericReplacements[value - 0x80] != 0) {
        cp = kNumericReplacements[value - 0x80];
    } else if (value == 0 || (value >= 0xD800 && value <= 0xDFFF)) {
        cp = 0xFFFD;
    } else {
        cp = static_cast<std::uint32_t>(value);
    }
    append_utf8(out, cp);
    return pos - amp;
}

// A named reference at text[amp]: appends its characters and returns the bytes consumed, or 0.
std::size_t decode_named(std::string_view text, std::size_t amp, EntityContext context, std::string& out) {
    std::size_t pos = amp + 1;
    while (pos < text.size() && is_ascii_alnum(text[pos])) ++pos;
    std::size_t run = pos - (amp + 1);
    if (run == 0) return 0;
    if (pos < text.size() && text[pos] == ';') ++run;
    for (std::size_t length = std::min(run, kLongestReferenceName); length >= 1; --length) {
        std::string_view candidate = text.substr(amp + 1, length);
        const NamedCharacterReference* row = find_named(candidate);
        if (row == nullptr) continue;
        if (context == EntityContext::Attribute && candidate.back() != ';') {
            std::size_t after = amp + 1 + length;
            if (after < text.size() && (text[after] == '=' || is_ascii_alnum(text[after]))) return 0;
        }
        append_utf8(out, row->first);
        if (row->second != 0) append_utf8(out, row->second);
        return length + 1;
    }
    return 0;
}

}  // namespace

namespace {

// The bytes that decode_html_entity does not copy as they are.
constexpr std::array<bool, 256> kSpecialTextBytes = [] {
    std::array<bool, 256> table{};
    table[static_cast<unsigned char>('&')] = true;
    table[static_cast<unsigned char>('\r')] = true;
    table[0] = true;
    return table;
}();

// Where the first such byte is (text.size() when none): eight bytes a step, as attribute values carrying a data:
// URI run to megabytes.
std::size_t first_special_byte(std::string_view text) {
    constexpr std::uint64_t kOnes = 0x0101010101010101ull;
    constexpr std::uint64_t kHighs = 0x8080808080808080ull;
    const auto has_zero_byte = [](std::uint64_t v) { return ((v - kOnes) & ~v & kHighs) != 0; };
    std::size_t i = 0;
    for (; i + 8 <= text.size(); i += 8) {
        std::uint64_t word;
        std::memcpy(&word, text.data() + i, 8);
        if (has_zero_byte(word) || has_zero_byte(word ^ (kOnes * '&')) || has_zero_byte(word ^ (kOnes * '\r'))) break;
    }
    while (i < text.size() && !kSpecialTextBytes[static_cast<unsigned char>(text[i])]) ++i;
    return i;
}

}  // namespace

void append_normalized_html_text(std::string_view text, std::string& out) {
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c != '\r' && c != '\0') continue;
        out.append(text.data() + start, i - start);
        if (c == '\r') {
            out.push_back('\n');
            if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
        } else {
            out.append("\xEF\xBF\xBD");
        }
        start = i + 1;
    }
    out.append(text.data() + start, text.size() - start);
}

std::string normalize_html_text(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    append_normalized_html_text(text, out);
    return out;
}

std::string decode_html_entity(std::string_view text, EntityContext context) {
    // Most runs (and attribute values) hold no reference, carriage return or NUL: one scan, then one copy.
    if (first_special_byte(text) == text.size()) return std::string(text);
    std::string out;
    out.reserve(text.size());
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t amp = text.find('&', pos);
        if (amp == std::string_view::npos) {
            append_normalized_html_text(text.substr(pos), out);
            break;
        }
        append_normalized_html_text(text.substr(pos, amp - pos), out);
        std::size_t consumed = 0;
        if (amp + 1 < text.size() && text[amp + 1] == '#') {
            consumed = decode_numeric(text, amp, out);
        } else {
            consumed = decode_named(text, amp, context, out);
        }
        if (consumed == 0) {
            out.push_back('&');
            pos = amp + 1;
        } else {
            pos = amp + consumed;
        }
    }
    return out;
}

}  // namespace quirewell::html_dom
