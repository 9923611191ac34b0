/*
 * Converts between Python objects and the native audit contract code. For coverage, the findings
 * iterable is read completely into rule and verdict pairs, the native side computes a record from
 * them, and that record is copied into a new dict. Both coverage calls share the same reader and
 * the same verdict block, so they accept the same input. The metadata and registry calls take no
 * findings and only expose contract data. Failures travel back as boundary errors, and a partly
 * filled dict is not returned.
 */
#include "python_abi/audit_ops.h"

#include <Python.h>

#include <vector>

#include "audit_contract/contract.h"
#include "audit_contract/coverage.h"
#include "audit_contract/registries.h"
#include "core/text.h"
#include "python_abi/py_args.h"
#include "python_abi/py_results.h"

namespace quirewell::python_abi {
namespace {

namespace ac = audit_contract;

// Used only when no iterator can be obtained; an exception raised later, during iteration, is
// passed on as it is.
constexpr const char* kNotIterable = "findings must be an iterable of mappings with rule_id/verdict";
constexpr const char* kNotMapping = "findings entries must be dict-like mappings";

// A str member read with the dict's own lookup (a subclass's __getitem__ is not called): nullopt for a missing
// key, a value that is not a str, or a str that is not valid UTF-8; the error when the lookup itself raised.
BoundaryValue<std::optional<std::string>> dict_text(PyObject* dict, const char* key) {
    PyRef name(PyUnicode_FromString(key));
    if (!name) return fetch_boundary_error();
    // A null result means either a missing key or a failed lookup, for example when a key's
    // comparison raises. This variant keeps the exception set, which is how the check below tells
    // the two apart.
    PyObject* found = PyDict_GetItemWithError(dict, name.get());  // borrowed
    if (found == nullptr) {
        if (PyErr_Occurred() != nullptr) return fetch_boundary_error();
        return std::optional<std::string>{};
    }
    if (!PyUnicode_Check(found)) return std::optional<std::string>{};
    Py_ssize_t size = 0;
    // The buffer belongs to the str object, which is itself only borrowed from the dict, so the
    // text is copied into a std::string before returning.
    const char* text = PyUnicode_AsUTF8AndSize(found, &size);
    if (text == nullptr) {
        // A str with a lone surrogate such as U+D800 cannot be encoded and leaves an exception
        // pending. It has to be cleared because the function reports a plain missing value here.
        PyErr_Clear();
        return std::optional<std::string>{};
    }
    // The explicit size keeps embedded NUL characters, which a conversion from the pointer alone
    // would cut off.
    return std::optional<std::string>{std::string(text, static_cast<std::size_t>(size))};
}

// Reads every item of the findings iterable before anything is computed; pairs whose trimmed rule id is empty
// are skipped without reading their verdict.
BoundaryValue<std::vector<ac::FindingPair>> read_coverage_findings(PyObject* findings) {
    // An empty iterable is valid and gives no pairs. Passing a single finding dict instead of a
    // list iterates over its keys, so it ends in the error for entries that are not mappings.
    PyObject* made = PyObject_GetIter(findings);
    if (made == nullptr) {
        // The original exception is dropped, whatever its type, and replaced by the fixed message.
        PyErr_Clear();
        return BoundaryError::value_error(kNotIterable);
    }
    PyRef iterator(made);
    std::vector<ac::FindingPair> pairs;
    while (true) {
        PyRef item(PyIter_Next(iterator.get()));
        if (!item) {
            // PyIter_Next returns null both at the end and on failure, so only a pending exception
            // shows that a generator broke off midway. Pairs read up to then are discarded.
            if (PyErr_Occurred() != nullptr) return fetch_boundary_error();
            break;
        }
        // Accepts dict and its subclasses; other mapping types are rejected, since dict_text uses
        // the dict's own lookup. One bad entry fails the whole call.
        if (!PyDict_Check(item.get())) return BoundaryError::value_error(kNotMapping);
        QW_TRY_ASSIGN(std::optional<std::string> rule_id, dict_text(item.get(), "rule_id"));
        // Trimming serves only this test. An id such as " r1 " goes on with its spaces.
        if (!rule_id || core::trim_unicode_white_space(*rule_id).empty()) continue;
        QW_TRY_ASSIGN(std::optional<std::string> verdict, dict_text(item.get(), "verdict"));
        // A missing or unreadable verdict becomes an empty string and the pair is kept, so the
        // native computation decides what it means. Repeated rule ids are also kept, in input
        // order.
        pairs.push_back(ac::FindingPair{std::move(*rule_id), verdict.value_or(std::string())});
    }
    return pairs;
}

// Fills the nested dict completely before attaching it, so the parent gets the key only with all
// six counts in place. Both coverage dicts use this one key for the block.
BoundaryStatus set_counts(PyObject* dict, const ac::VerdictCounts& counts) {
    PyRef nested = py_dict_new();
    QW_TRY(py_dict_set_str_u64(nested.get(), "pass", counts.pass));
    QW_TRY(py_dict_set_str_u64(nested.get(), "fail", counts.fail));
    QW_TRY(py_dict_set_str_u64(nested.get(), "warn", counts.warn));
    QW_TRY(py_dict_set_str_u64(nested.get(), "manual_needed", counts.manual_needed));
    QW_TRY(py_dict_set_str_u64(nested.get(), "not_applicable", counts.not_applicable));
    QW_TRY(py_dict_set_str_u64(nested.get(), "unknown", counts.unknown));
    return py_dict_set_str_object(dict, "implemented_mapped_result_counts", std::move(nested));
}

}  // namespace

// Copies the figures as the native side computed them; no total is derived or checked here. The
// key strings are what Python callers see, so renaming one changes the interface even if the
// native field keeps its name.
BoundaryValue<PyRef> wcag20aa_coverage_to_dict(const ac::Wcag20AaCoverage& c) {
    PyRef dict = py_dict_new();
    // Borrowed pointer for the setters, valid as long as `dict` holds the object.
    PyObject* d = dict.get();
    QW_TRY(py_dict_set_str_str(d, "registry_id", c.registry_id));
    QW_TRY(py_dict_set_str_u64(d, "registry_version", c.registry_version));
    QW_TRY(py_dict_set_str_str(d, "wcag_version", c.wcag_version));
    QW_TRY(py_dict_set_str_str(d, "target_level", c.target_level));
    QW_TRY(py_dict_set_str_u64(d, "total_entries", c.total_entries));
    QW_TRY(py_dict_set_str_u64(d, "success_criteria_total", c.success_criteria_total));
    QW_TRY(py_dict_set_str_u64(d, "conformance_requirements_total", c.conformance_requirements_total));
    QW_TRY(py_dict_set_str_u64(d, "mapped_entry_count", c.mapped_entry_count));
    QW_TRY(py_dict_set_str_u64(d, "mapped_success_criteria_count", c.mapped_success_criteria_count));
    QW_TRY(py_dict_set_str_u64(d, "mapped_conformance_requirement_count", c.mapped_conformance_requirement_count));
    QW_TRY(py_dict_set_str_u64(d, "implemented_mapped_entry_count", c.implemented_mapped_entry_count));
    QW_TRY(py_dict_set_str_u64(d, "implemented_mapped_entry_evaluated_count",
                               c.implemented_mapped_entry_evaluated_count));
    QW_TRY(py_dict_set_str_u64(d, "implemented_mapped_entry_pending_count", c.implemented_mapped_entry_pending_count));
    QW_TRY(py_dict_set_str_u64(d, "supporting_only_mapped_entry_count", c.supporting_only_mapped_entry_count));
    QW_TRY(py_dict_set_str_u64(d, "planned_only_mapped_entry_count", c.planned_only_mapped_entry_count));
    QW_TRY(py_dict_set_str_u64(d, "unmapped_entry_count", c.unmapped_entry_count));
    QW_TRY(set_counts(d, c.implemented_mapped_result_counts));
    return dict;
}

// Beyond the overall figures, this dict reports separately on the specific entries and on those
// inherited from WCAG. The inherited group has no pending count of its own, unlike the other two.
BoundaryValue<PyRef> section508_coverage_to_dict(const ac::Section508HtmlCoverage& c) {
    PyRef dict = py_dict_new();
    PyObject* d = dict.get();
    QW_TRY(py_dict_set_str_str(d, "registry_id", c.registry_id));
    QW_TRY(py_dict_set_str_u64(d, "registry_version", c.registry_version));
    QW_TRY(py_dict_set_str_str(d, "profile_id", c.profile_id));
    QW_TRY(py_dict_set_str_u64(d, "total_entries", c.total_entries));
    QW_TRY(py_dict_set_str_u64(d, "specific_entries_total", c.specific_entries_total));
    QW_TRY(py_dict_set_str_u64(d, "inherited_wcag_entries_total", c.inherited_wcag_entries_total));
    QW_TRY(py_dict_set_str_u64(d, "mapped_entry_count", c.mapped_entry_count));
    QW_TRY(py_dict_set_str_u64(d, "implemented_mapped_entry_count", c.implemented_mapped_entry_count));
    QW_TRY(py_dict_set_str_u64(d, "implemented_mapped_entry_evaluated_count",
                               c.implemented_mapped_entry_evaluated_count));
    QW_TRY(py_dict_set_str_u64(d, "implemented_mapped_entry_pending_count", c.implemented_mapped_entry_pending_count));
    QW_TRY(py_dict_set_str_u64(d, "supporting_only_mapped_entry_count", c.supporting_only_mapped_entry_count));
    QW_TRY(py_dict_set_str_u64(d, "planned_only_mapped_entry_count", c.planned_only_mapped_entry_count));
    QW_TRY(py_dict_set_str_u64(d, "unmapped_entry_count", c.unmapped_entry_count));
    QW_TRY(py_dict_set_str_u64(d, "specific_mapped_entry_count", c.specific_mapped_entry_count));
    QW_TRY(py_dict_set_str_u64(d, "specific_implemented_mapped_entry_count",
                               c.specific_implemented_mapped_entry_count));
    QW_TRY(py_dict_set_str_u64(d, "specific_implemented_mapped_entry_evaluated_count",
                               c.specific_implemented_mapped_entry_evaluated_count));
    QW_TRY(py_dict_set_str_u64(d, "specific_implemented_mapped_entry_pending_count",
                               c.specific_implemented_mapped_entry_pending_count));
    QW_TRY(py_dict_set_str_u64(d, "specific_unmapped_entry_count", c.specific_unmapped_entry_count));
    // The inherited figures name their own registry, separate from the registry_id set at the top.
    QW_TRY(py_dict_set_str_str(d, "inherited_wcag_registry_id", c.inherited_wcag_registry_id));
    QW_TRY(py_dict_set_str_u64(d, "inherited_wcag_implemented_mapped_entry_count",
                               c.inherited_wcag_implemented_mapped_entry_count));
    QW_TRY(py_dict_set_str_u64(d, "inherited_wcag_implemented_mapped_entry_evaluated_count",
                               c.inherited_wcag_implemented_mapped_entry_evaluated_count));
    QW_TRY(py_dict_set_str_u64(d, "inherited_wcag_unmapped_entry_count", c.inherited_wcag_unmapped_entry_count));
    QW_TRY(set_counts(d, c.implemented_mapped_result_counts));
    return dict;
}

BoundaryResult module_audit_contract_metadata(PyObject* args) {
    QW_TRY(check_arg_count(args, 0));
    const ac::AuditContractMetadata record = ac::contract_metadata_record();
    PyRef dict = py_dict_new();
    QW_TRY(py_dict_set_str_str(dict.get(), "contract_id", record.contract_id));
    QW_TRY(py_dict_set_str_str(dict.get(), "contract_version", record.contract_version));
    // The record holds the bare digest and the prefix is added here, so "ab12" would be returned
    // as "sha256:ab12". The registry hashes below get the same form.
    QW_TRY(py_dict_set_str_string(dict.get(), "contract_fingerprint", "sha256:" + record.contract_fingerprint));
    PyRef list = py_list_new();
    // A list of small dicts keeps the order of the record, which a dict keyed by id would not show
    // as plainly. Each entry is moved into the list, so every pass needs a new one.
    for (const auto& [id, hash] : record.registries) {
        PyRef entry = py_dict_new();
        QW_TRY(py_dict_set_str_str(entry.get(), "id", id));
        QW_TRY(py_dict_set_str_string(entry.get(), "hash", "sha256:" + hash));
        QW_TRY(py_list_append(list.get(), std::move(entry)));
    }
    QW_TRY(py_dict_set_str_object(dict.get(), "registries", std::move(list)));
    return dict.release();
}

// Returns the registry as one str without parsing it. The id is passed to the lookup as given,
// with no trimming or case change here, and an unknown one is an error that repeats it rather than
// a None result.
BoundaryResult module_audit_contract_registry(PyObject* args) {
    QW_TRY(check_arg_count(args, 1));
    QW_TRY_ASSIGN(std::string id, arg_str(args, 0));
    const std::optional<std::string_view> text = ac::registry_text_by_id(id);
    if (!text) return BoundaryError::value_error("unknown audit contract registry: " + id);
    return to_boundary_result(py_str_from_string(*text));
}

// Holds its own reference to the findings object while it is being read, then computes from the
// native pairs alone.
BoundaryResult module_audit_contract_wcag20aa_coverage(PyObject* args) {
    QW_TRY(check_arg_count(args, 1));
    QW_TRY_ASSIGN(PyRef findings, arg_item(args, 0));
    QW_TRY_ASSIGN(std::vector<ac::FindingPair> pairs, read_coverage_findings(findings.get()));
    return to_boundary_result(wcag20aa_coverage_to_dict(ac::compute_wcag20aa_coverage(pairs)));
}

// Reads the findings afresh, so a generator already consumed by the WCAG call would yield nothing
// here; callers wanting both results need a reusable iterable such as a list.
BoundaryResult module_audit_contract_section508_html_coverage(PyObject* args) {
    QW_TRY(check_arg_count(args, 1));
    QW_TRY_ASSIGN(PyRef findings, arg_item(args, 0));
    QW_TRY_ASSIGN(std::vector<ac::FindingPair> pairs, read_coverage_findings(findings.get()));
    return to_boundary_result(section508_coverage_to_dict(ac::compute_section508_html_coverage(pairs)));
}

}  // namespace quirewell::python_abi
