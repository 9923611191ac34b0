#pragma once

// UTF-8 encoding and strict decoding shared by the parsers (HTML, XML, CSS, ICC text).

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace quirewell::core {

// Appends the UTF-8 encoding of a code point; anything that is not a Unicode scalar value (a surrogate or a
// value above U+10FFFF) becomes U+FFFD.
void append_utf8(std::string& out, std::uint32_t code_point);

// Appends the 1- to 4-byte UTF-8 form of any value below 2^21 as it is, surrogates and values above U+10FFFF
// included: for callers that re-encode what a lenient decoder read, so such bytes are written back unchanged.
void append_utf8_unchecked(std::string& out, std::uint32_t code_point);

// Decodes the well-formed UTF-8 sequence at the start of `bytes` (`size` bytes available): returns its length
// (1 to 4) and stores its scalar value in `code_point`, or returns 0 (leaving `code_point` unspecified) when the
// bytes there are not one: a bad lead or continuation byte, a truncated, overlong or surrogate form, or a value
// above U+10FFFF.
std::size_t decode_utf8_scalar(const std::uint8_t* bytes, std::size_t size, std::uint32_t& code_point);

// True when `bytes` is entirely well-formed UTF-8 (the empty text included).
bool is_valid_utf8(std::string_view bytes);

// `bytes` read as UTF-8 with every byte that does not start a well-formed sequence replaced by U+FFFD.
std::string utf8_lossy(std::string_view bytes);

// `bytes` read as UTF-8 with each maximal subpart of an ill-formed sequence (the longest start of a well-formed
// sequence that is cut short, else a single byte) replaced by one U+FFFD: the Unicode-recommended practice, which
// Python's "replace" error handler follows ("\xE2\x80A" gives one U+FFFD and "A").
std::string utf8_lossy_maximal_subparts(std::string_view bytes);

}  // namespace quirewell::core
