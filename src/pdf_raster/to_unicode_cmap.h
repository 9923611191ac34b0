#pragma once

// Reading a font's ToUnicode stream: its bfchar and bfrange sections, nothing else. Forgiving: what it does not
// understand is passed over, and it never fails.

#include <cstdint>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "pdf_reader/to_unicode.h"

namespace quirewell::pdf_raster {

struct CMapWord {
    std::string bytes;
};
struct CMapHex {
    std::string bytes;
};
struct CMapArrayOpen {};
struct CMapArrayClose {};
using CMapToken = std::variant<CMapWord, CMapHex, CMapArrayOpen, CMapArrayClose>;

std::vector<CMapToken> tokenize_to_unicode_cmap(std::span<const std::uint8_t> bytes);
// The map of the stream's sections, its ranges indexed for lookup.
pdf_reader::ToUnicodeCMap parse_to_unicode_cmap(std::span<const std::uint8_t> bytes);
// Empty bytes: ""; an odd count: UTF-8 with replacements; an even count: UTF-16BE, lone surrogates as U+FFFD.
std::string utf16be_text_lossy(std::string_view bytes);

}  // namespace quirewell::pdf_raster
