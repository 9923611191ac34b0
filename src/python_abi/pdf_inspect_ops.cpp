/*
 * Turns the facts of a PDF inspection into Python dicts and lists. The module operation reads the
 * file with the GIL released, then takes it back and assembles the report; the asset profile is a
 * shorter report from the same facts. Nested metadata is converted by two functions that call each
 * other, one for values and one for maps. The first failed step ends the conversion with its
 * error, so a caller gets a complete object or none.
 */
#include "python_abi/pdf_inspect_ops.h"

#include <Python.h>

#include "core/utf8.h"
#include "python_abi/gil.h"
#include "python_abi/py_results.h"

namespace quirewell::python_abi {

namespace {

namespace pi = pdf_inspect;

// Takes over the new reference that a CPython constructor returns. Null means the call left an
// exception pending, which is fetched here and returned as the error.
BoundaryValue<PyRef> owned_or_error(PyObject* made) {
    if (made == nullptr) return fetch_boundary_error();
    return PyRef(made);
}

BoundaryStatus set_flag(PyObject* dict, std::string_view key, bool value) { return py_dict_set_str_bool(dict, key, value); }

// Widens the number for the 64-bit setter and keeps an empty value empty, so a present 0 differs
// from an absent one.
BoundaryStatus set_opt_u32(PyObject* dict, std::string_view key, std::optional<std::uint32_t> value) {
    return py_dict_set_str_opt_u64(dict, key, value ? std::optional<std::uint64_t>(*value) : std::nullopt);
}

// The document-part flags, in report order.
BoundaryStatus set_dpart_flags(PyObject* d, const pi::PdfVtFacts& vt) {
    // Both profile builders call this, so a key added or renamed here changes both reports.
    QW_TRY(set_flag(d, "dpart_root_present", vt.dpart_root_present));
    QW_TRY(set_flag(d, "dpart_present", vt.dpart_present));
    QW_TRY(set_flag(d, "page_dpart_present", vt.page_dpart_present));
    QW_TRY(set_flag(d, "pdfvt_dpart_root_node_valid", vt.pdfvt_dpart_root_node_valid));
    QW_TRY(set_flag(d, "pdfvt_dpart_parent_valid", vt.pdfvt_dpart_parent_valid));
    QW_TRY(set_flag(d, "pdfvt_dpart_node_name_list_valid", vt.pdfvt_dpart_node_name_list_valid));
    QW_TRY(set_flag(d, "pdfvt_dpart_leaf_valid", vt.pdfvt_dpart_leaf_valid));
    QW_TRY(set_flag(d, "pdfvt_dpart_page_range_valid", vt.pdfvt_dpart_page_range_valid));
    QW_TRY(set_flag(d, "pdfvt_dpart_graph_valid", vt.pdfvt_dpart_graph_valid));
    return {};
}

BoundaryValue<PyRef> profile_to_py(const pi::PdfFacts& facts) {
    const pi::PdfVtFacts& vt = facts.vt;
    PyRef dict = py_dict_new();
    // Borrowed from dict, which keeps the object alive and drops it on an early return.
    PyObject* d = dict.get();
    QW_TRY(py_dict_set_str_string_list(d, "claims", facts.claims));
    QW_TRY(set_flag(d, "metadata_present", facts.metadata_present));
    QW_TRY(set_flag(d, "output_intent_present", facts.output_intent_present));
    QW_TRY(set_flag(d, "struct_tree_root_present", facts.struct_tree_root_present));
    QW_TRY(set_flag(d, "mark_info_present", facts.mark_info_present));
    QW_TRY(set_flag(d, "lang_present", facts.lang_present));
    QW_TRY(py_dict_set_str_u32(d, "embedded_font_count", facts.embedded_font_count));
    QW_TRY(set_flag(d, "embedded_files_present", facts.embedded_files_present));
    QW_TRY(set_flag(d, "pdf_declaration_present", facts.pdf_declaration_present));
    QW_TRY(set_dpart_flags(d, vt));
    // Optional flags have a third state, no value, which set_flag cannot carry.
    QW_TRY(py_dict_set_str_opt_bool(d, "pdfvt_mod_date_matches_xmp", vt.pdfvt_mod_date_matches_xmp));
    QW_TRY(py_dict_set_str_string_list(d, "seed_blockers", facts.seed_blockers));
    QW_TRY(py_dict_set_str_opt_bool(d, "pdfx_contract_valid", facts.pdfx_contract_valid));
    QW_TRY(set_opt_u32(d, "pdfvt_record_level", vt.pdfvt_record_level));
    QW_TRY(py_dict_set_str_u32(d, "pdfvt_record_count", vt.pdfvt_record_count));
    QW_TRY(py_dict_set_str_u32(d, "pdfvt_document_count", vt.pdfvt_document_count));
    QW_TRY(py_dict_set_str_u32(d, "pdfvt_dpm_node_count", vt.pdfvt_dpm_node_count));
    QW_TRY(set_flag(d, "pdfvt_dpm_valid", vt.pdfvt_dpm_valid));
    QW_TRY(py_dict_set_str_u32(d, "pdfvt_reuse_hint_count", vt.pdfvt_reuse_hint_count));
    QW_TRY(py_dict_set_str_u32(d, "pdfvt_encapsulated_xobject_count", vt.pdfvt_encapsulated_xobject_count));
    QW_TRY(py_dict_set_str_opt_bool(d, "pdfvt_reuse_hints_valid", vt.pdfvt_reuse_hints_valid));
    QW_TRY_ASSIGN(PyRef parts, pdfvt_parts_to_py(vt.pdfvt_parts));
    QW_TRY(py_dict_set_str_object(d, "pdfvt_parts", std::move(parts)));
    QW_TRY(py_dict_set_str_opt_string(d, "document_timestamp", facts.document_timestamp));
    return dict;
}

// Values go back through dpm_value_to_py, so recursion is as deep as the metadata is nested. An
// empty map gives an empty dict.
BoundaryValue<PyRef> map_to_py(const pi::DpmValue::Map& map) {
    PyRef dict = py_dict_new();
    for (const auto& [key, value] : map) {
        QW_TRY_ASSIGN(PyRef item, dpm_value_to_py(value));
        QW_TRY(py_dict_set_str_object(dict.get(), key, std::move(item)));
    }
    return dict;
}

}  // namespace

// Chooses the Python type by the alternative the variant holds, not by its content: an int64 1
// becomes the int 1, a bool true becomes True. A list of 1, true and "a" becomes [1, True, "a"]
// through three recursive calls.
BoundaryValue<PyRef> dpm_value_to_py(const pi::DpmValue& value) {
    if (const auto* text = std::get_if<std::string>(&value.value)) return py_str_from_string(*text);
    if (const auto* n = std::get_if<std::int64_t>(&value.value)) return owned_or_error(PyLong_FromLongLong(*n));
    if (const auto* f = std::get_if<double>(&value.value)) return owned_or_error(PyFloat_FromDouble(*f));
    if (const auto* b = std::get_if<bool>(&value.value)) return owned_or_error(PyBool_FromLong(*b ? 1 : 0));
    if (const auto* list = std::get_if<pi::DpmValue::List>(&value.value)) {
        PyRef out = py_list_new();
        for (const pi::DpmValue& item : *list) {
            QW_TRY_ASSIGN(PyRef converted, dpm_value_to_py(item));
            QW_TRY(py_list_append(out.get(), std::move(converted)));
        }
        return out;
    }
    // Only the map is left here. std::get throws when another alternative is held, so a new
    // alternative needs its own branch above.
    return map_to_py(std::get<pi::DpmValue::Map>(value.value));
}

// The result is flat and in input order: no part's dict contains another part, and its level is
// given only by the depth number.
BoundaryValue<PyRef> pdfvt_parts_to_py(const std::vector<pi::PdfVtPart>& parts) {
    PyRef list = py_list_new();
    for (const pi::PdfVtPart& part : parts) {
        PyRef dict = py_dict_new();
        PyObject* d = dict.get();
        QW_TRY(py_dict_set_str_u32(d, "object_id", part.object_id));
        QW_TRY(py_dict_set_str_u32(d, "depth", part.depth));
        QW_TRY(py_dict_set_str_str(d, "name", part.name));
        QW_TRY(py_dict_set_str_opt_string(d, "id", part.id));
        QW_TRY(set_opt_u32(d, "first_page", part.first_page));
        QW_TRY(set_opt_u32(d, "last_page", part.last_page));
        QW_TRY_ASSIGN(PyRef metadata, map_to_py(part.metadata));
        QW_TRY(py_dict_set_str_object(d, "metadata", std::move(metadata)));
        QW_TRY(py_list_append(list.get(), std::move(dict)));
    }
    return list;
}

BoundaryValue<PyRef> composition_issues_to_py(const pi::PdfFacts& facts) {
    PyRef list = py_list_new();
    for (pi::PdfInspectCode code : pi::composition_issues(facts)) {
        QW_TRY(py_list_append_str(list.get(), pi::pdf_inspect_code_text(code)));
    }
    return list;
}

// A subset of profile_to_py under the same keys, without the structure and language flags, the
// font count, the record figures and the parts.
BoundaryValue<PyRef> asset_pdf_profile_to_py(const pi::PdfFacts& facts) {
    PyRef dict = py_dict_new();
    PyObject* d = dict.get();
    QW_TRY(py_dict_set_str_string_list(d, "claims", facts.claims));
    QW_TRY(set_flag(d, "metadata_present", facts.metadata_present));
    QW_TRY(set_flag(d, "output_intent_present", facts.output_intent_present));
    QW_TRY(set_flag(d, "embedded_files_present", facts.embedded_files_present));
    QW_TRY(set_flag(d, "pdf_declaration_present", facts.pdf_declaration_present));
    QW_TRY(set_dpart_flags(d, facts.vt));
    QW_TRY(py_dict_set_str_string_list(d, "seed_blockers", facts.seed_blockers));
    return dict;
}

BoundaryResult module_inspect_pdf(PyObject* args) {
    QW_TRY(check_arg_count(args, 1));
    QW_TRY_ASSIGN(std::string path, arg_path(args, 0));
    // Optional because the result is made inside the scope below but must outlive it.
    std::optional<core::Result<pi::PdfFacts, pi::PdfInspectError>> inspected;
    {
        // The path is already a native string, so the inspection needs no Python object. The scope
        // must close before the report is built, since that calls Python.
        ReleasedGil released;
        inspected.emplace(pi::inspect_pdf_file(path));
    }
    // A failed inspection becomes a ValueError with the inspector's text, before any dict is made.
    if (!inspected->ok()) return BoundaryError::value_error(inspected->error().display());
    const pi::PdfFacts& facts = inspected->value();

    PyRef dict = py_dict_new();
    PyObject* d = dict.get();
    QW_TRY(py_dict_set_str_str(d, "path", path));
    // The header's version token is whatever bytes follow "%PDF-"; the report carries it as text.
    QW_TRY(py_dict_set_str_string(d, "pdf_version", core::utf8_lossy_maximal_subparts(facts.pdf_version)));
    QW_TRY(py_dict_set_str_u32(d, "page_count", facts.page_count));
    QW_TRY(set_flag(d, "encrypted", facts.encrypted));
    QW_TRY(py_dict_set_str_u32(d, "file_size_bytes", facts.file_size_bytes));
    PyRef warnings = py_list_new();
    for (const pi::PdfFactWarning& warning : facts.warnings) {
        PyRef item = py_dict_new();
        QW_TRY(py_dict_set_str_str(item.get(), "code", warning.code));
        QW_TRY(py_dict_set_str_str(item.get(), "message", warning.message));
        QW_TRY(py_list_append(warnings.get(), std::move(item)));
    }
    QW_TRY(py_dict_set_str_object(d, "warnings", std::move(warnings)));
    QW_TRY_ASSIGN(PyRef profile, profile_to_py(facts));
    QW_TRY(py_dict_set_str_object(d, "profile", std::move(profile)));
    PyRef composition = py_dict_new();
    // Both entries come from the same unchanged facts: no issues gives True with an empty list,
    // two issues give False with two texts.
    QW_TRY(set_flag(composition.get(), "supported", pi::composition_issues(facts).empty()));
    QW_TRY_ASSIGN(PyRef issues, composition_issues_to_py(facts));
    QW_TRY(py_dict_set_str_object(composition.get(), "issues", std::move(issues)));
    QW_TRY(py_dict_set_str_object(d, "composition", std::move(composition)));
    // Says only that the inspection and the conversion succeeded; warnings or composition issues
    // leave it true.
    QW_TRY(set_flag(d, "ok", true));
    // Hands the reference to the caller; with get() the destructor would drop it on return.
    return dict.release();
}

}  // namespace quirewell::python_abi
