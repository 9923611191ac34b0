#pragma once

// What a reflow worker hands the writer for one record, and how the writer writes it. A record served by a
// compiled flow program carries the program's shared display document with its identity (a counter, never an
// address), one list of text overrides per page, the glyphs its new texts use per font family, and, when the
// worker could assemble them from the writer's paint programs, the finished pages. A record the programs could
// not serve carries a display document of its own (identity 0), written as an ordinary document.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/document.h"
#include "core/result.h"
#include "engine/engine_error.h"
#include "pdf/pdf_paint_program.h"
#include "pdf/pdf_writer.h"

namespace quirewell::engine {

struct ReflowRecordOutput {
    std::shared_ptr<const core::Document> display;
    std::uint64_t display_id = 0;  // 0: a document of its own, written as it is
    std::vector<std::vector<pdf::TextOverride>> page_overrides;
    std::map<std::string, std::map<std::uint16_t, std::string>> slot_fonts;  // family -> glyph -> text
    std::optional<std::vector<pdf::EncodedPage>> encoded_pages;
};

// The identity of a shared display document: equal exactly for the same document (held alive by its caller),
// a new number for every other, from 1 up. Safe from any thread.
std::uint64_t display_identity(const std::shared_ptr<const core::Document>& document);

// Writes one record as document `record` of the PDF: its page size checked against the writer's (within
// 0.01 pt), the profile's font rule, its PDF/VT document, then every page through replay_compiled_flow, then
// the glyphs of its slot fonts linked into the writer's fonts ("compiled flow text slot font could not be
// linked" for a family the writer has no font of). Returns the number of pages written.
core::Result<std::uint32_t> write_reflow_record(pdf::PdfWriter& writer, pdf::PaintProgramCache& cache,
                                                std::uint32_t record, ReflowRecordOutput output);

}  // namespace quirewell::engine
