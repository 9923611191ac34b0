/*
 * Decodes, trims, compares and folds UTF-8 text without a locale. Trimming and white space
 * collapsing step through the text by the length each decoded character reports, and a malformed
 * byte counts as one character of length 1, so they move forward even through broken input. The
 * trimming functions return views into the caller's text and copy nothing; the lowering and
 * collapsing ones that return a string build a new one.
 */
#include "core/text.h"

#include "core/utf8.h"

namespace quirewell::core {

namespace {

// Length 1 makes a caller skip just the bad byte and try again at the next.
constexpr DecodedChar kReplacement{0xFFFD, 1};

DecodedChar decode_with(std::string_view text, std::size_t pos, Utf8Reading reading) {
    return reading == Utf8Reading::Strict ? decode_utf8_at(text, pos) : decode_utf8_at_lenient(text, pos);
}

// U+FFFD, what a malformed byte reads as, is not white space, so malformed text is never trimmed.
bool is_white_space_at(std::string_view text, std::size_t pos, Utf8Reading reading, std::size_t& length) {
    const DecodedChar d = decode_with(text, pos, reading);
    length = d.length;
    return is_unicode_white_space(d.code_point);
}

// The character that ends just before text[end]: its start is at most four bytes back, at the first byte that is
// not a continuation byte; nothing unless the character read there ends exactly at `end`.
bool is_white_space_before(std::string_view text, std::size_t end, Utf8Reading reading, std::size_t& length) {
    std::size_t start = end;
    for (std::size_t n = 0; n < 4 && start > 0; ++n) {
        --start;
        if ((static_cast<unsigned char>(text[start]) & 0xC0) != 0x80) break;
    }
    const DecodedChar d = decode_with(text, start, reading);
    // With "a" and a stray 0x80 at the end, the walk back stops at "a", whose length 1 falls short
    // of `end`, so nothing is trimmed.
    if (start + d.length != end) return false;
    length = d.length;
    return is_unicode_white_space(d.code_point);
}

}  // namespace

// Zero-width characters such as U+200B and U+FEFF are not in the set, so trimming keeps them.
bool is_unicode_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

DecodedChar decode_utf8_at(std::string_view text, std::size_t pos) {
    std::uint32_t cp = 0;
    const std::size_t n =
        decode_utf8_scalar(reinterpret_cast<const std::uint8_t*>(text.data()) + pos, text.size() - pos, cp);
    if (n == 0) return kReplacement;
    return {char32_t(cp), n};
}

// An empty text gives 0, the same value as a text that starts with a NUL byte.
char32_t first_utf8_char(std::string_view text) { return text.empty() ? 0 : decode_utf8_at(text, 0).code_point; }

char32_t last_utf8_char(std::string_view text) {
    std::size_t i = text.size();
    while (i > 0 && (static_cast<unsigned char>(text[i - 1]) & 0xC0) == 0x80) --i;
    // i - 1 is now the last byte that is not a continuation byte. An empty text, or one of
    // continuation bytes alone, has none and gives 0.
    return i == 0 ? 0 : decode_utf8_at(text, i - 1).code_point;
}

// Checks only the lead byte's pattern, the room left and the continuation bytes, not the value
// that results: the overlong pair C0 A0 reads as U+0020 with length 2. `pos` must lie inside the
// text, as its byte is read at once.
DecodedChar decode_utf8_at_lenient(std::string_view text, std::size_t pos) {
    const auto b0 = static_cast<unsigned char>(text[pos]);
    if (b0 < 0x80) return {b0, 1};
    std::size_t length = 0;
    char32_t cp = 0;
    if ((b0 & 0xE0) == 0xC0) {
        length = 2, cp = b0 & 0x1F;
    } else if ((b0 & 0xF0) == 0xE0) {
        length = 3, cp = b0 & 0x0F;
    } else if ((b0 & 0xF8) == 0xF0) {
        length = 4, cp = b0 & 0x07;
    } else {
        return kReplacement;
    }
    if (pos + length > text.size()) return kReplacement;
    for (std::size_t i = 1; i < length; ++i) {
        const auto b = static_cast<unsigned char>(text[pos + i]);
        if ((b & 0xC0) != 0x80) return kReplacement;
        // Each continuation byte adds six bits: E2 80 83 starts at 0x2, becomes 0x80 and then
        // 0x2003.
        cp = (cp << 6) | (b & 0x3F);
    }
    return {cp, length};
}

std::string_view trim_unicode_white_space_start(std::string_view text, Utf8Reading reading) {
    std::size_t begin = 0;
    std::size_t length = 0;
    while (begin < text.size() && is_white_space_at(text, begin, reading, length)) begin += length;
    return text.substr(begin);
}

std::string_view trim_unicode_white_space_end(std::string_view text, Utf8Reading reading) {
    std::size_t end = text.size();
    std::size_t length = 0;
    while (end > 0 && is_white_space_before(text, end, reading, length)) end -= length;
    return text.substr(0, end);
}

std::string_view trim_unicode_white_space(std::string_view text, Utf8Reading reading) {
    return trim_unicode_white_space_end(trim_unicode_white_space_start(text, reading), reading);
}

std::optional<std::uint32_t> parse_plus_u32(std::string_view text) {
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    // Tested after the sign is dropped, so "+" alone is refused like an empty text; a second sign
    // fails the digit test.
    if (text.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
        // Checked at each digit, so value never exceeds 42949672959 and cannot wrap its 64 bits,
        // however long the text is.
        if (value > 0xFFFFFFFFull) return std::nullopt;
    }
    return static_cast<std::uint32_t>(value);
}

std::string ascii_lower(std::string_view text) {
    std::string out(text);
    ascii_lower_in_place(out);
    return out;
}

void ascii_lower_in_place(std::string& text) {
    for (char& c : text) c = ascii_lower(c);
}

bool ascii_iequals(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
    }
    return true;
}

bool ascii_istarts_with(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && ascii_iequals(text.substr(0, prefix.size()), prefix);
}

std::string collapse_whitespace(std::string_view text) {
    std::string out;
    std::size_t pos = 0;
    // Start of the word being read, or npos between words.
    std::size_t word_start = std::string_view::npos;
    auto flush = [&](std::size_t end) {
        if (word_start == std::string_view::npos) return;
        // The space goes in front of each word but the first, so none is left at either end: "  a
        // \t b " gives "a b".
        if (!out.empty()) out += ' ';
        out.append(text.substr(word_start, end - word_start));
        word_start = std::string_view::npos;
    };
    while (pos < text.size()) {
        const DecodedChar c = decode_utf8_at(text, pos);
        if (is_unicode_white_space(c.code_point)) {
            flush(pos);
        } else if (word_start == std::string_view::npos) {
            word_start = pos;
        }
        pos += c.length;
    }
    // The last word may have no white space after it to end it; after trailing white space this
    // does nothing.
    flush(text.size());
    return out;
}

}  // namespace quirewell::core
