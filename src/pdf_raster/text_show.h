#pragma once

// Showing one string of Tj or TJ: as a glyph run of the font's embedded program, else as text per character code,
// else as the string's whole text; then the text matrix moves past it. And the advances that move it.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "pdf_raster/interpreter.h"

namespace quirewell::pdf_raster {

// Shows `operand` (or nothing) with `font` (or none) and advances the text matrix. With `in_array` the string is an
// element of TJ: a number moves the matrix by -n/1000 of the font size, and a string that neither draws nor decodes
// to text does not move it.
void show_text_string(const pdf_reader::PdfObject* operand, const PdfFont* font, PdfGraphicsState& state,
                      PdfInterpretContext& context, bool in_array);

std::optional<std::vector<std::uint16_t>> split_character_codes(std::span<const std::uint8_t> bytes, bool two_byte);
std::optional<std::vector<std::uint16_t>> string_operand_codes(const pdf_reader::PdfObject* operand,
                                                               const PdfFont* font);
bool is_word_space_code(const PdfFont& font, std::uint16_t code);
float code_advance(std::uint16_t code, const PdfGraphicsState& state, const PdfFont& font);
std::optional<float> string_advance(const pdf_reader::PdfObject* operand, const PdfGraphicsState& state,
                                    const PdfFont* font, const std::string& text);
float measure_text_advance(const std::string& text, const PdfGraphicsState& state, const PdfFont* font);

}  // namespace quirewell::pdf_raster
