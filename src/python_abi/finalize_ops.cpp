#include "python_abi/finalize_ops.h"

#include <optional>

#include "engine/finalize_ops.h"
#include "python_abi/engine_ops_internal.h"
#include "python_abi/gil.h"
#include "python_abi/py_results.h"

namespace quirewell::python_abi {

namespace {

BoundaryResult pages_written_dict(std::uint32_t pages) {
    PyRef dict = py_dict_new();
    QW_TRY(py_dict_set_str_bool(dict.get(), "ok", true));
    QW_TRY(py_dict_set_str_u32(dict.get(), "pages_written", pages));
    return dict.release();
}

}  // namespace

BoundaryResult module_finalize_stamp_pdf(PyObject* args) {
    QW_TRY(check_arg_count(args, 6));
    QW_TRY_ASSIGN(std::string template_path, arg_path(args, 0));
    QW_TRY_ASSIGN(std::string overlay_path, arg_path(args, 1));
    QW_TRY_ASSIGN(std::string output_path, arg_path(args, 2));
    QW_TRY_ASSIGN(std::optional<UsizePairList> page_map, arg_opt_usize_pair_list(args, 3));
    QW_TRY_ASSIGN(float dx, arg_f32(args, 4));
    QW_TRY_ASSIGN(float dy, arg_f32(args, 5));
    std::optional<core::Result<std::uint32_t, engine::EngineError>> stamped;
    {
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
    QW_TRY_ASSIGN(StrPairList catalog, arg_str_pair_list(args, 0));
    for (const auto& entry : catalog) QW_TRY(check_path(entry.second));  // (template id, PDF path)
    QW_TRY_ASSIGN(std::vector<TextRecord> records, arg_text_record_list(args, 1));
    const std::optional<finalize::AnnotationMode> mode = finalize::parse_annotation_mode(mode_text);
    if (!mode) return BoundaryError::value_error(std::string(finalize::kAnnotationModeMessage));
    std::vector<finalize::ComposePlanItem> plan;
    plan.reserve(records.size());
    for (TextRecord& record : records) {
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
    QW_TRY(py_dict_set_str_str(dict.get(), "annotation_mode", finalize::annotation_mode_name(*mode)));
    return dict.release();
}

}  // namespace quirewell::python_abi
