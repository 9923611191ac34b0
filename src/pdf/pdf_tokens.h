#pragma once

// The lexical routines of the PDF writer: every number, name, literal string, text string and colour component
// written into an object or a content stream comes from one of these, so a value always has the same bytes.
// Numbers are written from scaled integers, never through floating-point formatting. Pure and thread-safe.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/geometry.h"
#include "core/pt.h"

namespace quirewell::pdf {

// value / 10^scale as a PDF number: "0" for zero, no exponent, no trailing zeros or point. scale <= 18.
std::string format_pdf_number(std::int64_t value, std::uint32_t scale);
void append_pdf_number(std::string& out, std::int64_t value, std::uint32_t scale);
// The same bytes written at `to` (at most kMaxPdfNumberBytes of them); returns their end.
inline constexpr std::size_t kMaxPdfNumberBytes = 48;
char* write_pdf_number(char* to, std::int64_t value, std::uint32_t scale);
// A length in thousandths of a point ("595.276", "12").
inline void append_pt(std::string& out, core::Pt value) { append_pdf_number(out, value.thousandths(), 3); }
inline std::string format_pt(core::Pt value) { return format_pdf_number(value.thousandths(), 3); }
// A 32-bit float with at most six decimals; "0" when not finite.
std::string format_pdf_real(float value);
void append_pdf_real(std::string& out, float value);
// A 64-bit float rounded to `decimals` decimals (half away from zero, saturated); "0" when not finite.
std::string format_pdf_decimal(double value, std::uint32_t decimals);

// The body of a PDF name (without "/"): letters, digits and "-" kept, every other byte as #XX; empty gives "Span".
std::string escape_pdf_name(std::string_view text);
// The body of a literal string (without parentheses): \ ( ) escaped, LF as \n, CR as \r, the rest unchanged.
std::string escape_pdf_literal(std::string_view text);
// A complete text string token: "(...)" for ASCII text, else "<FEFF...>" UTF-16BE in upper-case hex.
std::string encode_pdf_text_string(std::string_view text);
// The UTF-16BE code units of `text` as upper-case hex digits, four per unit, surrogate pairs for characters above
// U+FFFF; invalid UTF-8 bytes become U+FFFD.
void append_utf16be_hex(std::string& out, std::string_view text);

// Indirect references "{n} 0 R" joined by single spaces.
std::string format_refs(std::span<const std::uint32_t> ids);

// The operands of a colour operator: r, g, b unchanged, or c, m, y, k derived (32-bit arithmetic) when `cmyk`.
std::vector<float> pdf_color_components(const core::Color& color, bool cmyk);
// Those components written with format_pdf_real, joined by single spaces.
std::string format_color_components(const core::Color& color, bool cmyk);

}  // namespace quirewell::pdf
