/*
 * Turns an operation name into a call and hands back either one new reference or an error.
 * dispatch_operation tests two constructor names, then four object prefixes, then walks a table of
 * module functions, so control leaves at the first match and an unmatched name ends in a
 * ValueError. Table entries share one signature; most forward their arguments to another part of
 * the ABI layer, while the feature record and the profile catalog are built here from constants.
 * Those builders hold each container in a PyRef, so an early return through QW_TRY drops it. The
 * host version check at the end is independent of the routing and works on plain text.
 */
#include "python_abi/router.h"

#include <Python.h>

#include <array>
#include <cstdint>
#include <optional>

#include "core/text.h"
#include "python_abi/audit_ops.h"
#include "python_abi/family_ops.h"
#include "python_abi/finalize_ops.h"
#include "python_abi/pdf_inspect_ops.h"
#include "python_abi/pdf_trace_ops.h"
#include "python_abi/py_args.h"
#include "python_abi/py_results.h"
#include "python_abi/verify_ops.h"
#if QW_TEST_HOOKS
#include "python_abi/test_hooks.h"
#endif

namespace quirewell::python_abi {
namespace {

// The length is compared first, so a name shorter than the prefix is rejected. The full stop in a
// prefix matters: "AssetBundle.x" does not start with "Asset." because its sixth character is B,
// so the two asset families cannot be confused.
bool starts_with(std::string_view name, std::string_view prefix) {
    return name.size() >= prefix.size() && name.substr(0, prefix.size()) == prefix;
}

// ---- Module functions of finalize (finalize_ops.cpp) ----

BoundaryResult finalize_stamp_pdf(std::string_view, PyObject* args) { return module_finalize_stamp_pdf(args); }
// The wrappers exist to fit the ModuleFunction signature: they drop the operation name and pass
// the borrowed args on untouched, leaving the count and type checks to the function they call.
BoundaryResult finalize_compose_pdf(std::string_view, PyObject* args) { return module_finalize_compose_pdf(args); }
BoundaryResult inspect_template_catalog(std::string_view, PyObject* args) {
    return module_inspect_template_catalog(args);
}

// ---- Module functions of PDF inspection (pdf_inspect_ops.cpp) ----

BoundaryResult inspect_pdf(std::string_view, PyObject* args) { return module_inspect_pdf(args); }

// ---- Module functions of the audit contract (audit_ops.cpp) ----

BoundaryResult audit_contract_metadata(std::string_view, PyObject* args) {
    return module_audit_contract_metadata(args);
}
BoundaryResult audit_contract_registry(std::string_view, PyObject* args) {
    return module_audit_contract_registry(args);
}
BoundaryResult audit_contract_wcag20aa_coverage(std::string_view, PyObject* args) {
    return module_audit_contract_wcag20aa_coverage(args);
}
BoundaryResult audit_contract_section508_html_coverage(std::string_view, PyObject* args) {
    return module_audit_contract_section508_html_coverage(args);
}

// ---- Module functions over existing PDF files (pdf_trace_ops.cpp) ----

BoundaryResult extract_pdf_page_texts(std::string_view, PyObject* args) { return module_extract_pdf_page_texts(args); }
BoundaryResult export_pdf_structure_trace(std::string_view, PyObject* args) {
    return module_export_pdf_structure_trace(args);
}
BoundaryResult export_pdf_reading_order_trace(std::string_view, PyObject* args) {
    return module_export_pdf_reading_order_trace(args);
}
BoundaryResult verify_pdf_ua_seed(std::string_view, PyObject* args) { return module_verify_pdf_ua_seed(args); }

// ---- Module functions of the visual audits (verify_ops.cpp) ----

BoundaryResult audit_contrast_render_png(std::string_view, PyObject* args) {
    QW_TRY(check_arg_count(args, 1));
    QW_TRY_ASSIGN(std::string path, arg_str(args, 0));
    QW_TRY(check_path(path));
    // The python_abi:: qualifier is required. An unqualified name would find this wrapper in the
    // unnamed namespace first, which hides the function of the same name outside it that takes the
    // converted path.
    return python_abi::audit_contrast_render_png(path);
}

BoundaryResult audit_sparse_page_visual_pair(std::string_view, PyObject* args) {
    QW_TRY(check_arg_count(args, 2));
    // Arguments are converted left to right and the first failure returns, so a bad source is
    // reported before the render path is looked at.
    QW_TRY_ASSIGN(std::string source, arg_path(args, 0));
    QW_TRY_ASSIGN(std::string render, arg_str(args, 1));
    QW_TRY(check_path(render));
    return python_abi::audit_sparse_page_visual_pair(source, render);
}

// ---- Module functions of the asset subsystem (asset_ops.cpp) ----

BoundaryResult concat_css(std::string_view, PyObject* args) { return module_concat_css(args); }
BoundaryResult fetch_asset(std::string_view, PyObject* args) { return module_fetch_asset(args); }
BoundaryResult vendored_asset(std::string_view, PyObject* args) { return module_vendored_asset(args); }

// ---- "build_features" ----

// What this build offers the facade, with the schema id of the record.
BoundaryResult build_features(std::string_view, PyObject* args) {
    QW_TRY(check_arg_count(args, 0));
    PyRef dict = py_dict_new();
    QW_TRY(py_dict_set_str_str(dict.get(), "schema", "quirewell.build_features.v1"));
    // These flags are constants, not probes: each is stored as True whenever this code is built. A
    // capability that becomes optional needs its own value instead of a place in this loop.
    for (std::string_view flag :
         {"python", "svg_raster", "compiled_reflow", "explicit_table_headers", "logical_table_pagination"}) {
        QW_TRY(py_dict_set_str_bool(dict.get(), flag, true));
    }
    QW_TRY_ASSIGN(PyRef modes, py_list_from_strs("throughput", "compact"));
    QW_TRY(py_dict_set_str_object(dict.get(), "compiled_flow_compression_modes", std::move(modes)));
    // release() gives the dict's reference to the caller. Until this point the PyRef owns it,
    // which is why the QW_TRY returns above need no cleanup.
    return dict.release();
}

// ---- "pdf_profile_catalog" ----

struct ProfileRow {
    // The canonical spelling. profile_aliases also writes it as the first alias, so it must not be
    // repeated in the array below.
    std::string_view name;
    std::array<std::string_view, 7> aliases;  // after the name; unused entries are empty
    bool tagged;
    bool output_intent;
    bool embedded_fonts;
    bool pdfx_page_boxes;
    std::string_view default_version;
};

// One row per PDF profile, in the profile's own order.
constexpr std::array<ProfileRow, 19> kProfiles{{
    {"none", {}, false, false, false, false, "1.7"},
    {"pdfa1a", {"pdfa-1a", "pdfa_1a", "pdf/a-1a", "pdf/a1a"}, true, true, true, false, "1.7"},
    {"pdfa1b", {"pdfa-1b", "pdfa_1b", "pdf/a-1b", "pdf/a1b"}, false, true, true, false, "1.7"},
    {"pdfa2a", {"pdfa-2a", "pdfa_2a", "pdf/a-2a", "pdf/a2a"}, true, true, true, false, "1.7"},
    {"pdfa2b", {"pdfa-2b", "pdfa_2b", "pdf/a-2b", "pdf/a2b", "a", "pdfa", "pdf/a"}, false, true, true, false, "1.7"},
    {"pdfa2u", {"pdfa-2u", "pdfa_2u", "pdf/a-2u", "pdf/a2u"}, false, true, true, false, "1.7"},
    {"pdfa3a", {"pdfa-3a", "pdfa_3a", "pdf/a-3a", "pdf/a3a"}, true, true, true, false, "1.7"},
    {"pdfa3b", {"pdfa-3b", "pdfa_3b", "pdf/a-3b", "pdf/a3b"}, false, true, true, false, "1.7"},
    {"pdfa3u", {"pdfa-3u", "pdfa_3u", "pdf/a-3u", "pdf/a3u"}, false, true, true, false, "1.7"},
    {"pdfa4", {"pdfa-4", "pdfa_4", "pdf/a-4", "pdf/a4"}, false, true, true, false, "2.0"},
    {"pdfa4e", {"pdfa-4e", "pdfa_4e", "pdf/a-4e", "pdf/a4e"}, false, true, true, false, "2.0"},
    {"pdfa4f", {"pdfa-4f", "pdfa_4f", "pdf/a-4f", "pdf/a4f"}, false, true, true, false, "2.0"},
    {"pdfx4", {"pdfx-4", "pdfx_4", "pdf/x-4", "pdf/x4"}, false, true, true, true, "1.6"},
    {"pdfua1", {"pdfua-1", "pdf/ua-1", "ua", "pdfua", "pdf/ua"}, true, false, true, false, "1.7"},
    {"pdfua2", {"pdfua-2", "pdf/ua-2"}, true, false, true, false, "2.0"},
    {"pdfvt1", {"pdfvt-1", "pdf/vt-1", "vt", "pdfvt", "pdf/vt"}, false, true, true, true, "1.6"},
    {"wtpdf1r", {"wtpdf-1r", "wtpdf_1r", "wt1r", "wt-1r"}, true, false, true, false, "2.0"},
    {"wtpdf1a", {"wtpdf-1a", "wtpdf_1a", "wt1a", "wt-1a"}, true, false, true, false, "2.0"},
    {"tagged", {}, true, false, false, false, "1.7"},
}};

// Builds the list of accepted spellings, canonical name first. "pdfua2" gives ["pdfua2",
// "pdfua-2", "pdf/ua-2"], and "tagged", which has no aliases, gives ["tagged"].
BoundaryValue<PyRef> profile_aliases(const ProfileRow& row) {
    PyObject* made = PyList_New(0);
    if (made == nullptr) return fetch_boundary_error();
    PyRef list(made);
    QW_TRY(py_list_append_str(list.get(), row.name));
    for (std::string_view alias : row.aliases) {
        // The first empty entry ends the row, so aliases must be packed to the front: one placed
        // after a gap would be lost. "pdfa2b" fills all seven places and ends with the array
        // instead, giving eight strings.
        if (alias.empty()) break;
        QW_TRY(py_list_append_str(list.get(), alias));
    }
    return list;
}

// Converts one row to a dict. Some keys are derived from another column instead of having their
// own, so changing a column can change several answers.
BoundaryValue<PyRef> profile_dict(const ProfileRow& row) {
    PyRef dict = py_dict_new();
    PyObject* d = dict.get();
    QW_TRY(py_dict_set_str_str(d, "name", row.name));
    QW_TRY_ASSIGN(PyRef aliases, profile_aliases(row));
    QW_TRY(py_dict_set_str_object(d, "aliases", std::move(aliases)));
    QW_TRY(py_dict_set_str_bool(d, "emits_tagged_structure", row.tagged));
    QW_TRY(py_dict_set_str_bool(d, "requires_output_intent", row.output_intent));
    QW_TRY(py_dict_set_str_bool(d, "requires_embedded_fonts", row.embedded_fonts));
    QW_TRY(py_dict_set_str_bool(d, "uses_pdfx_page_boxes", row.pdfx_page_boxes));
    QW_TRY(py_dict_set_str_str(d, "default_pdf_version", row.default_version));
    // Title and timestamp follow the page box column. It is true just for "pdfx4" and "pdfvt1", so
    // those two rows report all three keys as True and the others report False.
    QW_TRY(py_dict_set_str_bool(d, "requires_document_title", row.pdfx_page_boxes));
    QW_TRY(py_dict_set_str_bool(d, "requires_document_timestamp", row.pdfx_page_boxes));
    // The inverse of the tagged column: "pdfa2b" is untagged and reports True, "pdfua1" is tagged
    // and reports False.
    QW_TRY(py_dict_set_str_bool(d, "fixed_bindings_supported", !row.tagged));
    return dict;
}

// Builds a new list with new dicts on every call, so a Python caller that edits its result does
// not change what the next caller gets. The order is that of kProfiles.
BoundaryResult pdf_profile_catalog(std::string_view, PyObject* args) {
    QW_TRY(check_arg_count(args, 0));
    PyRef list = py_list_new();
    for (const ProfileRow& row : kProfiles) {
        QW_TRY_ASSIGN(PyRef dict, profile_dict(row));
        QW_TRY(py_list_append(list.get(), std::move(dict)));
    }
    return list.release();
}

using ModuleFunction = BoundaryResult (*)(std::string_view name, PyObject* args);

// The array length must match the number of rows. With fewer rows than the stated size, the rest
// would be filled with an empty name and a null function pointer, and an empty operation name
// would then match and call it.
struct ModuleEntry {
    std::string_view name;
    ModuleFunction run;
};

// The nineteen module functions. The handle is ignored by all of them.
constexpr std::array<ModuleEntry, 19> kModuleFunctions{{
    {"concat_css", concat_css},
    {"inspect_pdf", inspect_pdf},
    {"fetch_asset", fetch_asset},
    {"build_features", build_features},
    {"vendored_asset", vendored_asset},
    {"verify_pdf_ua_seed", verify_pdf_ua_seed},
    {"finalize_stamp_pdf", finalize_stamp_pdf},
    {"pdf_profile_catalog", pdf_profile_catalog},
    {"finalize_compose_pdf", finalize_compose_pdf},
    {"extract_pdf_page_texts", extract_pdf_page_texts},
    {"audit_contract_metadata", audit_contract_metadata},
    {"audit_contract_registry", audit_contract_registry},
    {"inspect_template_catalog", inspect_template_catalog},
    {"audit_contrast_render_png", audit_contrast_render_png},
    {"export_pdf_structure_trace", export_pdf_structure_trace},
    {"audit_sparse_page_visual_pair", audit_sparse_page_visual_pair},
    {"export_pdf_reading_order_trace", export_pdf_reading_order_trace},
    {"audit_contract_wcag20aa_coverage", audit_contract_wcag20aa_coverage},
    {"audit_contract_section508_html_coverage", audit_contract_section508_html_coverage},
}};


// Lets CPython's strict decoder judge the bytes and throws the decoded str away. It needs the GIL,
// and any decoding failure, including lack of memory, counts as not valid.
bool is_valid_utf8_text(std::string_view text) {
    PyObject* decoded = PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), "strict");
    if (decoded == nullptr) {
        // The failed decode leaves a Python exception set. It must be cleared, because the caller
        // goes on with a plain false and a pending exception would surface in unrelated code.
        PyErr_Clear();
        return false;
    }
    Py_DecRef(decoded);
    return true;
}

}  // namespace

