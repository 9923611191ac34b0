/*
 * Reads CSS text at the character level: it finds where escapes and numbers end, removes comments,
 * splits text at separators, and turns lengths and words into values. The functions work on byte
 * offsets into the caller's view and keep no state between calls. Splitting happens in two passes:
 * one scan over the whole text finds the ranges, then each range goes through strip_css_comments.
 * Functions returning CssResult report failure as a message with an offset, while the value
 * parsers return an empty optional and give no reason.
 */
#include "css_syntax/css_scan.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "core/utf8.h"
#include "css_syntax/limits.h"

namespace quirewell::css_syntax {

void append_utf8(std::string& out, char32_t cp) { core::append_utf8_unchecked(out, std::uint32_t(cp)); }

// The words are views into `text`, so its buffer must outlive them. Empty or all-space text gives
// an empty list.
std::vector<std::string_view> split_unicode_words(std::string_view text) {
    std::vector<std::string_view> words;
    std::size_t p = 0;
    while (p < text.size()) {
        while (p < text.size()) {
            auto [cp, len] = decode_utf8(text, p);
            if (!is_unicode_space(cp)) break;
            p += len;
        }
        const std::size_t start = p;
        while (p < text.size()) {
            auto [cp, len] = decode_utf8(text, p);
            if (is_unicode_space(cp)) break;
            p += len;
        }
        // Trailing space leaves `start` at the end of the text; without this test it would add an
        // empty word.
        if (p > start) words.push_back(text.substr(start, p - start));
    }
    return words;
}

namespace {

// The length is clamped to the bytes left, so a multi-byte character cut off at the end cannot
// carry a position past the text.
std::size_t char_len_at(std::string_view text, std::size_t pos) {
    return std::min(decode_utf8(text, pos).length, text.size() - pos);
}

// After the hex digits of an escape: one white-space character belongs to it (CR LF counts as one).
std::size_t skip_escape_space(std::string_view text, std::size_t pos) {
    if (pos >= text.size()) return pos;
    const char c = text[pos];
    if (c == '\t' || c == '\n' || c == '\f' || c == ' ') return pos + 1;
    if (c == '\r') return (pos + 1 < text.size() && text[pos + 1] == '\n') ? pos + 2 : pos + 1;
    return pos;
}

// The caller must have checked is_hex_digit first, since any character outside 0-9 and a-f is
// computed as if it were A-F.
int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return c - 'A' + 10;
}

// An offset too large for 32 bits saturates at UINT32_MAX instead of wrapping to a misleading
// small position.
CssError make_error(std::string message, std::size_t offset) {
    return CssError{std::move(message), static_cast<std::uint32_t>(std::min<std::size_t>(offset, UINT32_MAX))};
}

}  // namespace

// Skips an escape without decoding it; `pos` must be on the backslash. In "\41 B" from 0, the two
// digits and the one space after them belong to the escape, so the result is 4, the position of B.
std::size_t css_escape_end(std::string_view text, std::size_t pos) {
    if (pos + 1 >= text.size()) return text.size();
    if (!is_hex_digit(text[pos + 1])) return pos + 1 + char_len_at(text, pos + 1);
    std::size_t p = pos + 1;
    int digits = 0;
    while (p < text.size() && digits < 6 && is_hex_digit(text[p])) { ++p; ++digits; }
    if (p >= text.size()) return text.size();
    return skip_escape_space(text, p);
}

// On entry `pos` is on the backslash, and on return it is past the escape, whatever the result. An
// empty result means an escaped line break, which adds no character; callers must go on reading
// rather than treat it as a failure.
std::optional<char32_t> consume_css_escape(std::string_view text, std::size_t& pos) {
    pos += 1;
    if (pos >= text.size()) { pos = text.size(); return char32_t{0xFFFD}; }
    const char c = text[pos];
    if (c == '\n' || c == '\f') { pos += 1; return std::nullopt; }
    if (c == '\r') {
        pos += 1;
        if (pos < text.size() && text[pos] == '\n') pos += 1;
        return std::nullopt;
    }
    if (is_hex_digit(c)) {
        std::uint32_t value = 0;
        int digits = 0;
        // Six digits give at most 0xFFFFFF, so `value` cannot overflow; a seventh hex digit is
        // left as ordinary text.
        while (pos < text.size() && digits < 6 && is_hex_digit(text[pos])) {
            value = value * 16 + std::uint32_t(hex_value(text[pos]));
            ++pos;
            ++digits;
        }
        pos = skip_escape_space(text, pos);
        // Zero, surrogates and values above 0x10FFFF are not usable characters, so they become
        // U+FFFD here, before a caller hands the result to append_utf8.
        if (value == 0 || (value >= 0xD800 && value <= 0xDFFF) || value > 0x10FFFF) return char32_t{0xFFFD};
        return char32_t(value);
    }
    auto [cp, len] = decode_utf8(text, pos);
    pos += std::min(len, text.size() - pos);
    return cp;
}

