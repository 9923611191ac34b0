#pragma once

// A font of an existing PDF as the page reading road needs it: the family name to draw with, the embedded
// program, the widths of its codes, how codes become glyph ids, and how they become text.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/result.h"
#include "pdf_raster/encodings.h"
#include "pdf_reader/pdf_document.h"
#include "pdf_reader/to_unicode.h"

namespace quirewell::pdf_raster {

using FontProgram = std::shared_ptr<const std::vector<std::uint8_t>>;

struct PdfGlyphMap {
    enum class Kind : std::uint8_t { None, Identity, Table };
    Kind kind = Kind::None;
    std::vector<std::uint16_t> table;  // Kind::Table: the glyph id of code or CID i
};

struct PdfFont {
    std::string name = "Helvetica";  // the cleaned BaseFont, or the family of an engine Type3 name
    // Unique per font object: the family and the font's object id, so that two subsets of one family
    // ("ABCDEF+Arial", "GHIJKL+Arial") keep their own programs. Equals `name` for a font given directly.
    std::string registration_name = "Helvetica";
    FontProgram program;
    std::map<std::uint16_t, float> widths;  // code (simple fonts) or CID (Type0) to width; never negative
    float default_width = 0.0f;
    PdfBaseEncoding base_encoding = PdfBaseEncoding::Standard;
    bool two_byte = false;
    std::map<std::uint8_t, std::string> differences;
    pdf_reader::ToUnicodeCMap to_unicode;
    PdfGlyphMap glyph_map;
    std::uint32_t synthetic_bold = 0;
    bool engine_type3 = false;
    bool type0 = false;
};

// Loads one font object (usually a reference). Fails only when the object itself does not resolve
// ("pdf raster error: missing PDF object N G"); every other fault falls back to a default.
core::Result<PdfFont> load_pdf_font(const pdf_reader::PdfDocument& document, const pdf_reader::PdfObject& font);
// The first of FontFile2, FontFile3, FontFile that decodes to a non-empty program.
FontProgram load_embedded_font_program(const pdf_reader::PdfDocument& document,
                                       const pdf_reader::PdfObject& descriptor);
// BaseFont cleaning: trim, leading slashes, quotes at both ends, a six-letter subset tag and its "+".
std::string clean_base_font_name(std::string_view text);

}  // namespace quirewell::pdf_raster
