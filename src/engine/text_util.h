#pragma once

// Small text helpers shared by the option parsers: the quoted debug form that option messages use to show a value
// exactly as it was passed, and the digit readers of option values. (Trimming and ASCII case are core/text.h.)

#include <cstdint>
#include <string>
#include <string_view>

namespace quirewell::engine {

// `text` between double quotes with the escapes of a debug rendering: \" \\ \t \r \n \0, and \u{..} for the
// other control characters.
std::string debug_quoted(std::string_view text);

// True when `text` consists of one or more ASCII digits only.
bool all_ascii_digits(std::string_view text);

// An optional "+" then ASCII digits whose value fits an unsigned 32-bit integer; false otherwise.
bool parse_plus_u32(std::string_view text, std::uint32_t& out);

}  // namespace quirewell::engine
