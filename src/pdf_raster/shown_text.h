#pragma once

// The text of the strings a page shows: through the font's ToUnicode map, its encoding and Differences, or as a
// PDF text string.

#include <optional>
#include <string>

#include "pdf_raster/pdf_font.h"

namespace quirewell::pdf_raster {

// The text of a Tj/TJ string operand for `font` (either may be absent); nullopt when there is none.
std::optional<std::string> decode_font_string_text(const pdf_reader::PdfObject* operand, const PdfFont* font);
// Appends the text of a TJ element (a string, an adjustment below -100 as one space, or an array of them).
void append_tj_text(std::string& out, const pdf_reader::PdfObject& element, const PdfFont* font);

}  // namespace quirewell::pdf_raster
