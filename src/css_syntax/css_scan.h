#pragma once

// The lexical floor of the CSS reader: small pure scanners over UTF-8 text that step over escapes, strings and
// comments, recognise numbers, identifiers and absolute dimensions, split lists at top-level separators and read
// lists of identifiers and strings. Every position is a byte offset on a character boundary.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/result.h"
#include "core/text.h"

namespace quirewell::css_syntax {

// An error of the CSS reader: a message and a byte offset into the whole text handed to the outermost reader.
struct CssError {
    std::string message;
    std::uint32_t offset = 0;
};

template <typename T>
using CssResult = core::Result<T, CssError>;

// --- character classes -------------------------------------------------------------------------------------

// CSS white space: tab, line feed, form feed, carriage return, space.
inline bool is_css_space(char c) { return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' '; }
inline bool is_hex_digit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
inline bool is_ascii_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
inline bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }
// Unicode text as the CSS reader reads it: core's helpers, with characters decoded leniently (overlong forms and
// surrogates give their bits; see core::decode_utf8_at_lenient), so scanners always advance.
using core::ascii_iequals;
using core::ascii_istarts_with;
using core::ascii_lower;
inline bool is_unicode_space(char32_t cp) { return core::is_unicode_white_space(cp); }
// Decodes the character at `pos` (which must be < text.size()); a malformed sequence reads as U+FFFD of length 1.
inline core::DecodedChar decode_utf8(std::string_view text, std::size_t pos) {
    return core::decode_utf8_at_lenient(text, pos);
}
// Appends the UTF-8 encoding of `cp` to `out`.
void append_utf8(std::string& out, char32_t cp);

// Trims Unicode White_Space at both ends (or one end); the result views the input.
inline std::string_view trim_unicode(std::string_view text) {
    return core::trim_unicode_white_space(text, core::Utf8Reading::Lenient);
}
inline std::string_view trim_unicode_start(std::string_view text) {
    return core::trim_unicode_white_space_start(text, core::Utf8Reading::Lenient);
}
inline std::string_view trim_unicode_end(std::string_view text) {
    return core::trim_unicode_white_space_end(text, core::Utf8Reading::Lenient);
}
// The runs of `text` between Unicode white space (views into `text`; none for blank text).
std::vector<std::string_view> split_unicode_words(std::string_view text);

// --- scanners -------------------------------------------------------------------------------------------------

// Position just after the escape whose backslash is at `pos`.
std::size_t css_escape_end(std::string_view text, std::size_t pos);

// Where a top-level scan of CSS text stopped: at the byte the visitor stopped on, at the "/*" of a comment that
// is never closed, or at the end of the text (then possibly inside a string).
struct CssScanEnd {
    std::size_t position = 0;
    bool open_comment = false;
    bool in_string = false;
};

// Reads CSS text from `p` the way the rule and declaration readers do: a backslash escape is skipped whole
// (inside a string too), a quoted string runs to its closing quote and a comment to its "*/". Every other byte
// is passed to `visit(p, c)`, which returns true to stop there.
template <typename Visit>
CssScanEnd scan_css_top_level(std::string_view text, std::size_t p, Visit&& visit) {
    char quote = 0;
    while (p < text.size()) {
        const char c = text[p];
        if (c == '\\') {
            p = css_escape_end(text, p);
            continue;
        }
        if (quote) {
            if (c == quote) quote = 0;
            ++p;
            continue;
        }
        if (c == '/' && p + 1 < text.size() && text[p + 1] == '*') {
            const std::size_t close = text.find("*/", p + 2);
            if (close == std::string_view::npos) return CssScanEnd{p, true, false};
            p = close + 2;
            continue;
        }
        if (c == '"' || c == '\'') {
            quote = c;
        } else if (visit(p, c)) {
            return CssScanEnd{p, false, false};
        }
        ++p;
    }
    return CssScanEnd{p, false, quote != 0};
}

// Nesting of (), [] and {} seen by a top-level scan; a closer without an opener is ignored and the counts
// saturate instead of wrapping.
struct BracketDepth {
    std::uint32_t parens = 0, brackets = 0, braces = 0;

    void track(char c) {
        switch (c) {
            case '(': if (parens != UINT32_MAX) ++parens; break;
            case ')': if (parens) --parens; break;
            case '[': if (brackets != UINT32_MAX) ++brackets; break;
            case ']': if (brackets) --brackets; break;
            case '{': if (braces != UINT32_MAX) ++braces; break;
            case '}': if (braces) --braces; break;
            default: break;
        }
    }
    bool top_level() const { return !parens && !brackets && !braces; }
};

// Calls `visit(p, c)` for each byte of `text` outside quoted strings, in order. The quotes that open and close a
// string are not visited, and inside a string a backslash hides the byte after it. `visit` returns true to stop
// there. Returns whether the text ended inside a string (false when `visit` stopped the scan).
template <typename Visit>
bool for_each_unquoted_byte(std::string_view text, Visit&& visit) {
    char quote = 0;
    for (std::size_t p = 0; p < text.size(); ++p) {
        const char c = text[p];
        if (quote) {
            if (c == '\\') ++p;
            else if (c == quote) quote = 0;
            continue;
        }
        if (c == '"' || c == '\'') {
            quote = c;
        } else if (visit(p, c)) {
            return false;
        }
    }
    return quote != 0;
}

// Decodes the escape whose backslash is at `pos` and moves `pos` past it; nothing for a line continuation.
std::optional<char32_t> consume_css_escape(std::string_view text, std::size_t& pos);

// End position of the numeric prefix of `text` (sign, digits, fraction, exponent); nothing without a digit.
std::optional<std::size_t> scan_number_prefix(std::string_view text);

// The whole of `text` (not trimmed) as a number read to float (a leading "+" dropped): nothing unless the numeric
// prefix covers all of it and the value is finite.
std::optional<float> parse_css_float(std::string_view text);

// Whether an identifier starts at `pos`.
bool starts_css_identifier(std::string_view text, std::size_t pos);

// An absolute length ("12pt", "1in", bare "0") in CSS pixels, as a finite 32-bit float; nothing otherwise.
std::optional<float> parse_css_dimension(std::string_view text);

// The text without comments, trimmed; fails on an unterminated comment or string (offsets plus `base`).
CssResult<std::string> strip_css_comments(std::string_view text, std::uint32_t base);

// Splits at `separator` outside strings, comments and (), [], {}; every piece comment-stripped and trimmed.
// Empty pieces are kept. Fails on texts over kMaxCssTextBytes and unterminated comments or strings.
CssResult<std::vector<std::string>> split_css_top_level(std::string_view text, char separator);

// Takes a trailing top-level "!important" (any case, blanks allowed after "!") off a comment-free value.
std::pair<std::string, bool> split_important_flag(std::string_view value);

// Reads a list of identifiers (escapes decoded) and, when allowed, quoted strings; nothing when any item is
// not one of those or the text holds no item.
enum class Strings : std::uint8_t { Refused, Allowed };
std::optional<std::vector<std::string>> split_words_and_strings(std::string_view text, Strings strings);

// The one identifier of `text`, or nothing.
std::optional<std::string> parse_single_custom_ident(std::string_view text);

}  // namespace quirewell::css_syntax
