#pragma once

// Escaping text for HTML and XML output (generated documents, XMP metadata).

#include <cstdint>
#include <string>
#include <string_view>

namespace quirewell::core {

// How an apostrophe is written: "&#39;" (HTML text), "&#x27;" (link attributes) or "&apos;" (XML).
enum class Apostrophe : std::uint8_t { Decimal, Hex, Named };

// `text` with "&", "<", ">", the double quote and the apostrophe replaced by character references, so it reads
// back unchanged as element content or as a quoted attribute value; every other byte is copied.
std::string escape_markup(std::string_view text, Apostrophe apostrophe);

}  // namespace quirewell::core