std::optional<float> parse_css_float(std::string_view text) {
    auto end = scan_number_prefix(text);
    // The number must fill the whole text, so "12px" and "12 " are refused. A match also
    // guarantees at least one digit, which makes s[0] below valid.
    if (!end || *end != text.size()) return std::nullopt;
    std::string s(text);
    if (s[0] == '+') s.erase(0, 1);
    const float v = std::strtof(s.c_str(), nullptr);
    // strtof returns infinity when the number is too large for a float, as with "1e99"; that
    // counts as no value.
    if (!std::isfinite(v)) return std::nullopt;
    return v;
}

// Returns the length of the number at the start of `text` and ignores what follows. Digits may be
// missing on one side of the point but not on both: ".5" and "5." give 2, "." gives nothing.
std::optional<std::size_t> scan_number_prefix(std::string_view text) {
    std::size_t p = 0;
    if (p < text.size() && (text[p] == '+' || text[p] == '-')) ++p;
    bool digit = false;
    while (p < text.size() && is_ascii_digit(text[p])) { ++p; digit = true; }
    if (p < text.size() && text[p] == '.') {
        ++p;
        while (p < text.size() && is_ascii_digit(text[p])) { ++p; digit = true; }
    }
    if (!digit) return std::nullopt;
    if (p < text.size() && (text[p] == 'e' || text[p] == 'E')) {
        // The exponent is tried with a second position, and `p` moves only once a digit is found.
        // So "1e3" gives 3, but "1em" gives 1 and leaves "em" to be read as the unit.
        std::size_t q = p + 1;
        if (q < text.size() && (text[q] == '+' || text[q] == '-')) ++q;
        if (q < text.size() && is_ascii_digit(text[q])) {
            while (q < text.size() && is_ascii_digit(text[q])) ++q;
            p = q;
        }
    }
    return p;
}

bool starts_css_identifier(std::string_view text, std::size_t pos) {
    if (pos >= text.size()) return false;
    const auto c = static_cast<unsigned char>(text[pos]);
    if (c == '_' || c == '\\' || is_ascii_alpha(char(c)) || c >= 0x80) return true;
    // A hyphen needs a letter, "_", "-", a backslash or a non-ASCII byte after it, so "-a" and
    // "--" pass while "-5" does not. A hyphen that ends the text passes too.
    if (c == '-') {
        if (pos + 1 >= text.size()) return true;
        const auto n = static_cast<unsigned char>(text[pos + 1]);
        return n == '-' || n == '\\' || n == '_' || is_ascii_alpha(char(n)) || n >= 0x80;
    }
    return false;
}

namespace {

std::optional<double> parse_decimal(std::string_view number) {
    // std::from_chars does not accept a leading plus sign, though scan_number_prefix does.
    if (!number.empty() && number[0] == '+') number.remove_prefix(1);
    double value = 0;
    auto [ptr, ec] = std::from_chars(number.data(), number.data() + number.size(), value);
    if (ec != std::errc() || ptr != number.data() + number.size() || !std::isfinite(value)) return std::nullopt;
    return value;
}

}  // namespace

