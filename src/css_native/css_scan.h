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

namespace quirewell::css_native {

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
inline char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

// Whether the code point has the Unicode White_Space property.
bool is_unicode_space(char32_t cp);

// Decodes the character at `pos` (which must be < text.size()); gives the code point and its byte length.
// A malformed sequence reads as U+FFFD of length 1, so scanners always advance.
std::pair<char32_t, std::size_t> decode_utf8(std::string_view text, std::size_t pos);
// Appends the UTF-8 encoding of `cp` to `out`.
void append_utf8(std::string& out, char32_t cp);

// Trims Unicode White_Space at both ends (or one end); the result views the input.
std::string_view trim_unicode(std::string_view text);
std::string_view trim_unicode_start(std::string_view text);
std::string_view trim_unicode_end(std::string_view text);

// ASCII lower-casing (A-Z only, so the byte length never changes).
std::string ascii_lower(std::string_view text);
bool ascii_iequals(std::string_view a, std::string_view b);
bool ascii_istarts_with(std::string_view text, std::string_view prefix);

// --- scanners -------------------------------------------------------------------------------------------------

// Position just after the escape whose backslash is at `pos`.
std::size_t css_escape_end(std::string_view text, std::size_t pos);

// Decodes the escape whose backslash is at `pos` and moves `pos` past it; nothing for a line continuation.
std::optional<char32_t> consume_css_escape(std::string_view text, std::size_t& pos);

// End position of the numeric prefix of `text` (sign, digits, fraction, exponent); nothing without a digit.
std::optional<std::size_t> scan_number_prefix(std::string_view text);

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

}  // namespace quirewell::css_native
