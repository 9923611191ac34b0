#pragma once

// Font resources of the writer: the registration that chooses a font's kind on first use (an unembedded
// standard Type1 font, an embedded simple font, an embedded composite Type0 font), the font objects the finish
// writes with their programs, descriptors, widths and CMaps, and the Type3 fonts whose glyph procedures are
// glyph outlines.

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>

#include "core/draw_command.h"
#include "core/result.h"
#include "pdf/pdf_writer.h"

namespace quirewell::pdf {

// The name without surrounding Unicode white space, then double quotes, then single quotes.
std::string_view strip_font_quotes(std::string_view name);
// strip_font_quotes with the ASCII letters lowered: the key fonts are shared by.
std::string font_lookup_key(std::string_view name);
// ASCII letters, digits and "-" kept, spaces as "-", the rest dropped; "Helvetica" when nothing is left.
std::string pdf_font_base_name(std::string_view name);
// True for the 14 standard PDF font names (after stripping quotes and lowering).
bool is_standard14_font(std::string_view name);
// The family with quotes stripped, replaced by the registered family when the registry knows it.
std::string canonical_font_name(const PdfWriter& writer, std::string_view family);

// The resource name ("F{n}") of the family's font resource, registering it on first use; fails when the
// profile requires embedding and the family cannot be embedded.
core::Result<std::string> register_font_resource(PdfWriter& writer, std::string_view family);
// The Type3 resource ("T3F{n}") holding the glyph (stroke in thousandths of a glyph unit), or nothing for glyph
// 0, a missing registry or a glyph without outline.
std::optional<std::string> register_type3_font(PdfWriter& writer, std::string_view family, std::uint16_t glyph,
                                               std::uint32_t stroke);

// Adds the names of the fonts the text-string commands of the list use (forms included; glyph runs not).
void collect_command_fonts(std::span<const core::DrawCommand> commands, std::set<std::string>& names);

// The objects of every font resource in key order, then every Type3 font; part of the finish.
core::Result<void> write_font_objects(PdfWriter& writer, std::map<std::string, FontResource>& fonts);
core::Result<void> write_type3_fonts(PdfWriter& writer, const std::map<Type3Key, Type3FontResource>& type3,
                                     const std::map<std::string, FontResource>& fonts);

// A glyph procedure: the text, its bounding box in glyph space and its width.
struct Type3GlyphProc {
    std::string text;
    std::array<float, 4> bbox{};
    float width = 0;
};
Type3GlyphProc write_type3_glyph_procs(const PdfGlyphOutline& outline, std::uint32_t stroke);

// CMaps: the ToUnicode of a composite font (two-byte glyph ids; a code with an empty text gets no entry, so it
// reads as nothing), the encoding CMap of a CFF subset (glyph id to CID) and the ToUnicode of a Type3 font
// (one-byte codes).
std::string write_identity_tounicode_cmap(const std::map<std::uint16_t, std::string>& glyphs);
std::string write_cff_subset_cmap(const std::map<std::uint16_t, std::uint16_t>& cids);
std::string write_tounicode_cmaps(const std::map<std::uint8_t, std::string>& codes);

// "AAAAAA+Base" from the subset's six tag bytes (AAAAAA when they are not UTF-8), or the base name alone.
std::string subset_tag(const PdfFontFace& face, const std::optional<std::array<std::uint8_t, 6>>& tag);

}  // namespace quirewell::pdf
