// The "PdfEngine." bodies that return reports beside the PDF (page data, glyph reports, template bindings)
// and the parallel batch to a file with every document's page data. (The render with the reading-order trace is in
// trace_ops.cpp, beside the other render-time traces.) Each render
// runs with the GIL released; the Python values are built after it is taken back, in the fixed order
// page data, template bindings, glyph report, PDF bytes, and a failure while building releases what was built.

#include <Python.h>

#include "engine/batch_render.h"
#include "engine/render_many.h"
#include "engine/report_renders.h"
#include "python_abi/engine_ops_internal.h"
#include "python_abi/engine_ops_results.h"
#include "python_abi/finalize_ops.h"
#include "python_abi/py_args.h"
#include "python_abi/py_results.h"

namespace quirewell::python_abi {
namespace {

using engine::PdfEngine;

// The page data dict, or None when the render collected none (never an empty dict).
BoundaryValue<PyRef> page_data_or_none(const std::optional<page_data::PageData>& data) {
    if (!data) return py_none();
    QW_TRY_ASSIGN(PyObject * dict, page_data_to_dict(*data));
    return PyRef(dict);
}

BoundaryValue<PyRef> glyph_list(const engine::GlyphReport& report) {
    QW_TRY_ASSIGN(PyObject * list, glyph_report_to_list(report));
    return PyRef(list);
}

PyRef pdf_bytes(const std::vector<std::uint8_t>& pdf) { return py_bytes_new(std::span<const std::uint8_t>(pdf)); }

// Runs a render entry with the GIL released; the entry's value, or the boundary error (MemoryError, ValueError).
template <typename Render>
auto rendered_or_error(Render&& render)
    -> BoundaryValue<std::remove_reference_t<decltype(std::declval<Render&>()().value())>> {
    auto rendered = render_or_out_of_memory(std::forward<Render>(render));
    if (!rendered) return BoundaryError::out_of_memory();
    if (!*rendered) return engine_error(rendered->error());
    return std::move(rendered->value());
}

BoundaryResult with_page_data(const engine::EngineState& state, const std::string& html, const std::string& css) {
    const core::DebugTraces traces = read_environment_under_gil();
    QW_TRY_ASSIGN(engine::PdfWithPageData out,
                  rendered_or_error([&] { return engine::render_pdf_with_page_data(state, html, css, traces); }));
    QW_TRY_ASSIGN(PyRef data, page_data_or_none(out.page_data));
    return py_tuple2(pdf_bytes(out.pdf), std::move(data));
}

// "render_pdf_with_glyph_report" (page data dropped) and "render_pdf_with_page_data_and_glyph_report".
BoundaryResult with_glyph_report(const engine::EngineState& state, const std::string& html, const std::string& css,
                                 bool keep_page_data) {
    const core::DebugTraces traces = read_environment_under_gil();
    QW_TRY_ASSIGN(engine::PdfWithPageDataAndGlyphReport out, rendered_or_error([&] {
                      return engine::render_pdf_with_page_data_and_glyph_report(state, html, css, traces);
                  }));
    if (!keep_page_data) {
        QW_TRY_ASSIGN(PyRef glyphs, glyph_list(out.glyphs));
        return py_tuple2(pdf_bytes(out.pdf), std::move(glyphs));
    }
    QW_TRY_ASSIGN(PyRef data, page_data_or_none(out.page_data));
    QW_TRY_ASSIGN(PyRef glyphs, glyph_list(out.glyphs));
    return py_tuple3(pdf_bytes(out.pdf), std::move(data), std::move(glyphs));
}

// The bindings as a list, or None for an engine without a binding option.
BoundaryValue<PyRef> bindings_or_none(const std::optional<std::vector<finalize::PageTemplateBinding>>& bindings) {
    if (!bindings) return py_none();
    return template_bindings_to_py(*bindings);
}

// The two template-binding variants: the bindings are None for an engine without a binding option.
BoundaryResult with_template_bindings(const PdfEngine& engine, const std::string& html, const std::string& css,
                                      bool with_glyphs) {
    const engine::EngineState& state = engine.state();
    read_environment_under_gil();
    if (!with_glyphs) {
        QW_TRY_ASSIGN(engine::PdfWithPageData out, rendered_or_error([&] {
                          return engine::render_with_page_data_and_template_bindings(state, html, css);
                      }));
        QW_TRY_ASSIGN(PyRef data, page_data_or_none(out.page_data));
        QW_TRY_ASSIGN(PyRef bindings, bindings_or_none(out.bindings));
        return py_tuple3(pdf_bytes(out.pdf), std::move(data), std::move(bindings));
    }
    QW_TRY_ASSIGN(engine::PdfWithPageDataAndGlyphReport out, rendered_or_error([&] {
                      return engine::render_with_page_data_and_template_bindings_and_glyph_report(state, html, css);
                  }));
    QW_TRY_ASSIGN(PyRef data, page_data_or_none(out.page_data));
    QW_TRY_ASSIGN(PyRef bindings, bindings_or_none(out.bindings));
    QW_TRY_ASSIGN(PyRef glyphs, glyph_list(out.glyphs));
    return py_tuple4(pdf_bytes(out.pdf), std::move(data), std::move(bindings), std::move(glyphs));
}

// "render_pdf_batch_to_file_parallel_with_page_data": the staged file put in place with its hash file, then the
// byte count and one page data dict (or None) per document, in input order.
BoundaryResult batch_file_with_page_data(const engine::EngineState& state, std::vector<Converted>& items) {
    read_environment_under_gil();
    const engine::RenderManySwitches switches = engine::render_many_switches_from_environment();
    QW_TRY_ASSIGN(engine::StagedBatchWithPageData staged, rendered_or_error([&] {
                      return engine::render_batch_to_staged_file_parallel_with_page_data(
                          state, items[0].list, *items[1].text, *items[2].text, switches);
                  }));
    QW_TRY_ASSIGN(PyObject * count, commit_with_hash_file(staged.file, items[3].text, std::nullopt, staged.bytes));
    PyRef bytes_written(count);
    PyRef list = py_list_new();
    for (const std::optional<page_data::PageData>& data : staged.page_data) {
        QW_TRY_ASSIGN(PyRef dict, page_data_or_none(data));
        QW_TRY(py_list_append(list.get(), std::move(dict)));
    }
    return py_tuple2(std::move(bytes_written), std::move(list));
}

}  // namespace

std::optional<BoundaryResult> run_report_method(const PdfEngine& engine, std::string_view name,
                                                std::vector<Converted>& items) {
    const engine::EngineState& state = engine.state();
    if (name == "render_pdf_with_page_data") return with_page_data(state, *items[0].text, *items[1].text);
    if (name == "render_pdf_with_glyph_report") {
        return with_glyph_report(state, *items[0].text, *items[1].text, false);
    }
    if (name == "render_pdf_with_page_data_and_glyph_report") {
        return with_glyph_report(state, *items[0].text, *items[1].text, true);
    }
    if (name == "render_pdf_with_page_data_and_template_bindings") {
        return with_template_bindings(engine, *items[0].text, *items[1].text, false);
    }
    if (name == "render_pdf_with_page_data_and_template_bindings_and_glyph_report") {
        return with_template_bindings(engine, *items[0].text, *items[1].text, true);
    }
    if (name == "render_pdf_batch_to_file_parallel_with_page_data") return batch_file_with_page_data(state, items);
    return std::nullopt;
}

}  // namespace quirewell::python_abi
