#pragma once

// Text over UTF-8 as every module reads it: stepping through characters (strictly, or as leniently as the CSS
// reader does), Unicode white space and trimming, and ASCII case. Positions are byte offsets; every function is
// pure and returns views into its input where it returns text. Built on the decoder of core/utf8.h.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quirewell::core {

// Unicode White_Space: tab, LF, VT, FF, CR, space, U+0085, U+00A0, U+1680, U+2000 to U+200A, U+2028, U+2029,
// U+202F, U+205F, U+3000.
bool is_unicode_white_space(char32_t c);

// One character read at a position: its code point and its length in bytes (never 0, so a scan always advances).
struct DecodedChar {
    char32_t code_point;
    std::size_t length;
};

// The well-formed UTF-8 character at text[pos] (pos < text.size()); U+FFFD with length 1 for anything else.
DecodedChar decode_utf8_at(std::string_view text, std::size_t pos);

// The character at text[pos] (pos < text.size()) as the CSS reader reads it: any lead byte of a 2- to 4-byte form
// (C0 to F7) followed by enough continuation bytes gives the bits it carries, overlong forms, surrogates and values
// above U+10FFFF included; anything else U+FFFD with length 1.
DecodedChar decode_utf8_at_lenient(std::string_view text, std::size_t pos);

// The first and the last character of `text` as decode_utf8_at reads them; 0 for empty text.
char32_t first_utf8_char(std::string_view text);
char32_t last_utf8_char(std::string_view text);

// Which of the two readings above a trim uses to find white-space characters.
enum class Utf8Reading : std::uint8_t { Strict, Lenient };

// `text` without Unicode white space at both ends, at the start, or at the end. A byte that does not start a
// character of the reading is not white space, so malformed text stops the trim.
std::string_view trim_unicode_white_space(std::string_view text, Utf8Reading reading = Utf8Reading::Strict);
std::string_view trim_unicode_white_space_start(std::string_view text, Utf8Reading reading = Utf8Reading::Strict);
std::string_view trim_unicode_white_space_end(std::string_view text, Utf8Reading reading = Utf8Reading::Strict);
// The words of `text` (split at runs of Unicode white space) joined by single spaces: no white space at either end,
// and the empty text for white space only.
std::string collapse_whitespace(std::string_view text);

// ASCII case: only A to Z fold to a to z, so the byte length never changes and UTF-8 stays intact.
inline char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }
std::string ascii_lower(std::string_view text);
// An unsigned decimal of at most 32 bits with an optional leading "+" and nothing else, or nullopt.
std::optional<std::uint32_t> parse_plus_u32(std::string_view text);
void ascii_lower_in_place(std::string& text);
// True when a and b are equal after ASCII folding; every other byte must be equal.
bool ascii_iequals(std::string_view a, std::string_view b);
// True when `text` begins with `prefix` after ASCII folding.
bool ascii_istarts_with(std::string_view text, std::string_view prefix);

}  // namespace quirewell::core