// Converts an absolute length to px: "12pt" gives 12 * 1.3333 = 16. Space between number and unit
// is accepted and the unit's case is ignored; relative units and percentages give nothing.
std::optional<float> parse_css_dimension(std::string_view text) {
    text = trim_unicode(text);
    if (text.empty()) return std::nullopt;
    auto end = scan_number_prefix(text);
    if (!end) return std::nullopt;
    auto number = parse_decimal(text.substr(0, *end));
    if (!number) return std::nullopt;
    const std::string unit = ascii_lower(trim_unicode(text.substr(*end)));
    double factor = 0;
    if (unit.empty()) {
        // Only zero may stand without a unit, so "0" is a length and "5" is not.
        if (*number != 0.0) return std::nullopt;
        return 0.0f;
    }
    if (unit == "px") factor = 1;
    else if (unit == "in") factor = 96;
    else if (unit == "cm") factor = 37.79527559055118;
    else if (unit == "mm") factor = 3.7795275590551185;
    else if (unit == "q") factor = 0.9448818897637796;
    else if (unit == "pt") factor = 1.3333333333333333;
    else if (unit == "pc") factor = 16;
    else return std::nullopt;
    const double product = *number * factor;
    // The bound is the largest finite float. It is tested before the cast because converting a
    // double outside the float range is undefined behaviour.
    if (!std::isfinite(product) || std::fabs(product) > 3.4028234663852886e38) return std::nullopt;
    const float narrowed = static_cast<float>(product);
    if (!std::isfinite(narrowed)) return std::nullopt;
    return narrowed;
}

// Comment marks inside a quoted string are kept as text. `base` is the offset of `text` in the
// caller's larger text and is used only for error positions.
CssResult<std::string> strip_css_comments(std::string_view text, std::uint32_t base) {
    std::string out;
    out.reserve(text.size());
    std::size_t p = 0;
    char quote = 0;
    while (p < text.size()) {
        const char c = text[p];
        if (quote) {
            // A backslash inside a string is copied together with the character after it, so an
            // escaped quote does not end the string.
            if (c == '\\' && p + 1 < text.size()) {
                const std::size_t len = 1 + char_len_at(text, p + 1);
                out.append(text.substr(p, len));
                p += len;
                continue;
            }
            out.push_back(c);
            if (c == quote) quote = 0;
            ++p;
            continue;
        }
        if (c == '"' || c == '\'') {
            quote = c;
            out.push_back(c);
            ++p;
            continue;
        }
        if (c == '/' && p + 1 < text.size() && text[p + 1] == '*') {
            const std::size_t close = text.find("*/", p + 2);
            if (close == std::string_view::npos) return make_error("unterminated comment", std::size_t(base) + p);
            const std::size_t after = close + 2;
            if (!out.empty() && after < text.size()) {
                auto [last_cp, last_len] = [&] {
                    std::string_view o(out);
                    // Steps back over at most three UTF-8 continuation bytes to the start of the
                    // last character, so that a multi-byte space is recognised as well.
                    std::size_t s = o.size() - 1;
                    while (s > 0 && (static_cast<unsigned char>(o[s]) & 0xC0) == 0x80 && o.size() - s < 4) --s;
                    return decode_utf8(o, s);
                }();
                (void)last_len;
                const char32_t next_cp = decode_utf8(text, after).code_point;
                if (!is_unicode_space(last_cp) && !is_unicode_space(next_cp)) out.push_back(' ');
            }
            p = after;
            continue;
        }
        out.push_back(c);
        ++p;
    }
    if (quote) return make_error("unterminated string", std::size_t(base) + text.size());
    return std::string(trim_unicode(out));
}

// Empty pieces are kept: with a comma, "a,,b" gives "a", "" and "b", and an empty text gives one
// empty piece.
CssResult<std::vector<std::string>> split_css_top_level(std::string_view text, char separator) {
    if (text.size() > kMaxCssTextBytes)
        return make_error("input exceeds " + std::to_string(kMaxCssTextBytes) + " bytes", kMaxCssTextBytes);
    std::vector<std::pair<std::size_t, std::size_t>> ranges;
    BracketDepth depth;
    std::size_t piece_start = 0;
    const CssScanEnd end = scan_css_top_level(text, 0, [&](std::size_t p, char c) {
        // A separator met below the top level goes to depth.track like any other character and
        // stays in its piece.
        if (c == separator && depth.top_level()) {
            ranges.emplace_back(piece_start, p);
            piece_start = p + 1;
        } else {
            depth.track(c);
        }
        return false;
    });
    if (end.open_comment) return make_error("unterminated comment", end.position);
    if (end.in_string) return make_error("unterminated string", text.size());
    ranges.emplace_back(piece_start, text.size());
    std::vector<std::string> pieces;
    pieces.reserve(ranges.size());
    for (auto [start, end] : ranges) {
        // Passing the piece's start as the base makes an error inside it point into the whole
        // text.
        auto piece = strip_css_comments(text.substr(start, end - start), static_cast<std::uint32_t>(start));
        if (!piece.ok()) return std::move(piece).error();
        pieces.push_back(std::move(piece).value());
    }
    return pieces;
}

