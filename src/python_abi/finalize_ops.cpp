/*
 * Lets the host stamp a PDF, compose pages from a template catalog and inspect such a catalog, and
 * builds the template binding list that the report renders return. The module functions share one
 * order: check the item count, convert every item to C++ values, run the engine work with the GIL
 * released, then build the Python result once it is held again. Nothing inside the released scope
 * may touch a Python object, which is why conversion is finished before it.
 */
#include "python_abi/finalize_ops.h"

#include <optional>

#include "core/utf8.h"

#include "engine/finalize_ops.h"
#include "python_abi/engine_ops_internal.h"
#include "python_abi/gil.h"
#include "python_abi/pdf_inspect_ops.h"
#include "python_abi/py_results.h"

namespace quirewell::python_abi {

namespace {

// "ok" is the constant true because a failed call returns an error before it gets here.
BoundaryResult pages_written_dict(std::uint32_t pages) {
    PyRef dict = py_dict_new();
    QW_TRY(py_dict_set_str_bool(dict.get(), "ok", true));
    QW_TRY(py_dict_set_str_u32(dict.get(), "pages_written", pages));
    return dict.release();
}

}  // namespace

// Items are template path, overlay path, output path, optional page map, then the x and y offsets.
// They are converted in that order, so the first bad one decides which error the host sees.
BoundaryResult module_finalize_stamp_pdf(PyObject* args) {
    QW_TRY(check_arg_count(args, 6));
    QW_TRY_ASSIGN(std::string template_path, arg_path(args, 0));
    QW_TRY_ASSIGN(std::string overlay_path, arg_path(args, 1));
    QW_TRY_ASSIGN(std::string output_path, arg_path(args, 2));
    QW_TRY_ASSIGN(std::optional<UsizePairList> page_map, arg_opt_usize_pair_list(args, 3));
    QW_TRY_ASSIGN(float dx, arg_f32(args, 4));
    QW_TRY_ASSIGN(float dy, arg_f32(args, 5));
    // Declared outside the block so that the result, made while the GIL is released, is still
    // there after the block ends.
    std::optional<core::Result<std::uint32_t, engine::EngineError>> stamped;
    {
        // The enclosing braces matter: the destructor takes the GIL back at the closing one,
        // before engine_error or the dict builder runs.
        ReleasedGil released;
        stamped.emplace(engine::finalize_stamp_pdf(template_path, overlay_path, output_path, page_map, dx, dy));
    }
    if (!stamped->ok()) return engine_error(stamped->error());
    return pages_written_dict(stamped->value());
}

BoundaryResult module_finalize_compose_pdf(PyObject* args) {
    QW_TRY(check_arg_count(args, 5));
    // Items 2, 3 and 4 first, then the two lists.
    QW_TRY_ASSIGN(std::string overlay_path, arg_path(args, 2));
    QW_TRY_ASSIGN(std::string output_path, arg_path(args, 3));
    QW_TRY_ASSIGN(std::optional<std::string> mode_text, arg_opt_str(args, 4));
    // With both a bad output path and a bad catalog, the host therefore sees the path error.
    QW_TRY_ASSIGN(StrPairList catalog, arg_str_pair_list(args, 0));
    // The pair converter yields plain strings, so the path half of each pair gets its check here.
    for (const auto& entry : catalog) QW_TRY(check_path(entry.second));  // (template id, PDF path)
    QW_TRY_ASSIGN(std::vector<TextRecord> records, arg_text_record_list(args, 1));
    // Parsed after all conversions, so an item of the wrong type is reported before an unknown
    // mode. An omitted mode also goes to the parser, which decides what it means.
    const std::optional<finalize::AnnotationMode> mode = finalize::parse_annotation_mode(mode_text);
    if (!mode) return BoundaryError::value_error(std::string(finalize::kAnnotationModeMessage));
    std::vector<finalize::ComposePlanItem> plan;
    plan.reserve(records.size());
    for (TextRecord& record : records) {
        // Filled by position, so the order of the four numbers must match the fields of
        // ComposePlanItem. The text is moved out, and `records` is not read again.
        plan.push_back({std::move(record.text), record.first, record.second, record.third, record.fourth});
    }
    std::optional<core::Result<std::uint32_t, engine::EngineError>> composed;
    {
        ReleasedGil released;
        composed.emplace(engine::finalize_compose_pdf(catalog, plan, overlay_path, output_path, *mode));
    }
    if (!composed->ok()) return engine_error(composed->error());
    PyRef dict = py_dict_new();
    QW_TRY(py_dict_set_str_bool(dict.get(), "ok", true));
    QW_TRY(py_dict_set_str_u32(dict.get(), "pages_written", composed->value()));
    // Names the parsed mode rather than echoing the argument, so the host learns which mode was
    // applied.
    QW_TRY(py_dict_set_str_str(dict.get(), "annotation_mode", finalize::annotation_mode_name(*mode)));
    return dict.release();
}

BoundaryValue<PyRef> template_bindings_to_py(const std::vector<finalize::PageTemplateBinding>& bindings) {
    PyRef list = py_list_new();
    for (const finalize::PageTemplateBinding& binding : bindings) {
        PyRef item = py_dict_new();
        PyObject* d = item.get();
        QW_TRY(py_dict_set_str_u32(d, "page_index", binding.page_index));
        // Widened before adding 1, so index 0 gives page 1 and index 4294967295 gives 4294967296
        // instead of wrapping to 0.
        QW_TRY(py_dict_set_str_u64(d, "page", std::uint64_t(binding.page_index) + 1));
        if (binding.page_template_name) {
            // Converted lossily first, because bytes that are not valid UTF-8 cannot become a
            // Python str as they stand.
            QW_TRY(py_dict_set_str_string(d, "page_template_name",
                                          core::utf8_lossy_maximal_subparts(*binding.page_template_name)));
        } else {
            // The key is present even without a name, so the host can read it without testing for
            // it.
            QW_TRY(py_dict_set_str_object(d, "page_template_name", py_none()));
        }
        QW_TRY(py_dict_set_str_string_list(d, "feature_hits", binding.feature_hits));
        QW_TRY(py_dict_set_str_str(d, "template_id", binding.template_id));
        QW_TRY(py_dict_set_str_str(d, "source", finalize::template_binding_source_name(binding.source)));
        QW_TRY(py_list_append(list.get(), std::move(item)));
    }
    return list;
}

// Builds one dict per template and tallies the metrics in the same pass. An empty catalog still
// gives a full report, with an empty list and zero metrics.
BoundaryValue<PyRef> template_catalog_report_to_py(const std::vector<finalize::TemplateCatalogEntry>& entries) {
    PyRef templates = py_list_new();
    std::uint64_t compatible = 0;
    // Summed in 64 bits because the page counts are 32-bit: two templates of 3000000000 pages
    // would already overflow a 32-bit total.
    std::uint64_t pages = 0;
    for (const finalize::TemplateCatalogEntry& entry : entries) {
        PyRef item = py_dict_new();
        PyObject* d = item.get();
        QW_TRY(py_dict_set_str_str(d, "template_id", entry.template_id));
        QW_TRY(py_dict_set_str_str(d, "path", entry.path));
        QW_TRY(py_dict_set_str_string(d, "pdf_version", core::utf8_lossy_maximal_subparts(entry.facts.pdf_version)));
        QW_TRY(py_dict_set_str_u32(d, "page_count", entry.facts.page_count));
        QW_TRY(py_dict_set_str_bool(d, "encrypted", entry.facts.encrypted));
        QW_TRY(py_dict_set_str_u32(d, "file_size_bytes", entry.facts.file_size_bytes));
        PyRef warnings = py_list_new();
        for (const pdf_inspect::PdfFactWarning& warning : entry.facts.warnings) {
            PyRef w = py_dict_new();
            QW_TRY(py_dict_set_str_str(w.get(), "code", warning.code));
            QW_TRY(py_dict_set_str_str(w.get(), "message", warning.message));
            QW_TRY(py_list_append(warnings.get(), std::move(w)));
        }
        QW_TRY(py_dict_set_str_object(d, "warnings", std::move(warnings)));
        PyRef composition = py_dict_new();
        // The flag is read from entry.issues but the list below is built from entry.facts, so the
        // two must describe the same findings for the dict to agree with itself.
        QW_TRY(py_dict_set_str_bool(composition.get(), "supported", entry.issues.empty()));
        QW_TRY_ASSIGN(PyRef issues, composition_issues_to_py(entry.facts));
        QW_TRY(py_dict_set_str_object(composition.get(), "issues", std::move(issues)));
        QW_TRY(py_dict_set_str_object(d, "composition", std::move(composition)));
        QW_TRY(py_list_append(templates.get(), std::move(item)));
        if (entry.issues.empty()) ++compatible;
        pages += entry.facts.page_count;
    }
    PyRef metrics = py_dict_new();
    QW_TRY(py_dict_set_str_u64(metrics.get(), "templates", entries.size()));
    QW_TRY(py_dict_set_str_u64(metrics.get(), "compatible_templates", compatible));
    // Cannot go below zero, since each entry raises `compatible` at most once: 5 entries with 3
    // compatible leave 2.
    QW_TRY(py_dict_set_str_u64(metrics.get(), "incompatible_templates", entries.size() - compatible));
    QW_TRY(py_dict_set_str_u64(metrics.get(), "total_template_pages", pages));
    PyRef report = py_dict_new();
    // Stays true when some templates are incompatible; that shows only in "composition" and the
    // metrics.
    QW_TRY(py_dict_set_str_bool(report.get(), "ok", true));
    QW_TRY(py_dict_set_str_object(report.get(), "templates", std::move(templates)));
    QW_TRY(py_dict_set_str_object(report.get(), "metrics", std::move(metrics)));
    return report;
}

BoundaryResult module_inspect_template_catalog(PyObject* args) {
    QW_TRY(check_arg_count(args, 1));
    QW_TRY_ASSIGN(StrPairList catalog, arg_str_pair_list(args, 0));
    for (const auto& entry : catalog) QW_TRY(check_path(entry.second));  // (template id, PDF path)
    std::optional<core::Result<std::vector<finalize::TemplateCatalogEntry>, std::string>> loaded;
    {
        ReleasedGil released;
        loaded.emplace(finalize::load_template_catalog(catalog));
    }
    // The loader's error is already a plain string, so it becomes a ValueError directly instead of
    // going through engine_error.
    if (!loaded->ok()) return BoundaryError::value_error(loaded->error());
    QW_TRY_ASSIGN(PyRef report, template_catalog_report_to_py(loaded->value()));
    return report.release();
}

}  // namespace quirewell::python_abi
