/*
 * Turns one HTML and CSS pair into a PDF, a finished document or both, together with the page
 * data, glyph report or template bindings of that same render. The entries without a traces
 * argument go through run_document_zero, directly or by way of another entry, and then move what
 * they need out of its RenderOutput into the struct they return. A step that fails returns its
 * error in place of that struct, so a caller gets no half-filled result. The render_pdf_ entries
 * only put trace scopes around one of the other entries and pass its result on unchanged.
 */
#include "engine/report_renders.h"

#include <utility>

#include "engine/engine_state.h"
#include "engine/finalize_ops.h"
#include "engine/logs.h"
#include "engine/render_pipeline.h"
#include "flowable/debug_trace.h"
#include "flowable/surface_text_layer.h"

namespace quirewell::engine {
namespace {

// Styles for document 0, then the pipeline with the collector when one is given.
core::Result<RenderOutput, EngineError> run_document_zero(const EngineState& engine, std::string_view html,
                                                          std::string_view css, GlyphReport* glyphs) {
    // The index 0 here and in the pipeline call must agree, since the styles are prepared for that
    // document number.
    auto styles = prepare_styles(engine, css, 0);
    // The two results hold different value types, so the error is moved out and wrapped anew
    // instead of returning styles itself.
    if (!styles.ok()) return std::move(styles.error());
    return run_render_pipeline(engine, 0, HtmlSource(html), styles.value(), glyphs);
}

}  // namespace

core::Result<PdfWithPageData, EngineError> render_with_page_data(const EngineState& engine, std::string_view html,
                                                                 std::string_view css) {
    // The null collector means that this render gathers no glyph report.
    QW_TRY_ASSIGN(RenderOutput output, run_document_zero(engine, html, css, nullptr));
    PdfWithPageData out;
    QW_TRY(write_document_pdf(engine, output.document, out.pdf));
    // The output is a local that nothing reads after this point, so its page data can be moved
    // instead of copied.
    out.page_data = std::move(output.page_data);
    write_debug_summary(engine, "render_with_page_data");
    return out;
}

core::Result<DocumentWithGlyphReport, EngineError> render_to_document_with_glyph_report(const EngineState& engine,
                                                                                      std::string_view html,
                                                                                      std::string_view css) {
    // Declared before the render because the pipeline receives a pointer to its glyphs member and
    // the report lands there directly.
    DocumentWithGlyphReport out;
    QW_TRY_ASSIGN(RenderOutput output, run_document_zero(engine, html, css, &out.glyphs));
    out.document = std::move(output.document);
    write_debug_summary(engine, "render_to_document_with_glyph_report");
    return out;
}

core::Result<PdfWithGlyphReportAndDocument, EngineError> render_with_glyph_report_and_document(
    const EngineState& engine, std::string_view html, std::string_view css) {
    // The inner entry writes its own summary before it returns, so when the PDF step below fails,
    // the first summary is already out and only the second is missing.
    QW_TRY_ASSIGN(DocumentWithGlyphReport rendered, render_to_document_with_glyph_report(engine, html, css));
    PdfWithGlyphReportAndDocument out;
    QW_TRY(write_document_pdf(engine, rendered.document, out.pdf));
    out.glyphs = std::move(rendered.glyphs);
    // The document can be moved only after write_document_pdf has read it.
    out.document = std::move(rendered.document);
    write_debug_summary(engine, "render_with_glyph_report_and_document");
    return out;
}

core::Result<PdfWithPageDataAndGlyphReport, EngineError> render_with_page_data_and_glyph_report(
    const EngineState& engine, std::string_view html, std::string_view css) {
    PdfWithPageDataAndGlyphReport out;
    QW_TRY_ASSIGN(RenderOutput output, run_document_zero(engine, html, css, &out.glyphs));
    QW_TRY(write_document_pdf(engine, output.document, out.pdf));
    out.page_data = std::move(output.page_data);
    write_debug_summary(engine, "render_with_page_data_and_glyph_report");
    return out;
}

core::Result<PdfWithPageData, EngineError> render_with_page_data_and_template_bindings(const EngineState& engine,
                                                                                     std::string_view html,
                                                                                     std::string_view css) {
    QW_TRY_ASSIGN(RenderOutput output, run_document_zero(engine, html, css, nullptr));
    PdfWithPageData out;
    // Binding comes before the PDF step, so a page that cannot be bound ends the call before PDF
    // bytes are produced.
    QW_TRY_ASSIGN(out.bindings, bind_document_templates(engine.template_binding, output.document));
    QW_TRY(write_document_pdf(engine, output.document, out.pdf));
    out.page_data = std::move(output.page_data);
    write_debug_summary(engine, "render_with_page_data_and_template_bindings");
    return out;
}

core::Result<PdfWithPageDataAndGlyphReport, EngineError> render_with_page_data_and_template_bindings_and_glyph_report(
    const EngineState& engine, std::string_view html, std::string_view css) {
    PdfWithPageDataAndGlyphReport out;
    QW_TRY_ASSIGN(RenderOutput output, run_document_zero(engine, html, css, &out.glyphs));
    // Same order as in the entry without the glyph report: bind first, then write the PDF, and
    // move the page data last.
    QW_TRY_ASSIGN(out.bindings, bind_document_templates(engine.template_binding, output.document));
    QW_TRY(write_document_pdf(engine, output.document, out.pdf));
    out.page_data = std::move(output.page_data);
    write_debug_summary(engine, "render_with_page_data_and_template_bindings_and_glyph_report");
    return out;
}

core::Result<PdfWithPageData, EngineError> render_pdf_with_page_data(const EngineState& engine,
                                                                     std::string_view html, std::string_view css,
                                                                     core::DebugTraces traces) {
    // The scope needs a name: an unnamed temporary would end at the semicolon, before the render
    // starts. As a local it lasts until the return expression has been evaluated, so the whole
    // render runs inside it.
    const flowable::ScopedDebugTraces scope(traces, &standard_error_trace_sink());
    return render_with_page_data(engine, html, css);
}

core::Result<PdfWithPageDataAndGlyphReport, EngineError> render_pdf_with_page_data_and_glyph_report(
    const EngineState& engine, std::string_view html, std::string_view css, core::DebugTraces traces) {
    const flowable::ScopedDebugTraces scope(traces, &standard_error_trace_sink());
    return render_with_page_data_and_glyph_report(engine, html, css);
}

core::Result<PdfWithGlyphReportAndDocument, EngineError> render_pdf_with_glyph_report_and_document(
    const EngineState& engine, std::string_view html, std::string_view css, core::DebugTraces traces) {
    const flowable::ScopedDebugTraces scope(traces, &standard_error_trace_sink());
    // The document goes to the reading-order trace, which reads the commands as drawn.
    const flowable::ScopedTagPieceNames tag_piece_names(flowable::TagPieceNames::Written);
    // Both scopes above are still alive while this call runs, and they end in reverse order once
    // its result has been built.
    return render_with_glyph_report_and_document(engine, html, css);
}

}  // namespace quirewell::engine
