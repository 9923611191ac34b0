#pragma once

// The base encodings of simple PDF fonts and the glyph names of their Differences: how a one-byte character
// code, or a glyph name, becomes text. Used to extract the text a page shows and to draw it by font name.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quirewell::pdf_raster {

enum class PdfBaseEncoding : std::uint8_t { Standard, MacRoman, MacExpert, WinAnsi, PdfDoc };

// "StandardEncoding", "MacRomanEncoding", "MacExpertEncoding", "WinAnsiEncoding", "PDFDocEncoding" (exact).
std::optional<PdfBaseEncoding> parse_pdf_encoding_name(std::string_view name);
// The character of `code` in the encoding, or nullopt where the table has none.
std::optional<char32_t> base_encoding_char(PdfBaseEncoding encoding, std::uint8_t code);
// The text a glyph name stands for: suffixes (".sc" in capitals), uniXXXX and uXXXX[XX] forms, one-byte names
// and the named glyphs of the engine's table. Ligature names give their letters.
std::optional<std::string> glyph_name_to_char(std::string_view name);

}  // namespace quirewell::pdf_raster
