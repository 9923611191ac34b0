#pragma once

// The render entries that hand back, beside the PDF, what the same render found out: the page data of the
// engine's page-data specification and the glyph report (the characters that no font could render). Each renders
// one document with its styles prepared as document 0, writes the whole PDF in memory and closes with one
// "debug.summary" record under its own context name; a failed entry writes no summary.

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "core/diagnostics.h"
#include "core/document.h"
#include "core/result.h"
#include "engine/engine_error.h"
#include "engine/glyph_report.h"
#include "finalize/template_bindings.h"
#include "page_data/page_data.h"

namespace quirewell::engine {

struct EngineState;

struct PdfWithPageData {
    std::vector<std::uint8_t> pdf;
    std::optional<page_data::PageData> page_data;  // absent when the engine has no page-data specification
    // One per page, from the template-binding entries of an engine with a binding option; absent otherwise.
    std::optional<std::vector<finalize::PageTemplateBinding>> bindings;
};

struct DocumentWithGlyphReport {
    core::Document document;
    GlyphReport glyphs;
};

struct PdfWithGlyphReportAndDocument {
    std::vector<std::uint8_t> pdf;
    GlyphReport glyphs;
    core::Document document;
};

struct PdfWithPageDataAndGlyphReport {
    std::vector<std::uint8_t> pdf;
    std::optional<page_data::PageData> page_data;
    std::optional<std::vector<finalize::PageTemplateBinding>> bindings;  // as in PdfWithPageData
    GlyphReport glyphs;
};

// The PDF and the page data ("render_with_page_data").
core::Result<PdfWithPageData, EngineError> render_with_page_data(const EngineState& engine, std::string_view html,
                                                                 std::string_view css);
// The laid-out document and its glyph report, no PDF ("render_to_document_with_glyph_report").
core::Result<DocumentWithGlyphReport, EngineError> render_to_document_with_glyph_report(const EngineState& engine,
                                                                                      std::string_view html,
                                                                                      std::string_view css);
// The entry above, then the PDF of that document; two summaries, the second under
// "render_with_glyph_report_and_document".
core::Result<PdfWithGlyphReportAndDocument, EngineError> render_with_glyph_report_and_document(
    const EngineState& engine, std::string_view html, std::string_view css);
// The PDF, the page data and the glyph report ("render_with_page_data_and_glyph_report").
core::Result<PdfWithPageDataAndGlyphReport, EngineError> render_with_page_data_and_glyph_report(
    const EngineState& engine, std::string_view html, std::string_view css);

// The page data and template binding entries, with and without the glyph report: the PDF and reports of the
// entries above, and with the engine's binding option one template binding per page of the finished document
// (absent without the option); a page that cannot be bound fails the entry. Summaries under
// "render_with_page_data_and_template_bindings" and "render_with_page_data_and_template_bindings_and_glyph_report".
core::Result<PdfWithPageData, EngineError> render_with_page_data_and_template_bindings(const EngineState& engine,
                                                                                     std::string_view html,
                                                                                     std::string_view css);
core::Result<PdfWithPageDataAndGlyphReport, EngineError> render_with_page_data_and_template_bindings_and_glyph_report(
    const EngineState& engine, std::string_view html, std::string_view css);

// The same entries as the Python methods call them: `traces` (read at the boundary) go to standard error for
// this render only.
core::Result<PdfWithPageData, EngineError> render_pdf_with_page_data(const EngineState& engine,
                                                                     std::string_view html, std::string_view css,
                                                                     core::DebugTraces traces);
core::Result<PdfWithPageDataAndGlyphReport, EngineError> render_pdf_with_page_data_and_glyph_report(
    const EngineState& engine, std::string_view html, std::string_view css, core::DebugTraces traces);
core::Result<PdfWithGlyphReportAndDocument, EngineError> render_pdf_with_glyph_report_and_document(
    const EngineState& engine, std::string_view html, std::string_view css, core::DebugTraces traces);

}  // namespace quirewell::engine
