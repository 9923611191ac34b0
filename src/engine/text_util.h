#pragma once

// Small text helpers shared by the option parsers: white-space trimming, ASCII case folding and the quoted
// debug form that option messages use to show a value exactly as it was passed.

#include <cstdint>
#include <string>
#include <string_view>

namespace quirewell::engine {

// `text` without leading and trailing Unicode White_Space characters. Invalid UTF-8 is never trimmed.
std::string_view trim_white_space(std::string_view text);

// A copy with the ASCII letters A-Z lowered; every other byte unchanged.
std::string ascii_lower(std::string_view text);

// `text` between double quotes with the escapes of a debug rendering: \" \\ \t \r \n \0, and \u{..} for the
// other control characters.
std::string debug_quoted(std::string_view text);

// True when `text` consists of one or more ASCII digits only.
bool all_ascii_digits(std::string_view text);

// An optional "+" then ASCII digits whose value fits an unsigned 32-bit integer; false otherwise.
bool parse_plus_u32(std::string_view text, std::uint32_t& out);

}  // namespace quirewell::engine