// Expects comment-free text, since a comment between "!" and the word would prevent the match. An
// unclosed string is not an error here; the rest simply counts as quoted.
std::pair<std::string, bool> split_important_flag(std::string_view value) {
    BracketDepth depth;
    char quote = 0;
    std::optional<std::size_t> bang;
    std::size_t p = 0;
    while (p < value.size()) {
        const char c = value[p];
        if (c == '\\') { p = css_escape_end(value, p); continue; }
        if (quote) {
            if (c == quote) quote = 0;
            ++p;
            continue;
        }
        if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '!') {
            // A later mark replaces an earlier one, so only the last top-level "!" can begin the
            // flag.
            if (depth.top_level()) bang = p;
        } else {
            depth.track(c);
        }
        ++p;
    }
    // Nothing but the word may follow the mark: "red ! IMPORTANT" gives "red" and true, while "red
    // !important x" is returned whole with false.
    if (bang && ascii_iequals(trim_unicode(value.substr(*bang + 1)), "important"))
        return {std::string(trim_unicode_end(value.substr(0, *bang))), true};
    return {std::string(trim_unicode(value)), false};
}

// One bad item refuses the whole text, and so does a text with no items. Words and strings land in
// the same list, with escapes decoded and quotes dropped, so the caller cannot tell them apart.
std::optional<std::vector<std::string>> split_words_and_strings(std::string_view text, Strings strings) {
    std::vector<std::string> items;
    std::size_t p = 0;
    while (true) {
        while (p < text.size() && is_css_space(text[p])) ++p;
        if (p >= text.size()) break;
        const char c = text[p];
        if (c == '"' || c == '\'') {
            if (strings != Strings::Allowed) return std::nullopt;
            std::string value;
            ++p;
            bool closed = false;
            while (p < text.size()) {
                const char d = text[p];
                if (d == c) { ++p; closed = true; break; }
                // A bare line break refuses the string; an escaped one is taken by the branch
                // below and adds nothing.
                if (d == '\n' || d == '\f' || d == '\r') return std::nullopt;
                if (d == '\\') {
                    if (auto cp = consume_css_escape(text, p)) append_utf8(value, *cp);
                    continue;
                }
                value.push_back(d);
                ++p;
            }
            if (!closed) return std::nullopt;
            items.push_back(std::move(value));
            continue;
        }
        std::string value;
        bool first = true;
        bool lone_hyphen = false;  // the value so far is exactly one "-" written unescaped
        while (p < text.size() && !is_css_space(text[p])) {
            const char d = text[p];
            if (d == '\\') {
                if (auto cp = consume_css_escape(text, p)) append_utf8(value, *cp);
                first = false;
                lone_hyphen = false;
                continue;
            }
            const auto u = static_cast<unsigned char>(d);
            const bool ok = is_ascii_alpha(d) || is_ascii_digit(d) || d == '_' || d == '-' || u >= 0x80;
            if (!ok) return std::nullopt;
            // A word may not begin like a number: "5a" and "-5" are refused, "--5" is accepted. A
            // digit written as an escape, such as "\35", passes because it never reaches this
            // test.
            if (is_ascii_digit(d) && (first || lone_hyphen)) return std::nullopt;
            lone_hyphen = first && d == '-';
            first = false;
            value.push_back(d);
            ++p;
        }
        // A word made only of escaped line breaks ends up empty and is refused.
        if (value.empty()) return std::nullopt;
        items.push_back(std::move(value));
    }
    if (items.empty()) return std::nullopt;
    return items;
}

std::optional<std::string> parse_single_custom_ident(std::string_view text) {
    auto words = split_words_and_strings(text, Strings::Refused);
    if (!words || words->size() != 1) return std::nullopt;
    return std::move((*words)[0]);
}

}  // namespace quirewell::css_syntax
