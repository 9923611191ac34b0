#pragma once

// The page content emitter: turns the DrawCommands of one page into the bytes of a PDF content stream and
// registers the resources they need (fonts, ExtGStates, images, optional-content names, structure elements) in
// the writer. Canvas points are y-down from the top-left corner; every absolute point is written as (x, H - y)
// and every relative transform conjugated by that flip, without a global flip matrix.
//
// Families: graphics state and transforms, colours and line state, opacity and blend-mode ExtGStates, paths,
// clips and the painting operators, gradient shadings (axial and radial as shading resources with a luminosity
// soft mask for transparent stops, conic as fans painted in the content), filled rectangles, images (whole, or
// cropped to the pixels under a source clip), forms and transparency groups, masked forms through a soft mask
// built from their mask layers (pdf_soft_mask.h), text in standard, simple and composite fonts (with text shaping
// on, composite text is shown from the glyphs its command carries, as layout shaped it; a string that carries none
// that fit its face is shaped here and its show cached per document), glyph runs and synthetic-bold glyph runs through Type3 fonts, marked content
// for tagging with automatic artifacts, explicit artifacts and optional content, and the text overrides and
// text slots of compiled flow pages.
//
// Filtered forms are drawn by the display-list rasteriser at 300 dpi and embedded as pictures
// (pdf_filtered_form.h); under PDF/A-1, which has no alpha for them, they are drawn unfiltered with one
// "jit.known_loss" record. A masked form that contains a filtered form is pictured whole, mask and all; one
// whose layers give no soft mask is drawn without it, and a "pdf.form.unfiltered" debug record says so.
// A form that draws itself (directly or through other forms) is drawn once; the inner draw is skipped with a
// "pdf.form.cycle" debug record. End commands with nothing open write nothing, so they never close the page's
// own wrappers.

#include <cstdint>
#include <optional>
#include <vector>
#include <span>
#include <string>

#include "core/document.h"
#include "core/draw_command.h"
#include "core/result.h"
#include "pdf/pdf_shaped_text.h"
#include "pdf/pdf_writer.h"

namespace quirewell::pdf {

// A text replacement of a compiled flow page: the DrawString (or, with `transformed`, DrawStringTransformed)
// command at `command_index` is shown with `text` at `x`, or with the ready `prepared` show in a composite font.
struct TextOverride {
    std::uint32_t command_index = 0;
    bool transformed = false;
    std::optional<PreparedShow> prepared;
    std::string text;
    core::Pt x;
    std::string x_text;  // `x` as a PDF number with at most three decimals, as a compiled flow program wrote it
};

// Where the text object of one DrawString or DrawStringTransformed lies in the content: bytes
// [content_start, content_end) run from "BT" to the line feed after "ET".
struct TextSlot {
    bool transformed = false;
    float m00 = 1, m01 = 0, m10 = 0, m11 = 1;  // DrawStringTransformed only
    core::Pt y;
    core::Pt font_size;
    std::string font_name;
    std::uint32_t command_index = 0;
    std::uint32_t content_start = 0;
    std::uint32_t content_end = 0;
};

// Whether the content stream reads markers of key `key`. The others draw nothing, so a page's commands may be
// given without them wherever no command index is asked for (no text overrides, no text slots).
bool page_content_reads_marker(std::string_view key);

// The content stream of `commands` on a page of height `page_height`. `tagged_content` is true for page content
// (tags are honoured and untagged painting becomes an artifact on tagged profiles); `page_index` goes into the
// structure elements. Errors of font registration and of writing resource objects end the call.
core::Result<std::string> emit_page_content(PdfWriter& writer, std::span<const core::DrawCommand> commands,
                                            core::Pt page_height, bool tagged_content, std::uint32_t page_index);
// The same with the text overrides of a compiled flow page (strictly increasing command indexes, each naming a
// text command of the expected kind) and, when `text_slots` is given, the slots of every text shown (overridden or
// not), in command order.
core::Result<std::string> emit_page_content(PdfWriter& writer, std::span<const core::DrawCommand> commands,
                                            core::Pt page_height, bool tagged_content, std::uint32_t page_index,
                                            std::span<const TextOverride> overrides, std::vector<TextSlot>* text_slots);

// Stores a form definition under its resource id. The first definition of an id stays; an id defined again with
// other content (another box, commands or isolation) gets a derived key for the new content, and later draws of
// the id show the definition met last, so a page never shows another page's drawing under a shared id.
// `shared`, when not null, is the content itself (a rendering many pages show): it is kept by reference and a
// definition with the same reference is known equal without comparing commands; `commands` is then not read.
// `stored`, when not null, holds `commands` themselves (the body of a definition nested in a form already kept):
// kept by reference instead of a copy, so a chain of nested groups is stored once, not once per level.
void register_form_definition(PdfWriter& writer, const std::string& resource_id, core::Pt width, core::Pt height,
                              const core::CommandList& commands, bool isolated,
                              const std::shared_ptr<const core::CommandList>& shared = nullptr,
                              const std::shared_ptr<const core::CommandList>& stored = nullptr);

// The resource name ("Fm{n}") of the form currently defined under `resource_id`, written on first use; nothing
// when the id has no definition or the form is already being emitted (a cycle).
core::Result<std::optional<std::string>> materialize_form_xobject(PdfWriter& writer, const std::string& resource_id);
// There is no shifted copy of a form (a form drawn again at an offset for a filter's shadow or offset): every
// filtered form is drawn as a picture of the form through its filter (pdf_filtered_form.h), shadows and offsets
// included, and under PDF/A-1, which refuses pictures with alpha, the form is drawn unfiltered in its place. A
// filter written as vector content would add materialize_offset_form_xobject here: the form written once more
// as a group keyed "{name}#filter-offset:{dx}:{dy}" (thousandths of a point) with its content moved by the offset.

// Whether some text command of the list (or of a form defined in it, at any depth) holds a slot placeholder.
bool form_contains_text_slot(std::span<const core::DrawCommand> commands);

// The fill and stroke colour operators of a colour in the writer's colour mode ("r g b rg" or "c m y k k").
std::string emit_fill_color(const core::Color& color, bool cmyk);
std::string emit_stroke_color(const core::Color& color, bool cmyk);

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

// A digest of a command list's content: the text form of each command, a nested form's body by its own digest.
// Equal content gives equal digests. Lists inside kept definitions (`kept`) are remembered by address.
std::uint64_t form_body_digest(PdfWriter& writer, const core::CommandList& list, bool kept);

// The first n characters of a text followed by "...", or the whole text when it is no longer.
std::string text_sample_prefix(std::string_view text, std::size_t n);

}  // namespace quirewell::pdf