// "3.12.4 (main)" splits into "3" and "12" and gives true; "3.9.1" gives false because 9 is
// compared as a number, not as text. "3" alone has no full stop and gives false.
bool host_version_at_least_3_12(const char* version) {
    if (version == nullptr) return false;
    std::string_view text(version);
    if (!is_valid_utf8_text(text)) return false;
    std::size_t first_dot = text.find('.');
    if (first_dot == std::string_view::npos) return false;
    std::string_view major_text = text.substr(0, first_dot);
    std::string_view rest = text.substr(first_dot + 1);
    // Without a second full stop, find returns npos and substr takes the whole rest, so "3.13"
    // still yields the minor "13".
    std::string_view minor_text = rest.substr(0, rest.find('.'));
    std::optional<std::uint32_t> major = core::parse_plus_u32(major_text);
    std::optional<std::uint32_t> minor = core::parse_plus_u32(minor_text);
    if (!major || !minor) return false;
    // The minor number counts just for major 3: "4.0" passes although 0 is below 12.
    return *major > 3 || (*major == 3 && *minor >= 12);
}

BoundaryResult dispatch_operation(PyObject* handle, std::string_view name, PyObject* args) {
    // Both constructors must be tested before the prefixes. "PdfEngine.new" also starts with
    // "PdfEngine.", so it would otherwise go to the method dispatcher, which works on an existing
    // handle.
    if (name == "PdfEngine.new") return pdf_engine_new(args);
    if (name == "AssetBundle.new") return asset_bundle_new(args);
    // The families take the object's lock before they match the method name, so a busy, poisoned or wrong
    // handle reports that state even for a method name that does not exist.
    if (starts_with(name, "AssetBundle.")) return dispatch_asset_bundle_method(handle, name, args);
    if (starts_with(name, "Asset.")) return dispatch_asset_method(handle, name, args);
    if (starts_with(name, "PdfEngine.")) return dispatch_pdf_engine_method(handle, name, args);
    if (starts_with(name, "CompiledDocument.")) return dispatch_compiled_document_method(handle, name, args);
    // A linear search on the whole name. The names are distinct, so the order of the rows does not
    // affect which function runs.
    for (const ModuleEntry& entry : kModuleFunctions) {
        if (entry.name == name) return entry.run(name, args);
    }
#if QW_TEST_HOOKS
    // Test-only operations, compiled only into the test build (see test_hooks.h).
    if (std::optional<BoundaryResult> hooked = dispatch_test_hook(handle, name, args)) return std::move(*hooked);
#endif
    // The name is copied into an owned string, so the message does not depend on the caller's text
    // staying alive.
    return BoundaryError::value_error("unknown QuireWell native operation: " + std::string(name));
}

}  // namespace quirewell::python_abi
