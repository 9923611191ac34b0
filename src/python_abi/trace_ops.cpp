// The render-time trace methods: the common frame (render with the GIL released, an engine error as ValueError,
// the dict built under the GIL), the dict helpers the trace builders share, the reading-order trace and the render
// that returns the PDF, its glyph report and the reading-order trace of the same pages.

#include "python_abi/trace_ops.h"

#include <Python.h>

#include <chrono>
#include <cmath>
#include <utility>

#include "core/document.h"
#include "engine/render_pipeline.h"
#include "engine/report_renders.h"
#include "engine/trace_walk.h"
#include "python_abi/engine_ops_results.h"
#include "python_abi/py_results.h"
#include "python_abi/trace_dicts.h"

namespace quirewell::python_abi {

// Takes a trace method from its name to a finished Python result. run_trace_method picks an
// exporter, traced_render renders the document and hands it over, and the exporter walks the pages
// to build dicts. The method that also returns the PDF has its own path, because it needs the
// bytes, glyph report and pages of one and the same render. The environment is read before the
// render gives up the GIL, and Python objects are made only after it has returned. Any failing
// step ends the call early with its error.
BoundaryValue<PyRef> owner_fields_to_dict(const engine::TraceOwner& owner) {
    if (owner.unnamed()) return py_none();
    PyRef dict = py_dict_new();
    QW_TRY(py_dict_set_str_opt_string(dict.get(), "selector", owner.selector));
    QW_TRY(py_dict_set_str_opt_string(dict.get(), "dom_path", owner.dom_path));
    QW_TRY(py_dict_set_str_opt_string(dict.get(), "role", owner.role));
    QW_TRY(py_dict_set_str_opt_string(dict.get(), "component", owner.component));
    QW_TRY(py_dict_set_str_opt_string(dict.get(), "tag", owner.tag));
    QW_TRY(py_dict_set_str_opt_string(dict.get(), "id", owner.id));
    QW_TRY(py_dict_set_str_opt_string(dict.get(), "classes", owner.classes));
    QW_TRY(set_str_or_none(dict.get(), "label", engine::trace_owner_label(owner)));
    return dict;
}

// Covers NaN and both infinities; a finite negative such as -5 passes unchanged, since coordinates
// may lie off the page.
float trace_length(float value) { return std::isfinite(value) ? value : 0.0f; }

// Corners 10 and 4 give 0, not -6. An infinite corner can still give an infinite result, so
// callers pass it through trace_length as well.
float trace_extent(float lo, float hi) {
    const float d = hi - lo;
    return d > 0.0f ? d : 0.0f;  // a NaN compares false
}

// Only non-finite values are replaced here. A negative width would stay, so callers take `w` and
// `h` from trace_extent.
BoundaryValue<PyRef> trace_rect_dict(float x, float y, float w, float h) {
    PyRef dict = py_dict_new();
    QW_TRY(py_dict_set_str_f32(dict.get(), "x", trace_length(x)));
    QW_TRY(py_dict_set_str_f32(dict.get(), "y", trace_length(y)));
    QW_TRY(py_dict_set_str_f32(dict.get(), "w", trace_length(w)));
    QW_TRY(py_dict_set_str_f32(dict.get(), "h", trace_length(h)));
    return dict;
}

// Kept apart from set_render_time_trace_head for traces that name another extractor or put a key
// of their own in between.
BoundaryStatus set_trace_head(PyObject* dict, std::string_view schema) {
    QW_TRY(py_dict_set_str_str(dict, "schema", schema));
    return py_dict_set_str_u64(dict, "schema_version", 1);
}

BoundaryStatus set_render_time_trace_head(PyObject* dict, std::string_view schema) {
    QW_TRY(set_trace_head(dict, schema));
    QW_TRY(py_dict_set_str_str(dict, "extractor", kRenderTimeExtractor));
    return py_dict_set_str_str(dict, "source", kRenderTimeSource);
}

std::uint64_t trace_unix_ms_now() {
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
    // The cast alone would turn a negative count, from a clock set before 1970, into a huge
    // number.
    return ms < 0 ? 0 : std::uint64_t(ms);
}

BoundaryStatus set_str_or_none(PyObject* dict, std::string_view key, const std::string* value) {
    // Only a null pointer gives None; an empty string is still written as a str.
    if (value == nullptr) return py_dict_set_str_object(dict, key, py_none());
    return py_dict_set_str_str(dict, key, *value);
}

namespace {

using engine::TextDrawRecord;
using engine::TextDrawScan;

// The box is written twice, as flat keys and as "bbox", from the same corners. With x0 = 10 and x1
// = 35.5, both show x 10 and w 25.5; were x1 infinite, both would show w 0.
BoundaryValue<PyRef> reading_block_dict(const TextDrawRecord& r) {
    PyRef block = py_dict_new();
    QW_TRY(py_dict_set_str_u64(block.get(), "index", r.index));
    QW_TRY(py_dict_set_str_u64(block.get(), "command_index", r.command_index));
    QW_TRY(py_dict_set_str_str(block.get(), "kind", engine::text_draw_kind_name(r.kind)));
    QW_TRY(py_dict_set_str_str(block.get(), "text", r.text));
    const float w = trace_extent(r.bbox.x0, r.bbox.x1);
    const float h = trace_extent(r.bbox.y0, r.bbox.y1);
    QW_TRY(py_dict_set_str_f32(block.get(), "x", trace_length(r.bbox.x0)));
    QW_TRY(py_dict_set_str_f32(block.get(), "y", trace_length(r.bbox.y0)));
    QW_TRY(py_dict_set_str_f32(block.get(), "w", trace_length(w)));
    QW_TRY(py_dict_set_str_f32(block.get(), "h", trace_length(h)));
    // The raw corners may go in here because trace_rect_dict applies trace_length itself, which
    // keeps "bbox" equal to the flat keys.
    QW_TRY_ASSIGN(PyRef bbox, trace_rect_dict(r.bbox.x0, r.bbox.y0, w, h));
    QW_TRY(py_dict_set_str_object(block.get(), "bbox", std::move(bbox)));
    // Points into the record's optional, or is null when there is no role, which becomes None.
    QW_TRY(set_str_or_none(block.get(), "top_role", r.top_role ? &*r.top_role : nullptr));
    QW_TRY_ASSIGN(PyRef path, py_list_from_string_slice(r.tag_path));
    QW_TRY(py_dict_set_str_object(block.get(), "tag_path", std::move(path)));
    // "owner" is always present, but is None when the owner has none of its naming fields.
    QW_TRY_ASSIGN(PyRef owner, owner_fields_to_dict(r.owner));
    QW_TRY(py_dict_set_str_object(block.get(), "owner", std::move(owner)));
    return block;
}

// The frame of the trace methods: the render with the GIL released, then `build(document)` with it held.
template <class Build>
BoundaryResult traced_render(const engine::EngineState& state, const std::string& html, const std::string& css,
                             Build&& build) {
    // Has to come before the render, which runs without the GIL. The returned trace settings
    // aren't needed on this path.
    read_environment_under_gil();
    auto rendered = render_or_out_of_memory([&] { return engine::render_document_pages(state, html, css); });
    // The result has two layers: an empty outer one means memory ran out, while the inner one
    // holds either the pages or the engine's error. The outer layer must be tested first, because
    // `*rendered` needs it to be filled.
    if (!rendered) return BoundaryError::out_of_memory();
    if (!*rendered) return engine_error(rendered->error());
    // Moved into a local that outlives the call to `build`, so a builder may refer to the pages
    // while it runs but must not keep such references.
    const core::Document document = std::move(rendered->value());
    return build(document);
}

// Renders once for all three results, so the glyph report and the trace describe the very pages in
// the returned PDF. Calling the separate methods would render again for each.
BoundaryResult pdf_glyphs_and_reading_order(const engine::EngineState& state, const std::string& html,
                                            const std::string& css) {
    // Here the settings are used: they go into the render, so they are read while the GIL is still
    // held.
    const core::DebugTraces traces = read_environment_under_gil();
    auto rendered = render_or_out_of_memory(
        [&] { return engine::render_pdf_with_glyph_report_and_document(state, html, css, traces); });
    if (!rendered) return BoundaryError::out_of_memory();
    if (!*rendered) return engine_error(rendered->error());
    engine::PdfWithGlyphReportAndDocument out = std::move(rendered->value());
    QW_TRY_ASSIGN(PyObject * glyph_list, glyph_report_to_list(out.glyphs));
    // Wrapped at once, so that the list is released if building the trace below fails.
    PyRef glyphs(glyph_list);
    QW_TRY_ASSIGN(PyObject * trace_dict, export_reading_order_trace(out.document, state));
    PyRef trace(trace_dict);
    // The trace is complete and nothing else reads the pages, so they are dropped before the PDF
    // bytes object is made. This keeps the peak memory lower for large documents.
    out.document = core::Document{};
    PyRef pdf = py_bytes_new(std::span<const std::uint8_t>(out.pdf));
    return py_tuple3(std::move(pdf), std::move(glyphs), std::move(trace));
}

}  // namespace

// Works on a finished document and doesn't render, which lets both traced_render and the PDF path
// call it. Each page is scanned on its own and its counts are added to the document totals. A
// document without pages gives empty lists and zero totals.
BoundaryResult export_reading_order_trace(const core::Document& document, const engine::EngineState& engine) {
    PyRef result = py_dict_new();
    QW_TRY(set_trace_head(result.get(), "quirewell.pdf.reading_order_trace.v1"));
    // Written between the head and the extractor keys, and a Python dict keeps insertion order;
    // this is why set_render_time_trace_head isn't used here.
    QW_TRY(py_dict_set_str_bool(result.get(), "seed_only", true));
    QW_TRY(py_dict_set_str_str(result.get(), "extractor", kRenderTimeExtractor));
    QW_TRY(py_dict_set_str_str(result.get(), "source", kRenderTimeSource));
    PyRef pages = py_list_new();
    PyRef warnings = py_list_new();
    std::uint64_t total_blocks = 0, non_empty_pages = 0, artifacts = 0, untagged = 0, draw_forms = 0, define_forms = 0;
    const engine::TextWidthFn width = engine::registry_text_width(*engine.font_registry);
    core::CommandList scratch;
    for (std::size_t i = 0; i < document.pages.size(); ++i) {
        // May refer to `scratch`, which the next turn of the loop passes on again, so nothing may
        // hold on to `commands` beyond this page.
        const core::CommandList& commands = core::read_page_commands(document.pages[i], scratch);
        const core::PageGeometry g =
            core::find_page_geometry(commands, document.page_size.width, document.page_size.height);
        const TextDrawScan scan = engine::collect_text_draw_scopes(commands, g.height, width);
        PyRef blocks = py_list_new();
        for (const TextDrawRecord& r : scan.records) {
            QW_TRY_ASSIGN(PyRef block, reading_block_dict(r));
            QW_TRY(py_list_append(blocks.get(), std::move(block)));
        }
        engine::saturating_add(total_blocks, scan.records.size());
        // Pages with 3, 0 and 2 blocks give a total of 5 blocks and 2 non-empty pages.
        if (!scan.records.empty()) engine::saturating_add(non_empty_pages);
        engine::saturating_add(artifacts, scan.artifact_text_draw_count);
        // Reported only in the summary; the page dicts have no key for it.
        engine::saturating_add(untagged, scan.untagged_text_draw_count);
        engine::saturating_add(draw_forms, scan.form_draw_count);
        engine::saturating_add(define_forms, scan.form_def_count);
        PyRef page = py_dict_new();
        // The same page in two countings: the first page has "page_index" 0 and "page" 1.
        QW_TRY(py_dict_set_str_u64(page.get(), "page_index", i));
        QW_TRY(py_dict_set_str_u64(page.get(), "page", i + 1));
        QW_TRY(py_dict_set_str_f32(page.get(), "width", core::pt_to_f32(g.width)));
        QW_TRY(py_dict_set_str_f32(page.get(), "height", core::pt_to_f32(g.height)));
        QW_TRY(py_dict_set_str_u64(page.get(), "block_count", scan.records.size()));
        QW_TRY(py_dict_set_str_object(page.get(), "blocks", std::move(blocks)));
        QW_TRY(py_dict_set_str_u64(page.get(), "draw_form_count", scan.form_draw_count));
        QW_TRY(py_dict_set_str_u64(page.get(), "define_form_count", scan.form_def_count));
        QW_TRY(py_dict_set_str_u64(page.get(), "artifact_text_blocks_excluded", scan.artifact_text_draw_count));
        QW_TRY(py_list_append(pages.get(), std::move(page)));
    }
    // One warning covers the whole document however many forms are drawn. Forms that are defined
    // but not drawn don't cause it.
    if (draw_forms != 0) {
        PyRef warning = py_dict_new();
        QW_TRY(py_dict_set_str_str(warning.get(), "code", "RENDER_TIME_TRACE_DRAW_FORM_PRESENT"));
        QW_TRY(py_dict_set_str_str(
            warning.get(), "message",
            "Render-time reading-order trace excludes text inside drawn form XObjects (seed limitation)."));
        QW_TRY(py_list_append(warnings.get(), std::move(warning)));
    }
    PyRef summary = py_dict_new();
    QW_TRY(py_dict_set_str_u64(summary.get(), "page_count", document.pages.size()));
    QW_TRY(py_dict_set_str_u64(summary.get(), "total_blocks", total_blocks));
    QW_TRY(py_dict_set_str_u64(summary.get(), "non_empty_pages", non_empty_pages));
    QW_TRY(py_dict_set_str_u64(summary.get(), "artifact_text_blocks_excluded", artifacts));
    QW_TRY(py_dict_set_str_u64(summary.get(), "untagged_text_blocks", untagged));
    QW_TRY(py_dict_set_str_u64(summary.get(), "draw_form_count_total", draw_forms));
    QW_TRY(py_dict_set_str_u64(summary.get(), "define_form_count_total", define_forms));
    // Reached only when every step above succeeded, since a failure returns an error in place of a
    // dict.
    QW_TRY(py_dict_set_str_bool(result.get(), "ok", true));
    QW_TRY(py_dict_set_str_object(result.get(), "pages", std::move(pages)));
    QW_TRY(py_dict_set_str_object(result.get(), "summary", std::move(summary)));
    QW_TRY(py_dict_set_str_object(result.get(), "warnings", std::move(warnings)));
    // The wall clock makes this key differ between runs, so comparisons of two traces have to
    // leave it out.
    QW_TRY(py_dict_set_str_u64(result.get(), "generated_at_unix_ms", trace_unix_ms_now()));
    return result.release();
}

// An unknown name gives nullopt, which is distinct from an error. For a known name, `items` must
// hold at least two converted texts, the HTML and then the CSS; they are read here without a
// check.
std::optional<BoundaryResult> run_trace_method(const engine::PdfEngine& engine, std::string_view name,
                                               std::vector<Converted>& items) {
    const engine::EngineState& state = engine.state();
    if (name == "render_pdf_with_glyph_report_and_render_time_reading_order_trace") {
        return pdf_glyphs_and_reading_order(state, *items[0].text, *items[1].text);
    }
    if (name == "export_render_time_asset_resolution_trace") {
        // The render only shows that the document renders; the trace reads the HTML again.
        const std::string& html = *items[0].text;
        // The lambda borrows `html` and `state`, which is fine because traced_render calls it
        // before returning. If the render fails, its error is returned and no trace is built.
        return traced_render(state, html, *items[1].text,
                             [&](const core::Document&) { return export_asset_resolution_trace(html, state); });
    }
    using Exporter = BoundaryResult (*)(const core::Document&, const engine::EngineState&);
    // All exporters share one signature, so a new trace of this kind needs just one more line
    // below. The names differ, so at most one line sets the pointer.
    Exporter exporter = nullptr;
    if (name == "export_render_time_pagination_trace") exporter = export_pagination_trace;
    if (name == "export_render_time_reading_order_trace") exporter = export_reading_order_trace;
    if (name == "export_render_time_font_resolution_trace") exporter = export_font_resolution_trace;
    if (name == "export_render_time_structure_trace") exporter = export_structure_trace;
    if (name == "export_render_time_region_text_alignment_trace") exporter = export_region_text_alignment_trace;
    if (name == "export_render_time_typography_drift_trace") exporter = export_typography_drift_trace;
    // Decided before rendering, so a name that belongs elsewhere costs only these comparisons.
    if (exporter == nullptr) return std::nullopt;
    return traced_render(state, *items[0].text, *items[1].text,
                         [&](const core::Document& document) { return exporter(document, state); });
}

}  // namespace quirewell::python_abi
