#pragma once

// Character references and line-break normalisation of HTML text.

#include <cstdint>
#include <string>
#include <string_view>

#include "core/utf8.h"

namespace quirewell::html_dom {

// Whether a text is decoded as an attribute value: a legacy named reference (no semicolon) followed by "=",
// a letter or a digit is then left as written.
enum class EntityContext : std::uint8_t { Text, Attribute };

// Copies `text` (valid UTF-8) replacing every named, decimal and hexadecimal character reference, and
// normalising CR LF and lone CR to LF and U+0000 to U+FFFD. Never fails: what is not a reference is copied.
std::string decode_html_entity(std::string_view text, EntityContext context);

// CR LF and lone CR become LF, U+0000 becomes U+FFFD; everything else is copied.
std::string normalize_html_text(std::string_view text);
// The same, appended to `out`.
void append_normalized_html_text(std::string_view text, std::string& out);

// Appends the UTF-8 encoding of a code point; anything that is not a scalar value becomes U+FFFD.
using core::append_utf8;

}  // namespace quirewell::html_dom
