#pragma once

// The page content emitter: turns the DrawCommands of one page into the bytes of a PDF content stream and
// registers the resources they need (fonts, ExtGStates, images, optional-content names, structure elements) in
// the writer. Canvas points are y-down from the top-left corner; every absolute point is written as (x, H - y)
// and every relative transform conjugated by that flip, without a global flip matrix.
//
// Families handled here: graphics state and transforms, colours and line state, opacity and blend-mode
// ExtGStates, paths, clips and the painting operators, filled rectangles, images (whole sources; a source clip
// places the whole image), text in standard, simple and composite fonts (composite text character by character
// through the font's cmap), glyph runs and synthetic-bold glyph runs through Type3 fonts, marked content for
// tagging with automatic artifacts, explicit artifacts and optional content. Not yet handled, and skipped
// without output: gradient shadings, form XObjects and transparency groups, filtered and masked forms, backdrop
// filters, shaped text and compiled-flow text overrides.

#include <cstdint>
#include <span>
#include <string>

#include "core/document.h"
#include "core/draw_command.h"
#include "core/result.h"
#include "pdf/pdf_writer.h"

namespace quirewell::pdf {

// The content stream of `commands` on a page of height `page_height`. `tagged_content` is true for page content
// (tags are honoured and untagged painting becomes an artifact on tagged profiles); `page_index` goes into the
// structure elements. Errors of font registration and of writing resource objects end the call.
core::Result<std::string> emit_page_content(PdfWriter& writer, std::span<const core::DrawCommand> commands,
                                            core::Pt page_height, bool tagged_content, std::uint32_t page_index);

// Wraps the content for bleed, printer marks and orientation ("q", a cm, the content, "Q"); unchanged for an
// upright page without bleed or marks.
std::string apply_page_presentation(std::string content, const core::PageGeometry& geometry);

// The final wrapper: "q\n0.99999996 0 0 0.99999996 0 {ty} cm\n", the content, "Q\n"; ty keeps the top edge of
// the media box in place.
std::string wrap_page_content(std::string content, core::Pt media_height);

// The name of the opacity ExtGState of (fill, stroke) in thousandths, written on first use.
core::Result<std::string> write_extgstate(PdfWriter& writer, std::uint16_t fill, std::uint16_t stroke);

// WinAnsiEncoding of a text for a literal string: the escaped body, and the counts of characters replaced by
// "?" and written as two-character substitutes ("<=", ">=").
struct WinAnsiLiteral {
    std::string bytes;
    std::uint32_t replaced = 0;
    std::uint32_t fallbacks = 0;
};
WinAnsiLiteral winansi_literal_string(std::string_view text);

}  // namespace quirewell::pdf
