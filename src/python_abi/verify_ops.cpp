/*
 * Runs two checks over an HTML and CSS pair, a paged-media ranking and an accessibility
 * verification, and turns their results into Python report dicts; two smaller functions do the
 * same for PNG previews. Each check can be entered with text, which is first written to temporary
 * files, or with file paths, and both ways meet in one report builder that works on paths.
 * Optional host dicts are parsed into C++ records before the builders run. The position of an
 * argument in `items` is a fixed agreement with the caller. No state is kept between calls, and
 * errors travel back as return values.
 */
#include "python_abi/verify_ops.h"

#include <Python.h>

#include <map>
#include <tuple>
#include <set>
#include <utility>

#include "audit_contract/contract.h"
#include "core/regular_file.h"
#include "core/utf8.h"
#include "engine/output_hash.h"
#include "engine/pdf_engine.h"
#include "engine/private_temp_dir.h"
#include "image/visual_audits.h"
#include "python_abi/audit_ops.h"
#include "python_abi/engine_ops_internal.h"
#include "python_abi/limits.h"
#include "python_abi/py_results.h"
#include "verification/a11y_correlate.h"
#include "verification/a11y_verify.h"
#include "verification/pmr_audit.h"
#include "verification/pmr_rows.h"

namespace quirewell::python_abi {
namespace {

using verification::DiagnosticSignals;
using verification::PaginationTraceSummary;
using verification::PmrAuditRecord;
using verification::PmrReport;

// Separates three outcomes: a missing key or None gives an empty optional, a usable value gives
// the flag, and a failed lookup or extraction is returned as an error instead of being taken for
// "absent".
BoundaryValue<std::optional<bool>> read_optional_dict_bool(PyObject* dict, std::string_view key) {
    QW_TRY_ASSIGN(PyRef value, py_dict_get_item_str(dict, key));
    if (!value || py_is_none(value.get())) return std::optional<bool>{};
    QW_TRY_ASSIGN(bool flag, py_extract_bool(value.get()));
    return std::optional<bool>{flag};
}

// Same rules as for the bool reader. The value is signed and its range is not checked here, so
// whoever uses the count must allow for negative numbers.
BoundaryValue<std::optional<std::int64_t>> read_optional_dict_i64(PyObject* dict, std::string_view key) {
    QW_TRY_ASSIGN(PyRef value, py_dict_get_item_str(dict, key));
    if (!value || py_is_none(value.get())) return std::optional<std::int64_t>{};
    QW_TRY_ASSIGN(std::int64_t count, py_extract_i64(value.get()));
    return std::optional<std::int64_t>{count};
}

// Whether `object` is a dict; a failing instance test counts as "not a dict" (its exception is dropped).
bool is_dict(PyObject* object) {
    auto tested = py_isinstance_builtin(object, "dict");
    return tested.ok() && tested.value();
}

// Adds to whatever the dict already holds and stops at the first failure. The map is ordered, so
// keys go in alphabetically and reports with equal counts list them in the same order.
BoundaryStatus set_counts(PyObject* dict, const std::map<std::string, std::uint64_t, std::less<>>& counts) {
    for (const auto& [key, count] : counts) QW_TRY(py_dict_set_str_u64(dict, key, count));
    return {};
}

// An empty map gives an empty dict rather than None, so the report key can be iterated in either
// case.
BoundaryValue<PyRef> count_dict(const std::map<std::string, std::uint64_t, std::less<>>& counts) {
    PyRef dict = py_dict_new();
    QW_TRY(set_counts(dict.get(), counts));
    return dict;
}

// Leaves the key out when there is no text, so readers have to allow for its absence. An empty
// string counts as present and is written.
BoundaryStatus set_opt_text(PyObject* dict, std::string_view key, const std::optional<std::string>& value) {
    if (!value) return {};
    return py_dict_set_str_str(dict, key, *value);
}

// Joins two sources: the verdict fields come from the audit record, the location and cause fields
// from the row. row.audit is a plain pointer, so the list of audits the row was made from has to
// outlive this call.
BoundaryValue<PyRef> failure_row_dict(const verification::PmrFailureRow& row) {
    const PmrAuditRecord& audit = *row.audit;
    PyRef dict = py_dict_new();
    PyObject* d = dict.get();
    QW_TRY(py_dict_set_str_str(d, "audit_id", audit.audit_id));
    QW_TRY(py_dict_set_str_str(d, "category", audit.category));
    QW_TRY(py_dict_set_str_str(d, "class", audit.rule_class));
    QW_TRY(py_dict_set_str_str(d, "verdict", audit.verdict));
    QW_TRY(py_dict_set_str_str(d, "severity", audit.severity));
    QW_TRY(py_dict_set_str_str(d, "message", audit.message));
    QW_TRY(py_dict_set_str_str(d, "stage", audit.stage));
    QW_TRY(py_dict_set_str_str(d, "source", audit.source));
    // Taken from the row and not worked out from the verdict, since a failing verdict and a failed
    // gate are separate facts.
    QW_TRY(py_dict_set_str_bool(d, "gate_failed", row.gate_failed));
    QW_TRY(set_opt_text(d, "selector", row.selector));
    QW_TRY(set_opt_text(d, "dom_path", row.dom_path));
    // Optional fields that hold no text follow the same rule as set_opt_text: no value, no key.
    if (row.page) QW_TRY(py_dict_set_str_u64(d, "page", *row.page));
    QW_TRY(set_opt_text(d, "component", row.component));
    QW_TRY(set_opt_text(d, "role", row.role));
    QW_TRY(set_opt_text(d, "tag", row.tag));
    QW_TRY(set_opt_text(d, "id", row.id));
    QW_TRY(set_opt_text(d, "classes", row.classes));
    QW_TRY(set_opt_text(d, "owner_label", row.owner_label));
    QW_TRY(set_opt_text(d, "owner_source", row.owner_source));
    if (row.suspect_cause_codes) QW_TRY(py_dict_set_str_string_list(d, "suspect_cause_codes", *row.suspect_cause_codes));
    QW_TRY(set_opt_text(d, "diagnostic_ref", row.diagnostic_ref));
    QW_TRY(set_opt_text(d, "failure_kind", row.failure_kind));
    QW_TRY(set_opt_text(d, "observed_value", row.observed_value));
    QW_TRY(set_opt_text(d, "expected_value", row.expected_value));
    if (row.remediation_hint) QW_TRY(py_dict_set_str_str(d, "remediation_hint", *row.remediation_hint));
    return dict;
}

// A short form of an audit for the correlation index, without its message and evidence, which
// stand in the full "audits" list under the same audit_id. The record does not know whether the
// gate failed on it, so the caller passes that in.
BoundaryValue<PyRef> correlation_item(const PmrAuditRecord& audit, bool gate_failed) {
    PyRef dict = py_dict_new();
    PyObject* d = dict.get();
    QW_TRY(py_dict_set_str_str(d, "audit_id", audit.audit_id));
    QW_TRY(py_dict_set_str_str(d, "category", audit.category));
    QW_TRY(py_dict_set_str_str(d, "class", audit.rule_class));
    QW_TRY(py_dict_set_str_str(d, "verdict", audit.verdict));
    QW_TRY(py_dict_set_str_str(d, "severity", audit.severity));
    QW_TRY(py_dict_set_str_str(d, "stage", audit.stage));
    QW_TRY(py_dict_set_str_str(d, "source", audit.source));
    QW_TRY(py_dict_set_str_bool(d, "gate_failed", gate_failed));
    // Just "fail" and "warn" count as relevant. An audit with the verdict "manual_needed" also
    // reaches the index but gets false here.
    QW_TRY(py_dict_set_str_bool(d, "gate_relevant", audit.verdict == "fail" || audit.verdict == "warn"));
    // A fix hint or the rule class is enough. A passing audit with a hint therefore has
    // opportunity true and gate_relevant false.
    QW_TRY(py_dict_set_str_bool(d, "opportunity", audit.fix_hint.has_value() || audit.rule_class == "opportunity"));
    QW_TRY(py_dict_set_str_bool(d, "scored", audit.scored));
    QW_TRY(py_dict_set_str_bool(d, "has_fix_hint", audit.fix_hint.has_value()));
    if (audit.score) QW_TRY(py_dict_set_str_f64(d, "score", *audit.score));
    return dict;
}

// Shared by both reports. The four counts from the DOM facts are written in all cases, while those
// of the summary and the signals appear only if the caller supplied them, so a missing key means
// "not given" and not 0.
BoundaryValue<PyRef> signal_counts_dict(const a11y_audit::A11yDomFacts& facts,
                                        const std::optional<PaginationTraceSummary>& summary,
                                        const std::optional<DiagnosticSignals>& signals) {
    PyRef dict = py_dict_new();
    PyObject* d = dict.get();
    QW_TRY(py_dict_set_str_u64(d, "figure_alt_over_budget_count", facts.figure_alt_over_budget_count));
    QW_TRY(py_dict_set_str_u64(d, "figure_caption_redundancy_count", facts.figure_caption_redundancy_count));
    QW_TRY(py_dict_set_str_u64(d, "dl_fragmentation_count", facts.dl_fragmentation_count));
    // Adds two counts into one key; the first is widened to 64 bits so that the sum is not formed
    // in a narrower type.
    QW_TRY(py_dict_set_str_u64(d, "redundant_aria_count", std::uint64_t(facts.redundant_role_native_count) +
                                                              facts.redundant_state_native_count));
    // Captures the raw pointer, which is good only while `dict` owns the object; the lambda is
    // therefore kept local to this function.
    auto set_opt = [d](std::string_view key, const std::optional<std::int64_t>& value) -> BoundaryStatus {
        if (!value) return {};
        return py_dict_set_str_i64(d, key, *value);
    };
    if (summary) {
        // The pagination_ and diagnostic_ prefixes keep the sources apart: both records have a
        // low_coverage_page_count, and without the prefix one would overwrite the other.
        QW_TRY(set_opt("pagination_page_count", summary->page_count));
        QW_TRY(set_opt("pagination_overflow_event_count", summary->overflow_event_count));
        QW_TRY(set_opt("pagination_low_coverage_page_count", summary->low_coverage_page_count));
        QW_TRY(set_opt("pagination_flowable_overlap_count", summary->flowable_overlap_count));
        QW_TRY(set_opt("pagination_text_overlap_count", summary->text_overlap_count));
        QW_TRY(set_opt("pagination_transition_count", summary->transition_count));
    }
    if (signals) {
        QW_TRY(set_opt("diagnostic_low_coverage_page_count", signals->low_coverage_page_count));
        QW_TRY(set_opt("diagnostic_token_fragmentation_block_count", signals->token_fragmentation_block_count));
        QW_TRY(set_opt("diagnostic_wrap_drift_block_count", signals->wrap_drift_block_count));
        QW_TRY(set_opt("diagnostic_suspicious_char_width_block_count", signals->suspicious_char_width_block_count));
        QW_TRY(set_opt("diagnostic_missing_header_cell_count", signals->missing_header_cell_count));
        QW_TRY(set_opt("diagnostic_semantic_table_row_risk_count", signals->semantic_table_row_risk_count));
        QW_TRY(set_opt("diagnostic_fragmented_table_cell_count", signals->fragmented_table_cell_count));
    }
    return dict;
}

// The accessibility report names the engine's version beside the package's.
BoundaryValue<PyRef> tooling_dict(bool with_engine_version = false) {
    // The contract's id, version, fingerprint and registry hashes come from this one record, so a
    // report cannot mix data of two contracts.
    const audit_contract::AuditContractMetadata meta = audit_contract::contract_metadata_record();
    PyRef dict = py_dict_new();
    PyObject* d = dict.get();
    QW_TRY(py_dict_set_str_str(d, "quirewell_version", "2.4.0"));
    if (with_engine_version) QW_TRY(py_dict_set_str_str(d, "engine_version", "2.4.0"));
    QW_TRY(py_dict_set_str_str(d, "report_schema_version", "1.0.0-draft"));
    QW_TRY(py_dict_set_str_str(d, "audit_contract_id", meta.contract_id));
    QW_TRY(py_dict_set_str_str(d, "audit_contract_version", meta.contract_version));
    QW_TRY(py_dict_set_str_string(d, "audit_contract_fingerprint", "sha256:" + meta.contract_fingerprint));
    // The registries in contract order: the audit registry, then WCAG 2.0 AA, then Section 508 HTML.
    constexpr std::string_view kRegistryKeys[] = {"audit_registry_hash", "wcag20aa_registry_hash",
                                                  "section508_html_registry_hash"};
    // Pairs key and registry by position, so the order of the keys must follow the order of
    // meta.registries. The bounds test covers a shorter list: with two registries the third key is
    // written as a bare "sha256:".
    for (std::size_t i = 0; i < std::size(kRegistryKeys); ++i) {
        const std::string hash = i < meta.registries.size() ? meta.registries[i].second : std::string();
        QW_TRY(py_dict_set_str_string(d, kRegistryKeys[i], "sha256:" + hash));
    }
    // The time comes from Python's datetime module, so this step can fail with a host error and
    // end the report.
    QW_TRY_ASSIGN(std::string stamp, utc_time_stamp());
    QW_TRY(py_dict_set_str_string(d, "generated_at", std::move(stamp)));
    return dict;
}

// Hashes the bytes of the file at the path, not text held in memory, so the file must still exist
// when a report is built. The algorithm name is put in front to make the digest self-describing.
BoundaryValue<std::string> file_digest(const std::string& path) {
    auto hex = engine::sha256_hex_of_file(path);
    if (!hex) return BoundaryError::from_error(std::move(hex.error()));
    return "sha256:" + hex.value();
}

// The reports' "artifacts": both files' digests and how the CSS is packaged.
BoundaryStatus set_artifacts(PyObject* report, const std::string& html_path, const std::string& css_path,
                             bool linked) {
    // Both digests are taken before the dict is made, so an unreadable file leaves the report
    // without an "artifacts" entry and the error goes to the caller.
    QW_TRY_ASSIGN(std::string html_hash, file_digest(html_path));
    QW_TRY_ASSIGN(std::string css_hash, file_digest(css_path));
    PyRef artifacts = py_dict_new();
    QW_TRY(py_dict_set_str_string(artifacts.get(), "html_hash", std::move(html_hash)));
    QW_TRY(py_dict_set_str_string(artifacts.get(), "css_hash", std::move(css_hash)));
    QW_TRY(py_dict_set_str_bool(artifacts.get(), "css_linked", linked));
    // Follows from the same flag as css_linked, so the two fields cannot contradict each other.
    QW_TRY(py_dict_set_str_str(artifacts.get(), "packaging_mode", linked ? "linked-css" : "separate-files"));
    return py_dict_set_str_object(report, "artifacts", std::move(artifacts));
}

// Items 4 to 10 of both methods, the expected metadata and the audit, then the report.
BoundaryResult run_pmr(const engine::PdfEngine& engine, std::vector<Converted>& items, std::string_view html,
                       std::uint64_t css_bytes, const std::string& html_path, const std::string& css_path) {
    // The host dicts are parsed before the audit, so a badly typed one is refused without the cost
    // of auditing. Items 0 and 1 are not read here: they hold text in one entry point and paths in
    // the other, which is why HTML, CSS size and paths are separate parameters.
    QW_TRY_ASSIGN(std::optional<PaginationTraceSummary> summary, parse_pagination_trace_summary(items[9].object.get()));
    QW_TRY_ASSIGN(std::optional<DiagnosticSignals> signals, parse_diagnostic_signals(items[10].object.get()));
    // What the audit expects of language and title comes from the engine's settings, not from the
    // HTML.
    const verification::PmrExpectedMetadata expected{engine.get_document_lang(), engine.get_document_title()};
    verification::PmrDocumentInputs inputs;
    // The HTML arrives as a view; both callers keep the string alive until the report is done.
    inputs.html = html;
    // Items 2 and 3 are dereferenced without a test, so the argument conversion must have filled
    // them.
    inputs.profile = *items[2].text;
    inputs.mode = *items[3].text;
    inputs.component_validation_overflow_count = items[4].integer;
    inputs.component_validation_known_loss_count = items[5].integer;
    inputs.source_page_count = items[6].integer;
    inputs.runtime_render_page_count = items[7].integer;
    inputs.review_queue_count = items[8].integer;
    // Sizes are in bytes and not characters: in UTF-8 an "é" adds 2.
    inputs.html_byte_count = html.size();
    inputs.css_byte_count = css_bytes;
    inputs.pagination_trace_summary = summary;
    const PmrReport report = verification::audit_pmr_document(expected, inputs);
    // The summary is used twice, as an input of the audit above and again by the builder, which
    // applies the gate guards; the signals go to the builder alone.
    return build_pmr_report(report, html_path, css_path, summary, signals);
}

// A whole artifact file as UTF-8 text, regular files only.
BoundaryValue<std::string> read_artifact_text(const std::string& path, std::string_view message) {
    // The size limit is handed to the reader, so an oversized file is its error to report and not
    // a case to handle here.
    auto bytes = core::read_regular_file(path, kMaxArtifactFileBytes);
    // `message` is expected to end in a colon and a space, as the reason is appended directly.
    // Read failures become a ValueError, a missing file included, so callers have one error type
    // to handle.
    if (!bytes) return BoundaryError::value_error(std::string(message) + bytes.error().message);
    std::string text(bytes.value().begin(), bytes.value().end());
    // Text that is not valid UTF-8 is refused as a whole; no byte is replaced or skipped, so what
    // is audited is what the file holds.
    if (!core::is_valid_utf8(text)) return BoundaryError::value_error(std::string(message) + "file is not valid UTF-8");
    return text;
}

}  // namespace

// None or a null pointer means "not supplied" and gives an empty optional. An empty dict counts as
// supplied: it gives a record with no values, and the report then contains an empty
// pagination_trace_summary.
BoundaryValue<std::optional<PaginationTraceSummary>> parse_pagination_trace_summary(PyObject* object) {
    using R = std::optional<PaginationTraceSummary>;
    if (object == nullptr || py_is_none(object)) return R{};
    if (!is_dict(object)) return BoundaryError::value_error("pagination_trace_summary must be a dict when supplied");
    PaginationTraceSummary summary;
    // The table pairs each key with a member pointer, and the writer below uses the same table, so
    // a new count needs just a table entry to be both read and written. Keys outside the table are
    // ignored.
    for (const auto& field : verification::kSummaryCounts) {
        QW_TRY_ASSIGN(summary.*field.field, read_optional_dict_i64(object, field.key));
    }
    return R{summary};
}

// Follows the rules of the summary parser, but with two tables, because the flags and the counts
// differ in type.
BoundaryValue<std::optional<DiagnosticSignals>> parse_diagnostic_signals(PyObject* object) {
    using R = std::optional<DiagnosticSignals>;
    if (object == nullptr || py_is_none(object)) return R{};
    if (!is_dict(object)) return BoundaryError::value_error("diagnostic_signals must be a dict when supplied");
    DiagnosticSignals signals;
    // One badly typed value fails the whole parse, so a report is not built on half-read signals.
    for (const auto& field : verification::kSignalFlags) {
        QW_TRY_ASSIGN(signals.*field.field, read_optional_dict_bool(object, field.key));
    }
    for (const auto& field : verification::kSignalCounts) {
        QW_TRY_ASSIGN(signals.*field.field, read_optional_dict_i64(object, field.key));
    }
    return R{signals};
}

// The reverse of the parser: it writes the counts that are present and skips the rest. A key given
// as None comes back as a missing key.
BoundaryValue<PyRef> pagination_trace_summary_to_dict(const PaginationTraceSummary& summary) {
    PyRef dict = py_dict_new();
    for (const auto& field : verification::kSummaryCounts) {
        if (const auto& value = summary.*field.field) QW_TRY(py_dict_set_str_i64(dict.get(), field.key, *value));
    }
    return dict;
}

// Flags go in before counts, and absent values are skipped, so false or 0 in the result was
// supplied by the caller.
BoundaryValue<PyRef> diagnostic_signals_to_dict(const DiagnosticSignals& signals) {
    PyRef dict = py_dict_new();
    for (const auto& field : verification::kSignalFlags) {
        if (const auto& value = signals.*field.field) QW_TRY(py_dict_set_str_bool(dict.get(), field.key, *value));
    }
    for (const auto& field : verification::kSignalCounts) {
        if (const auto& value = signals.*field.field) QW_TRY(py_dict_set_str_i64(dict.get(), field.key, *value));
    }
    return dict;
}

// The full form of an audit. score, fix_hint and evidence are the optional keys; the others are
// written for each audit.
BoundaryValue<PyRef> pmr_audit_record_to_dict(const PmrAuditRecord& audit) {
    PyRef dict = py_dict_new();
    PyObject* d = dict.get();
    QW_TRY(py_dict_set_str_str(d, "audit_id", audit.audit_id));
    QW_TRY(py_dict_set_str_str(d, "category", audit.category));
    QW_TRY(py_dict_set_str_f64(d, "weight", audit.weight));
    QW_TRY(py_dict_set_str_str(d, "class", audit.rule_class));
    QW_TRY(py_dict_set_str_str(d, "verification_mode", audit.verification_mode));
    QW_TRY(py_dict_set_str_str(d, "severity", audit.severity));
    QW_TRY(py_dict_set_str_str(d, "stage", audit.stage));
    QW_TRY(py_dict_set_str_str(d, "source", audit.source));
    QW_TRY(py_dict_set_str_str(d, "verdict", audit.verdict));
    QW_TRY(py_dict_set_str_bool(d, "scored", audit.scored));
    if (audit.score) QW_TRY(py_dict_set_str_f64(d, "score", *audit.score));
    QW_TRY(py_dict_set_str_str(d, "message", audit.message));
    if (audit.fix_hint) QW_TRY(py_dict_set_str_str(d, "fix_hint", *audit.fix_hint));
    // No evidence means no key, not an empty list.
    if (!audit.evidence.empty()) {
        PyRef list = py_list_new();
        for (const verification::PmrEvidence& item : audit.evidence) {
            PyRef entry = py_dict_new();
            QW_TRY(set_opt_text(entry.get(), "selector", item.selector));
            QW_TRY(set_opt_text(entry.get(), "diagnostic_ref", item.diagnostic_ref));
            // An evidence entry is appended even if it has no selector, reference or values, so
            // the list has as many entries as the record.
            if (!item.values.empty()) {
                PyRef values = py_dict_new();
                for (const auto& [key, value] : item.values) QW_TRY(py_dict_set_str_str(values.get(), key, value));
                QW_TRY(py_dict_set_str_object(entry.get(), "values", std::move(values)));
            }
            QW_TRY(py_list_append(list.get(), std::move(entry)));
        }
        QW_TRY(py_dict_set_str_object(d, "evidence", std::move(list)));
    }
    return dict;
}

// Calls object.now(argument) and takes over the argument's reference. It is moved into the vector
// with push_back because a braced initializer list would have to copy it.
BoundaryValue<PyRef> py_call_now(PyObject* object, PyRef argument) {
    QW_TRY_ASSIGN(PyRef now, py_getattr(object, "now"));
    std::vector<PyRef> arguments;
    arguments.push_back(std::move(argument));
    return py_call(now.get(), std::move(arguments));
}

// Gets the current time as text by evaluating datetime.now(timezone.utc).isoformat() in Python and
// shortening the UTC offset to "Z". Each step runs in the interpreter and can fail, and the first
// error is returned.
BoundaryValue<std::string> utc_time_stamp() {
    QW_TRY_ASSIGN(PyRef module, py_import_module("datetime"));
    QW_TRY_ASSIGN(PyRef timezone, py_getattr(module.get(), "timezone"));
    QW_TRY_ASSIGN(PyRef utc, py_getattr(timezone.get(), "utc"));
    QW_TRY_ASSIGN(PyRef datetime, py_getattr(module.get(), "datetime"));
    // The time zone is passed so that the result is aware; without it isoformat would give local
    // time and no offset to replace.
    QW_TRY_ASSIGN(PyRef now, py_call_now(datetime.get(), std::move(utc)));
    QW_TRY_ASSIGN(PyRef text, py_call_method0(now.get(), "isoformat"));
    QW_TRY_ASSIGN(std::string stamp, py_str_as_utf8(text.get()));
    std::string out;
    out.reserve(stamp.size());
    // "10:20:30.123456+00:00" becomes "10:20:30.123456Z". Near the end of the string, compare
    // looks at fewer than 6 characters, which cannot match, so the loop stays within bounds.
    // isoformat leaves the fraction out when it is zero, so the length of the stamp varies.
    for (std::size_t i = 0; i < stamp.size();) {
        if (stamp.compare(i, 6, "+00:00") == 0) {
            out += 'Z';
            i += 6;
        } else {
            out += stamp[i++];
        }
    }
    return out;
}

// Converts a finished ranking into the report dict and applies the gate guards on the way. Both
// files must still be there, since their digests are taken as the last step. On an error the
// partly filled dict is dropped and no partial report is returned.
BoundaryResult build_pmr_report(const PmrReport& report, const std::string& html_path, const std::string& css_path,
                                const std::optional<PaginationTraceSummary>& summary,
                                const std::optional<DiagnosticSignals>& signals) {
    PyRef top = py_dict_new();
    PyObject* d = top.get();
    QW_TRY(py_dict_set_str_str(d, "schema", "quirewell.pmr.v1"));
    {
        PyRef target = py_dict_new();
        QW_TRY(py_dict_set_str_str(target.get(), "html_path", html_path));
        QW_TRY(py_dict_set_str_str(target.get(), "css_path", css_path));
        QW_TRY(py_dict_set_str_object(d, "target", std::move(target)));
    }
    // Echoes the caller's input as it was understood, and leaves the key out when none was
    // supplied.
    if (summary) {
        QW_TRY_ASSIGN(PyRef written, pagination_trace_summary_to_dict(*summary));
        QW_TRY(py_dict_set_str_object(d, "pagination_trace_summary", std::move(written)));
    }
    if (signals) {
        QW_TRY_ASSIGN(PyRef written, diagnostic_signals_to_dict(*signals));
        QW_TRY(py_dict_set_str_object(d, "diagnostic_signals", std::move(written)));
    }
    QW_TRY(py_dict_set_str_str(d, "profile", report.profile));
    // Combines the audit's own result with the supplied summary and signals. ok, the error count,
    // the failed ids and the reason codes below are read from this outcome, while mode and
    // warn_count stay those of the report.
    const verification::PmrGateOutcome gate = verification::pmr_gate_with_guards(report, summary, signals);
    {
        PyRef rank = py_dict_new();
        QW_TRY(py_dict_set_str_f64(rank.get(), "score", report.score));
        QW_TRY(py_dict_set_str_f64(rank.get(), "confidence", report.confidence));
        QW_TRY(py_dict_set_str_str(rank.get(), "band", report.band));
        QW_TRY(py_dict_set_str_f64(rank.get(), "raw_score", report.raw_score));
        QW_TRY(py_dict_set_str_object(d, "rank", std::move(rank)));
    }
    {
        PyRef g = py_dict_new();
        QW_TRY(py_dict_set_str_bool(g.get(), "ok", gate.ok));
        QW_TRY(py_dict_set_str_str(g.get(), "mode", report.mode));
        QW_TRY(py_dict_set_str_u64(g.get(), "error_count", gate.error_count));
        QW_TRY(py_dict_set_str_u64(g.get(), "warn_count", report.warn_count));
        QW_TRY(py_dict_set_str_string_list(g.get(), "failed_audit_ids", gate.failed_audit_ids));
        QW_TRY(py_dict_set_str_string_list(g.get(), "reason_codes", gate.reason_codes));
        QW_TRY(py_dict_set_str_object(d, "gate", std::move(g)));
    }
    {
        PyRef list = py_list_new();
        for (const verification::PmrCategoryScore& c : report.categories) {
            PyRef item = py_dict_new();
            PyObject* i = item.get();
            QW_TRY(py_dict_set_str_str(i, "id", c.id));
            QW_TRY(py_dict_set_str_str(i, "name", c.name));
            QW_TRY(py_dict_set_str_f64(i, "weight", c.weight));
            QW_TRY(py_dict_set_str_f64(i, "score", c.score));
            QW_TRY(py_dict_set_str_f64(i, "confidence", c.confidence));
            QW_TRY(py_dict_set_str_u64(i, "audit_count", c.audit_count));
            QW_TRY(py_dict_set_str_u64(i, "fail_count", c.fail_count));
            QW_TRY(py_dict_set_str_u64(i, "warn_count", c.warn_count));
            QW_TRY(py_list_append(list.get(), std::move(item)));
        }
        QW_TRY(py_dict_set_str_object(d, "categories", std::move(list)));
    }
    // A set for the lookups in the loop below. It loses the order of the ids, which is why the
    // "gate" entry above is written from the original list.
    const std::set<std::string, std::less<>> gate_failed(gate.failed_audit_ids.begin(), gate.failed_audit_ids.end());
    using Counts = std::map<std::string, std::uint64_t, std::less<>>;
    // Each audit adds one to each of the five maps, so the counts of a map add up to the number of
    // audits. A first use of a key starts from 0.
    Counts stages, sources, categories, classes, verdicts;
    PyRef audits = py_list_new();
    PyRef correlations = py_list_new();
    std::uint64_t correlated = 0;
    // One pass fills the full list, the tallies and the correlation index, so all three describe
    // the same audits in the same order.
    for (const PmrAuditRecord& audit : report.audits) {
        QW_TRY_ASSIGN(PyRef written, pmr_audit_record_to_dict(audit));
        QW_TRY(py_list_append(audits.get(), std::move(written)));
        ++stages[audit.stage];
        ++sources[audit.source];
        ++categories[audit.category];
        ++classes[audit.rule_class];
        ++verdicts[audit.verdict];
        // Picks the audits that need attention or offer an improvement. A passing audit with a fix
        // hint gets in; one without a hint is only listed and tallied.
        if (audit.verdict == "fail" || audit.verdict == "warn" || audit.verdict == "manual_needed" || audit.fix_hint) {
            QW_TRY_ASSIGN(PyRef item, correlation_item(audit, gate_failed.count(audit.audit_id) > 0));
            QW_TRY(py_list_append(correlations.get(), std::move(item)));
            // Raised together with the append, so it equals the length of correlation_index.
            ++correlated;
        }
    }
    QW_TRY(py_dict_set_str_object(d, "audits", std::move(audits)));
    {
        PyRef rows = py_list_new();
        // The rows point at records in report.audits and are turned into dicts at once, so no
        // pointer is kept beyond the loop.
        for (const verification::PmrFailureRow& row :
             verification::pmr_failure_rows(report.audits, report.failed_audit_ids)) {
            QW_TRY_ASSIGN(PyRef written, failure_row_dict(row));
            QW_TRY(py_list_append(rows.get(), std::move(written)));
        }
        QW_TRY(py_dict_set_str_object(d, "blocking_audit_summary", std::move(rows)));
    }
    {
        PyRef obs = py_dict_new();
        PyObject* o = obs.get();
        // This report does not merge audits, so the original and the reported count are the same
        // number and the two dedup counts are 0.
        QW_TRY(py_dict_set_str_u64(o, "original_audit_count", report.audits.size()));
        QW_TRY(py_dict_set_str_u64(o, "reported_audit_count", report.audits.size()));
        QW_TRY(py_dict_set_str_u64(o, "dedup_event_count", 0));
        QW_TRY(py_dict_set_str_u64(o, "dedup_merged_audit_count", 0));
        QW_TRY(py_dict_set_str_u64(o, "correlated_audit_count", correlated));
        // The table holds pointers to the local maps, so they must be complete before this point
        // and are not copied.
        const std::pair<std::string_view, const Counts*> maps[] = {{"stage_counts", &stages},
                                                                   {"source_counts", &sources},
                                                                   {"category_counts", &categories},
                                                                   {"class_counts", &classes},
                                                                   {"verdict_counts", &verdicts}};
        for (const auto& [key, counts] : maps) {
            QW_TRY_ASSIGN(PyRef written, count_dict(*counts));
            QW_TRY(py_dict_set_str_object(o, key, std::move(written)));
        }
        QW_TRY_ASSIGN(PyRef signal_counts, signal_counts_dict(report.dom_facts, summary, signals));
        QW_TRY(py_dict_set_str_object(o, "signal_counts", std::move(signal_counts)));
        QW_TRY(py_dict_set_str_object(o, "correlation_index", std::move(correlations)));
        QW_TRY(py_dict_set_str_object(d, "observability", std::move(obs)));
    }
    {
        PyRef debt = py_dict_new();
        QW_TRY(py_dict_set_str_u64(debt.get(), "item_count", report.manual_debt_item_count));
        QW_TRY(py_dict_set_str_u64(debt.get(), "high_risk_count", report.manual_debt_high_risk_count));
        // The list is left out when empty, while the two counts above are written in either case.
        if (!report.manual_debt_items.empty()) {
            PyRef items = py_list_new();
            for (const verification::ManualDebtItem& item : report.manual_debt_items) {
                PyRef entry = py_dict_new();
                QW_TRY(py_dict_set_str_str(entry.get(), "id", item.id));
                QW_TRY(py_dict_set_str_str(entry.get(), "reason", item.reason));
                QW_TRY(py_dict_set_str_str(entry.get(), "severity", item.severity));
                QW_TRY(set_opt_text(entry.get(), "category", item.category));
                QW_TRY(py_list_append(items.get(), std::move(entry)));
            }
            QW_TRY(py_dict_set_str_object(debt.get(), "items", std::move(items)));
        }
        QW_TRY(py_dict_set_str_object(d, "manual_debt", std::move(debt)));
    }
    {
        PyRef coverage = py_dict_new();
        PyObject* c = coverage.get();
        QW_TRY(py_dict_set_str_u64(c, "evaluated_audit_count", report.evaluated_audit_count));
        QW_TRY(py_dict_set_str_u64(c, "applicable_audit_count", report.applicable_audit_count));
        QW_TRY(py_dict_set_str_u64(c, "scored_audit_count", report.scored_audit_count));
        QW_TRY(py_dict_set_str_u64(c, "manual_needed_count", report.manual_needed_count));
        QW_TRY(py_dict_set_str_u64(c, "not_evaluated_audit_count", report.not_evaluated_audit_count));
        QW_TRY(py_dict_set_str_object(d, "coverage", std::move(coverage)));
    }
    {
        QW_TRY_ASSIGN(PyRef tooling, tooling_dict());
        QW_TRY(py_dict_set_str_object(d, "tooling", std::move(tooling)));
    }
    // Whether the CSS counts as linked is taken from the audited HTML having a stylesheet link,
    // not from how the CSS reached this call.
    QW_TRY(set_artifacts(d, html_path, css_path, report.dom_facts.has_stylesheet_link));
    return top.release();
}

// Ranks HTML and CSS passed as text. They go to files first because the report builder takes
// paths, for the "target" entry and the digests. From item 2 on, the arguments are laid out as in
// the artifacts variant.
BoundaryResult verify_paged_media_rank_html(const engine::PdfEngine& engine, std::vector<Converted>& items) {
    // References into `items`, so the vector must not change while the call runs.
    const std::string& html = *items[0].text;
    const std::string& css = *items[1].text;
    // A private directory with files created new: predictable names in the shared temporary directory would let
    // another local user read the document or plant a link the call writes through. The directory and its files
    // are removed when `dir` goes, on every path out of this call.
    auto made = engine::PrivateTempDir::create("quirewell_pmr_");
    if (!made) return BoundaryError::value_error("failed to write temp html for PMR verification: " + made.error());
    engine::PrivateTempDir& dir = made.value();
    // One stem for both files, so they differ only in their extension.
    const std::string stem = engine::temp_file_stem("quirewell_pmr_");
    auto html_path = dir.write_file(stem + ".html", html);
    if (!html_path) {
        return BoundaryError::value_error("failed to write temp html for PMR verification: " + html_path.error().message);
    }
    auto css_path = dir.write_file(stem + ".css", css);
    if (!css_path) {
        return BoundaryError::value_error("failed to write temp css for PMR verification: " + css_path.error().message);
    }
    // Runs while `dir` is alive, because the digests are read from these files. The paths in the
    // finished report name files that are gone once the call returns. Of the CSS, the audit gets
    // the byte count.
    return run_pmr(engine, items, html, css.size(), html_path.value(), css_path.value());
}

// Ranks files the caller already has, so the report names the caller's own paths. The files must
// not change during the call: the text is read here and the digests are taken from the paths again
// at the end.
BoundaryResult verify_paged_media_rank_artifacts(const engine::PdfEngine& engine, std::vector<Converted>& items) {
    const std::string& html_path = *items[0].text;
    const std::string& css_path = *items[1].text;
    QW_TRY_ASSIGN(std::string html, read_artifact_text(html_path, "failed to read html artifact for PMR verification: "));
    // After the UTF-8 check the CSS text is needed only for its size, but a missing or badly
    // encoded CSS file still fails the call.
    QW_TRY_ASSIGN(std::string css, read_artifact_text(css_path, "failed to read css artifact for PMR verification: "));
    return run_pmr(engine, items, html, css.size(), html_path, css_path);
}

// ---- Accessibility verification ----

namespace {

using a11y_audit::AuditEvidence;
using a11y_audit::AuditFinding;
using verification::CountMap;

// The text of a host str; nullopt for a missing value, anything but a str, or a str that cannot be encoded (that
// error is dropped: such a value reads like a missing one).
std::optional<std::string> str_value(PyObject* object) {
    // The null test has to come first, as PyUnicode_Check reads the object. Instances of str
    // subclasses pass the check too.
    if (object == nullptr || !PyUnicode_Check(object)) return std::nullopt;
    auto text = py_str_as_utf8(object);
    if (!text.ok()) return std::nullopt;
    return std::move(text.value());
}

// A failed lookup is returned as an error, but a value of the wrong type reads as missing, so a
// diagnostics entry with an odd field does not end the report.
BoundaryValue<std::optional<std::string>> entry_text(PyObject* entry, std::string_view key) {
    QW_TRY_ASSIGN(PyRef value, py_dict_get_item_str(entry, key));
    return str_value(value.get());
}

// The diagnostics entries whose code is in the table, in list order. Each entry and each value looked up in it is
// held by a strong reference while it is used, and the walk stops once the index passes the list's current
// length: a lookup can run caller code (a key's __eq__) that shrinks the list.
BoundaryValue<std::vector<verification::DiagnosticEntry>> read_diagnostic_entries(PyObject* report) {
    // Forgiving about shape and strict about errors: a report that is not a dict, has no
    // "diagnostics" or holds something other than a list there gives no entries, while an
    // exception raised during a lookup is passed on.
    std::vector<verification::DiagnosticEntry> entries;
    if (report == nullptr || !is_dict(report)) return entries;
    QW_TRY_ASSIGN(PyRef list, py_dict_get_item_str(report, "diagnostics"));
    if (!list) return entries;
    auto is_list = py_isinstance_builtin(list.get(), "list");
    if (!is_list.ok() || !is_list.value()) return entries;
    // The length is fixed at the start, so entries that caller code appends during the walk are
    // not visited, and a list that keeps growing cannot keep the loop going.
    const Py_ssize_t length = PyList_Size(list.get());
    for (Py_ssize_t i = 0; i < length && i < PyList_Size(list.get()); ++i) {
        // PyList_GetItem returns a borrowed reference; borrow turns it into an owned one, so the
        // entry survives being removed from the list during a lookup.
        PyRef entry = PyRef::borrow(PyList_GetItem(list.get(), i));
        if (!entry) {
            // The failed access has set a Python exception. It is cleared because the walk simply
            // ends here, and a pending exception would upset the next interpreter call.
            PyErr_Clear();
            break;
        }
        if (!is_dict(entry.get())) continue;
        QW_TRY_ASSIGN(std::optional<std::string> code, entry_text(entry.get(), "code"));
        // Entries without a text code, or with one that no machine rule covers, are skipped before
        // their other fields are looked up.
        if (!code || !verification::machine_rule_for_code(*code)) continue;
        verification::DiagnosticEntry read;
        read.code = std::move(*code);
        // These three may be missing and then stay empty in the record; only the code is required.
        QW_TRY_ASSIGN(read.severity, entry_text(entry.get(), "severity"));
        QW_TRY_ASSIGN(read.message, entry_text(entry.get(), "message"));
        QW_TRY_ASSIGN(read.path, entry_text(entry.get(), "path"));
        entries.push_back(std::move(read));
    }
    return entries;
}

// The dict form of one accessibility finding. The nine text fields are written for each finding,
// evidence only if there is some.
BoundaryValue<PyRef> finding_dict(const AuditFinding& f) {
    PyRef dict = py_dict_new();
    PyObject* d = dict.get();
    QW_TRY(py_dict_set_str_str(d, "rule_id", f.rule_id));
    QW_TRY(py_dict_set_str_str(d, "applicability", f.applicability));
    QW_TRY(py_dict_set_str_str(d, "verification_mode", f.verification_mode));
    QW_TRY(py_dict_set_str_str(d, "verdict", f.verdict));
    QW_TRY(py_dict_set_str_str(d, "severity", f.severity));
    QW_TRY(py_dict_set_str_str(d, "confidence", f.confidence));
    QW_TRY(py_dict_set_str_str(d, "stage", f.stage));
    QW_TRY(py_dict_set_str_str(d, "source", f.source));
    QW_TRY(py_dict_set_str_str(d, "message", f.message));
    if (!f.evidence.empty()) {
        PyRef list = py_list_new();
        for (const AuditEvidence& item : f.evidence) {
            PyRef entry = py_dict_new();
            QW_TRY(set_opt_text(entry.get(), "selector", item.selector));
            // As in the ranking report, an empty map of values leaves the key out instead of
            // writing an empty dict.
            if (!item.values.empty()) {
                PyRef values = py_dict_new();
                for (const auto& [key, value] : item.values) QW_TRY(py_dict_set_str_str(values.get(), key, value));
                QW_TRY(py_dict_set_str_object(entry.get(), "values", std::move(values)));
            }
            QW_TRY(py_list_append(list.get(), std::move(entry)));
        }
        QW_TRY(py_dict_set_str_object(d, "evidence", std::move(list)));
    }
    return dict;
}

// Shows what merging did to the findings: totals and tallies from before and after, the supplied
// signal counts, and one index entry per correlation record with its canonical finding and what
// was merged into it.
BoundaryValue<PyRef> observability_dict(const verification::CorrelationOutcome& c, const a11y_audit::A11yDomFacts& facts,
                                        const std::optional<PaginationTraceSummary>& summary,
                                        const std::optional<DiagnosticSignals>& signals) {
    PyRef obs = py_dict_new();
    PyObject* o = obs.get();
    QW_TRY(py_dict_set_str_u64(o, "original_finding_count", c.original_finding_count));
    QW_TRY(py_dict_set_str_u64(o, "reported_finding_count", c.reported_finding_count));
    QW_TRY(py_dict_set_str_u64(o, "dedup_event_count", c.dedup_event_count));
    QW_TRY(py_dict_set_str_u64(o, "dedup_merged_finding_count", c.dedup_merged_finding_count));
    QW_TRY(py_dict_set_str_u64(o, "correlated_finding_count", c.correlated_finding_count));
    // stage_counts and source_counts stand beside their original_ counterparts, so a reader can
    // compare the two and see which stage or source lost findings to merging.
    const std::pair<std::string_view, const CountMap*> maps[] = {{"stage_counts", &c.stage_counts},
                                                                {"source_counts", &c.source_counts},
                                                                {"original_stage_counts", &c.original_stage_counts},
                                                                {"original_source_counts", &c.original_source_counts}};
    for (const auto& [key, counts] : maps) {
        QW_TRY_ASSIGN(PyRef written, count_dict(*counts));
        QW_TRY(py_dict_set_str_object(o, key, std::move(written)));
    }
    QW_TRY_ASSIGN(PyRef signal_counts, signal_counts_dict(facts, summary, signals));
    QW_TRY(py_dict_set_str_object(o, "signal_counts", std::move(signal_counts)));
    PyRef index = py_list_new();
    for (const verification::CorrelationRecord& r : c.correlations) {
        PyRef item = py_dict_new();
        PyObject* i = item.get();
        QW_TRY(py_dict_set_str_str(i, "rule_id", r.rule_id));
        QW_TRY(py_dict_set_str_str(i, "canonical_stage", r.canonical_stage));
        QW_TRY(py_dict_set_str_str(i, "canonical_source", r.canonical_source));
        QW_TRY(py_dict_set_str_str(i, "canonical_verdict", r.canonical_verdict));
        QW_TRY(py_dict_set_str_u64(i, "merged_finding_count", r.merged_finding_count));
        QW_TRY(py_dict_set_str_u64(i, "merged_pre_render_count", r.merged_pre_render_count));
        // The nested tallies are built first and then moved in; each record gets dicts of its own,
        // so changing one in Python does not touch another.
        QW_TRY_ASSIGN(PyRef stages, count_dict(r.merged_stage_counts));
        QW_TRY(py_dict_set_str_object(i, "merged_stage_counts", std::move(stages)));
        QW_TRY_ASSIGN(PyRef sources, count_dict(r.merged_source_counts));
        QW_TRY(py_dict_set_str_object(i, "merged_source_counts", std::move(sources)));
        QW_TRY(py_list_append(index.get(), std::move(item)));
    }
    QW_TRY(py_dict_set_str_object(o, "correlation_index", std::move(index)));
    return obs;
}

// Reduces findings to rule id and verdict, which is what the coverage functions take. Order and
// duplicates are kept.
std::vector<audit_contract::FindingPair> finding_pairs(const std::vector<AuditFinding>& findings) {
    std::vector<audit_contract::FindingPair> pairs;
    pairs.reserve(findings.size());
    for (const AuditFinding& f : findings) pairs.push_back({f.rule_id, f.verdict});
    return pairs;
}

// Takes the WCAG coverage ready-made because the caller needs the same result for the readiness
// entry; the Section 508 coverage is used just here and is computed from the same findings.
BoundaryValue<PyRef> coverage_dict(const std::vector<AuditFinding>& findings,
                                   const verification::A11yVerdictCounts& counts,
                                   const audit_contract::Wcag20AaCoverage& wcag) {
    const audit_contract::Section508HtmlCoverage s508 =
        audit_contract::compute_section508_html_coverage(finding_pairs(findings));
    // Counted per finding. A verification mode other than "machine" or "manual" adds to neither
    // counter, so the two need not add up to evaluated_rule_count.
    std::uint64_t applicable = 0, machine = 0, manual = 0;
    for (const AuditFinding& f : findings) {
        if (f.applicability == "applicable") ++applicable;
        if (f.verification_mode == "machine") ++machine;
        if (f.verification_mode == "manual") ++manual;
    }
    PyRef coverage = py_dict_new();
    PyObject* c = coverage.get();
    QW_TRY(py_dict_set_str_u64(c, "evaluated_rule_count", findings.size()));
    QW_TRY(py_dict_set_str_u64(c, "applicable_rule_count", applicable));
    QW_TRY(py_dict_set_str_u64(c, "machine_rule_count", machine));
    QW_TRY(py_dict_set_str_u64(c, "manual_rule_count", manual));
    QW_TRY(py_dict_set_str_u64(c, "manual_needed_count", counts.manual_needed));
    QW_TRY(py_dict_set_str_u64(c, "not_evaluated_rule_count", 0));
    QW_TRY_ASSIGN(PyRef wcag_dict, wcag20aa_coverage_to_dict(wcag));
    QW_TRY(py_dict_set_str_object(c, "wcag20aa", std::move(wcag_dict)));
    QW_TRY_ASSIGN(PyRef s508_dict, section508_coverage_to_dict(s508));
    QW_TRY(py_dict_set_str_object(c, "section508", std::move(s508_dict)));
    PyRef packs = py_list_new();
    // The first pack is measured against the findings themselves, so evaluated and total are
    // equal. For the other two the total is the number of mapped entries, and evaluated may be
    // smaller.
    const std::tuple<std::string_view, std::uint64_t, std::uint64_t> rows[] = {
        {"quirewell.a11y.engine_core.v1", findings.size(), findings.size()},
        {"wcag20aa.implemented_map.v1", wcag.implemented_mapped_entry_evaluated_count,
         wcag.implemented_mapped_entry_count},
        {"section508_html.implemented_map.v1", s508.implemented_mapped_entry_evaluated_count,
         s508.implemented_mapped_entry_count},
    };
    for (const auto& [id, evaluated, total] : rows) {
        PyRef pack = py_dict_new();
        QW_TRY(py_dict_set_str_str(pack.get(), "pack_id", id));
        QW_TRY(py_dict_set_str_u64(pack.get(), "evaluated", evaluated));
        QW_TRY(py_dict_set_str_u64(pack.get(), "total", total));
        QW_TRY(py_list_append(packs.get(), std::move(pack)));
    }
    QW_TRY(py_dict_set_str_object(c, "rule_pack_coverage", std::move(packs)));
    return coverage;
}

// States how far the result supports a WCAG claim. claim_ready is fixed to false and
// manual_review_required to true, so no outcome of the automatic checks turns this entry into a
// claim of conformance. The status and the blocker and gap counts come from `claim`, the entry
// counts from `wcag`.
BoundaryValue<PyRef> readiness_dict(const verification::ReadinessClaim& claim,
                                    const audit_contract::Wcag20AaCoverage& wcag) {
    PyRef dict = py_dict_new();
    PyObject* d = dict.get();
    QW_TRY(py_dict_set_str_str(d, "target", "wcag20aa"));
    QW_TRY(py_dict_set_str_str(d, "status", claim.status));
    QW_TRY(py_dict_set_str_bool(d, "claim_ready", false));
    QW_TRY(py_dict_set_str_bool(d, "manual_review_required", true));
    QW_TRY(py_dict_set_str_u64(d, "manual_review_debt_count", 0));
    QW_TRY(py_dict_set_str_u64(d, "machine_blocker_count", claim.machine_blocker_count));
    QW_TRY(py_dict_set_str_u64(d, "coverage_gap_count", claim.coverage_gap_count));
    QW_TRY(py_dict_set_str_u64(d, "implemented_mapped_entry_count", wcag.implemented_mapped_entry_count));
    QW_TRY(py_dict_set_str_u64(d, "implemented_mapped_entry_evaluated_count",
                               wcag.implemented_mapped_entry_evaluated_count));
    QW_TRY(py_dict_set_str_u64(d, "implemented_mapped_entry_pending_count", wcag.implemented_mapped_entry_pending_count));
    QW_TRY(py_dict_set_str_u64(d, "unmapped_entry_count", wcag.unmapped_entry_count));
    // The first two notes depend on the coverage, the last is added in all cases, so the list has
    // between one and three notes.
    std::vector<std::string> notes;
    if (wcag.unmapped_entry_count > 0) notes.emplace_back("WCAG target registry still contains unmapped entries.");
    if (wcag.implemented_mapped_entry_pending_count > 0) {
        notes.emplace_back("Implemented mapped WCAG entries remain unevaluated in this report.");
    }
    notes.emplace_back("Manual claim evidence is required for WCAG conformance assertions.");
    QW_TRY(py_dict_set_str_string_list(d, "notes", std::move(notes)));
    return dict;
}

// Audit, summary and signals as read from items 7 and 8, then the report over the two paths.
BoundaryResult run_accessibility(const a11y_audit::AccessibilityAuditResult& audit, std::vector<Converted>& items,
                                 const std::string& html_path, const std::string& css_path,
                                 const std::optional<PaginationTraceSummary>& summary,
                                 const std::optional<DiagnosticSignals>& signals) {
    // Item 3, the mode, must be set and is dereferenced; item 4, the preview path, is passed on as
    // an optional. Items 5 and 6 go on as raw pointers, so `items` has to keep their objects alive
    // until the report is built.
    return build_accessibility_report(audit, html_path, css_path, *items[3].text, items[4].text,
                                      items[5].object.get(), items[6].object.get(), summary, signals);
}

// Builds the engine's language and title settings into the form the accessibility audit takes, for
// both entry points.
a11y_audit::EngineDocumentMetadata engine_metadata(const engine::PdfEngine& engine) {
    return a11y_audit::EngineDocumentMetadata{engine.get_document_lang(), engine.get_document_title()};
}

}  // namespace

// True needs a real bool True at claim_evidence[group][key]. A missing level, a wrong type or a
// failed lookup gives false, so malformed evidence cannot count in favour of a claim, nor can it
// end the report.
bool read_claim_evidence_flag(PyObject* claim_evidence, const verification::ClaimEvidenceKey& key) {
    if (claim_evidence == nullptr || !is_dict(claim_evidence)) return false;
    // `group` holds the reference to the inner dict and has to live until the lookups in it are
    // done.
    auto group = py_dict_get_item_str(claim_evidence, key.group);
    if (!group.ok() || !group.value() || !is_dict(group.value().get())) return false;
    auto value = py_dict_get_item_str(group.value().get(), key.key);
    if (!value.ok() || !value.value()) return false;
    auto is_bool = py_isinstance_builtin(value.value().get(), "bool");
    if (!is_bool.ok() || !is_bool.value()) return false;
    auto flag = py_extract_bool(value.value().get());
    return flag.ok() && flag.value();
}

// Lays findings out as rows with their location and cause. Each row points into `findings`, which
// must stay unchanged during the call. The optional columns match those of the ranking report's
// failure rows, apart from diagnostic_ref, which is not written here.
BoundaryValue<PyRef> a11y_rule_mapping_rows(const std::vector<AuditFinding>& findings,
                                            const std::vector<std::string>& gate_failed_rule_ids) {
    PyRef list = py_list_new();
    for (const verification::A11yRuleRow& row : verification::a11y_rule_rows(findings, gate_failed_rule_ids)) {
        const AuditFinding& f = *row.finding;
        PyRef dict = py_dict_new();
        PyObject* d = dict.get();
        QW_TRY(py_dict_set_str_str(d, "rule_id", f.rule_id));
        QW_TRY(py_dict_set_str_str(d, "verdict", f.verdict));
        QW_TRY(py_dict_set_str_str(d, "severity", f.severity));
        QW_TRY(py_dict_set_str_str(d, "message", f.message));
        QW_TRY(py_dict_set_str_str(d, "stage", f.stage));
        QW_TRY(py_dict_set_str_str(d, "source", f.source));
        QW_TRY(py_dict_set_str_bool(d, "gate_failed", row.gate_failed));
        QW_TRY(set_opt_text(d, "selector", row.selector));
        QW_TRY(set_opt_text(d, "dom_path", row.dom_path));
        // Tested on the optional itself and not on the number, so a page value of 0 would be
        // written too.
        if (row.page) QW_TRY(py_dict_set_str_u64(d, "page", *row.page));
        QW_TRY(set_opt_text(d, "component", row.component));
        QW_TRY(set_opt_text(d, "role", row.role));
        QW_TRY(set_opt_text(d, "tag", row.tag));
        QW_TRY(set_opt_text(d, "id", row.id));
        QW_TRY(set_opt_text(d, "classes", row.classes));
        QW_TRY(set_opt_text(d, "owner_label", row.owner_label));
        QW_TRY(set_opt_text(d, "owner_source", row.owner_source));
        if (row.suspect_cause_codes) {
            QW_TRY(py_dict_set_str_string_list(d, "suspect_cause_codes", *row.suspect_cause_codes));
        }
        QW_TRY(set_opt_text(d, "failure_kind", row.failure_kind));
        QW_TRY(set_opt_text(d, "observed_value", row.observed_value));
        QW_TRY(set_opt_text(d, "expected_value", row.expected_value));
        if (row.remediation_hint) QW_TRY(py_dict_set_str_str(d, "remediation_hint", *row.remediation_hint));
        QW_TRY(py_list_append(list.get(), std::move(dict)));
    }
    return list;
}

// Works in a fixed order: read the host's input, gather findings from the audit, the diagnostics
// and the seed rules, add the readiness claim, merge duplicates, decide the gate, and only then
// write the dict. The later steps rely on it, as the counts, the gate and the coverage are all
// taken from the merged list.
BoundaryResult build_accessibility_report(const a11y_audit::AccessibilityAuditResult& audit,
                                          const std::string& html_path, const std::string& css_path,
                                          std::string_view mode_text,
                                          const std::optional<std::string>& render_preview_png_path,
                                          PyObject* diagnostics_report, PyObject* claim_evidence,
                                          const std::optional<PaginationTraceSummary>& summary,
                                          const std::optional<DiagnosticSignals>& signals) {
    // Checked first, so an invalid mode fails before host objects are read or rules run. The gate
    // and the report both use the normalized form, not the caller's spelling.
    auto normalized = verification::normalize_audit_mode(mode_text);
    if (!normalized) return BoundaryError::value_error(std::move(normalized.error().message));
    const std::string mode = std::move(normalized.value());
    verification::ClaimEvidenceFlags flags;
    // flags.values is parallel to kClaimEvidenceKeys: slot i answers key i, so the seed rules must
    // read the slots by the same order.
    for (std::size_t i = 0; i < verification::kClaimEvidenceKeys.size(); ++i) {
        flags.values[i] = read_claim_evidence_flag(claim_evidence, verification::kClaimEvidenceKeys[i]);
    }
    // Every diagnostics entry is read into records first, so no host code runs while the findings are built.
    QW_TRY_ASSIGN(std::vector<verification::DiagnosticEntry> entries, read_diagnostic_entries(diagnostics_report));
    std::vector<AuditFinding> seeds =
        verification::run_seed_rules(audit, flags, css_path, render_preview_png_path);

    // The order is audit findings, diagnostics, seed findings and last the claim, for which the
    // extra 1 is reserved: 10 findings, 3 entries and 4 seeds reserve 18 places.
    std::vector<AuditFinding> combined = audit.findings;
    combined.reserve(combined.size() + entries.size() + seeds.size() + 1);
    for (const verification::DiagnosticEntry& entry : entries) combined.push_back(verification::machine_finding(entry));
    for (AuditFinding& seed : seeds) combined.push_back(std::move(seed));
    // Computed before its own finding is added, so the claim does not judge itself.
    verification::ReadinessClaim claim = verification::level_readiness_claim(combined);
    // Copied and not moved, because `claim` is read again for the readiness entry.
    combined.push_back(claim.finding);
    // Takes over the list, so `combined` must not be used below. `published` refers into
    // `correlated`, which has to live to the end of the function.
    const verification::CorrelationOutcome correlated = verification::correlate_contract_findings(std::move(combined));
    const std::vector<AuditFinding>& published = correlated.findings;

    // Counted after merging, so a problem reported by two stages and merged into one finding is
    // counted once.
    const verification::A11yVerdictCounts counts = verification::count_verdicts(published);
    verification::A11yGate gate = verification::gate_findings(published, audit.profile, mode);
    // Changes the gate in place. It has to run before "ok", the error count and the failed rule
    // ids are written, or problems known only from the signals would not reach them.
    verification::apply_signal_guards(gate, signals, summary);

    PyRef top = py_dict_new();
    PyObject* d = top.get();
    QW_TRY(py_dict_set_str_str(d, "schema", "quirewell.a11y.verify.v1"));
    {
        // The same digest that "artifacts" gives as html_hash, since both hash the file at
        // html_path.
        QW_TRY_ASSIGN(std::string target_hash, file_digest(html_path));
        PyRef target = py_dict_new();
        QW_TRY(py_dict_set_str_str(target.get(), "html_path", html_path));
        QW_TRY(py_dict_set_str_str(target.get(), "css_path", css_path));
        QW_TRY(py_dict_set_str_string(target.get(), "target_hash", std::move(target_hash)));
        QW_TRY(py_dict_set_str_object(d, "target", std::move(target)));
    }
    if (summary) {
        QW_TRY_ASSIGN(PyRef written, pagination_trace_summary_to_dict(*summary));
        QW_TRY(py_dict_set_str_object(d, "pagination_trace_summary", std::move(written)));
    }
    if (signals) {
        QW_TRY_ASSIGN(PyRef written, diagnostic_signals_to_dict(*signals));
        QW_TRY(py_dict_set_str_object(d, "diagnostic_signals", std::move(written)));
    }
    QW_TRY(py_dict_set_str_str(d, "profile", audit.profile));
    {
        PyRef status = py_dict_new();
        QW_TRY(py_dict_set_str_str(status.get(), "status", verification::conformance_status(counts)));
        // Scope and flag depend on the same count, so a single finding that needs manual work
        // gives "manual_required" together with true.
        QW_TRY(py_dict_set_str_str(status.get(), "claim_scope",
                                   counts.manual_needed > 0 ? "manual_required" : "machine_subset"));
        QW_TRY(py_dict_set_str_bool(status.get(), "manual_review_required", counts.manual_needed > 0));
        QW_TRY(py_dict_set_str_object(d, "conformance_status", std::move(status)));
    }
    {
        PyRef g = py_dict_new();
        // Worked out here from the error count after the guards have run; warnings alone leave the
        // gate ok.
        QW_TRY(py_dict_set_str_bool(g.get(), "ok", gate.error_count == 0));
        QW_TRY(py_dict_set_str_str(g.get(), "mode", mode));
        QW_TRY(py_dict_set_str_u64(g.get(), "error_count", gate.error_count));
        QW_TRY(py_dict_set_str_u64(g.get(), "warn_count", gate.warn_count));
        QW_TRY(py_dict_set_str_string_list(g.get(), "failed_rule_ids", gate.failed_rule_ids));
        // These codes are derived from the summary and the signals, not from the rules, so a gate
        // can fail on a rule while this list is empty; the rules stand in failed_rule_ids.
        QW_TRY(py_dict_set_str_string_list(g.get(), "reason_codes", verification::signal_reason_codes(summary, signals)));
        QW_TRY(py_dict_set_str_object(d, "gate", std::move(g)));
    }
    {
        PyRef s = py_dict_new();
        QW_TRY(py_dict_set_str_u64(s.get(), "pass_count", counts.pass));
        QW_TRY(py_dict_set_str_u64(s.get(), "fail_count", counts.fail));
        QW_TRY(py_dict_set_str_u64(s.get(), "warn_count", counts.warn));
        QW_TRY(py_dict_set_str_u64(s.get(), "manual_needed_count", counts.manual_needed));
        QW_TRY(py_dict_set_str_u64(s.get(), "not_applicable_count", counts.not_applicable));
        QW_TRY(py_dict_set_str_object(d, "summary", std::move(s)));
    }
    {
        PyRef list = py_list_new();
        for (const AuditFinding& f : published) {
            QW_TRY_ASSIGN(PyRef written, finding_dict(f));
            QW_TRY(py_list_append(list.get(), std::move(written)));
        }
        QW_TRY(py_dict_set_str_object(d, "findings", std::move(list)));
    }
    {
        // Uses the failed ids after the guards, so the rows mark the same rules as the "gate"
        // entry.
        QW_TRY_ASSIGN(PyRef rows, a11y_rule_mapping_rows(published, gate.failed_rule_ids));
        QW_TRY(py_dict_set_str_object(d, "blocking_issue_summary", std::move(rows)));
    }
    {
        QW_TRY_ASSIGN(PyRef obs, observability_dict(correlated, audit.facts, summary, signals));
        QW_TRY(py_dict_set_str_object(d, "observability", std::move(obs)));
    }
    // Computed once for the two entries below, so coverage and readiness cannot disagree on the
    // number of mapped entries.
    const audit_contract::Wcag20AaCoverage wcag = audit_contract::compute_wcag20aa_coverage(finding_pairs(published));
    {
        QW_TRY_ASSIGN(PyRef coverage, coverage_dict(published, counts, wcag));
        QW_TRY(py_dict_set_str_object(d, "coverage", std::move(coverage)));
    }
    {
        // Mixes two stages: the claim was worked out from the findings before merging, the WCAG
        // coverage from the published ones.
        QW_TRY_ASSIGN(PyRef readiness, readiness_dict(claim, wcag));
        QW_TRY(py_dict_set_str_object(d, "wcag20aa_claim_readiness", std::move(readiness)));
    }
    {
        QW_TRY_ASSIGN(PyRef tooling, tooling_dict(true));
        QW_TRY(py_dict_set_str_object(d, "tooling", std::move(tooling)));
    }
    // Left for last, so a file that cannot be read is noticed here at the latest and no report
    // without digests is returned.
    QW_TRY(set_artifacts(d, html_path, css_path, audit.facts.has_stylesheet_link));
    return top.release();
}

// Verifies HTML and CSS passed as text. The audit works on the HTML in memory; the temporary files
// serve the seed rules, which get the CSS path, and the report, which hashes both files.
BoundaryResult verify_accessibility_html(const engine::PdfEngine& engine, std::vector<Converted>& items) {
    const std::string& html = *items[0].text;
    const std::string& css = *items[1].text;
    const a11y_audit::AccessibilityAuditResult audit =
        a11y_audit::audit_accessibility(engine_metadata(engine), html, *items[2].text);
    // Parsed before the directory is made, so a badly typed dict fails the call without anything
    // having been written to disk.
    QW_TRY_ASSIGN(std::optional<PaginationTraceSummary> summary, parse_pagination_trace_summary(items[7].object.get()));
    QW_TRY_ASSIGN(std::optional<DiagnosticSignals> signals, parse_diagnostic_signals(items[8].object.get()));
    // The files go into a private directory, created new, which is removed with them when `dir` goes, on every
    // path out of this call (an invalid mode and a failed report included).
    auto made = engine::PrivateTempDir::create("quirewell_a11y_verify_");
    if (!made) return BoundaryError::value_error("failed to write temp html for verification: " + made.error());
    engine::PrivateTempDir& dir = made.value();
    const std::string stem = engine::temp_file_stem("quirewell_a11y_verify_");
    auto html_path = dir.write_file(stem + ".html", html);
    if (!html_path) {
        return BoundaryError::value_error("failed to write temp html for verification: " + html_path.error().message);
    }
    auto css_path = dir.write_file(stem + ".css", css);
    if (!css_path) {
        return BoundaryError::value_error("failed to write temp css for verification: " + css_path.error().message);
    }
    // Has to finish while `dir` is alive, as the digests are read from its files. The paths in the
    // report are for identification and cannot be opened afterwards.
    return run_accessibility(audit, items, html_path.value(), css_path.value(), summary, signals);
}

// The counterpart for existing files: items 2 to 8 mean the same as in the text variant, and
// nothing is written to disk. The files should stay unchanged until the call returns, because the
// digests come from a later read.
BoundaryResult verify_accessibility_artifacts(const engine::PdfEngine& engine, std::vector<Converted>& items) {
    const std::string& html_path = *items[0].text;
    const std::string& css_path = *items[1].text;
    QW_TRY_ASSIGN(std::string html,
                  read_artifact_text(html_path, "failed to read html artifact for accessibility verification: "));
    // Makes an unreadable, oversized or badly encoded CSS file fail here with a clear message,
    // before the audit; later steps work with its path.
    QW_TRY_ASSIGN(std::string css,
                  read_artifact_text(css_path, "failed to read css artifact for accessibility verification: "));
    // Parsed ahead of the audit, so a badly typed dict is refused before that work is done.
    QW_TRY_ASSIGN(std::optional<PaginationTraceSummary> summary, parse_pagination_trace_summary(items[7].object.get()));
    QW_TRY_ASSIGN(std::optional<DiagnosticSignals> signals, parse_diagnostic_signals(items[8].object.get()));
    const a11y_audit::AccessibilityAuditResult audit =
        a11y_audit::audit_accessibility(engine_metadata(engine), html, *items[2].text);
    return run_accessibility(audit, items, html_path, css_path, summary, signals);
}

// Wraps the contrast estimate of one rendered PNG in a dict. A failure of the estimate, for
// example on a file it cannot use, becomes a ValueError with the estimator's own text.
BoundaryResult audit_contrast_render_png(const std::string& path) {
    auto estimated = image::estimate_render_contrast(path);
    if (!estimated) return BoundaryError::value_error(std::move(estimated.error()));
    const image::ContrastEstimate& e = estimated.value();
    PyRef dict = py_dict_new();
    PyObject* d = dict.get();
    QW_TRY(py_dict_set_str_str(d, "schema", "quirewell.contrast.render_seed.v1"));
    QW_TRY(py_dict_set_str_usize(d, "width", e.width));
    QW_TRY(py_dict_set_str_usize(d, "height", e.height));
    QW_TRY(py_dict_set_str_u64(d, "opaque_pixel_count", e.opaque_pixel_count));
    QW_TRY(py_dict_set_str_u64(d, "ink_pixel_count", e.ink_pixel_count));
    QW_TRY(py_dict_set_str_f64(d, "background_luminance", e.background_luminance));
    // Foreground luminance and ratio are optional in the estimate. Unlike the optional fields of
    // the two reports they are written as None, so the set of keys is the same for each image.
    if (e.foreground_luminance) {
        QW_TRY(py_dict_set_str_f64(d, "foreground_luminance", *e.foreground_luminance));
    } else {
        QW_TRY(py_dict_set_str_object(d, "foreground_luminance", py_none()));
    }
    if (e.estimated_contrast_ratio) {
        QW_TRY(py_dict_set_str_f64(d, "estimated_contrast_ratio", *e.estimated_contrast_ratio));
    } else {
        QW_TRY(py_dict_set_str_object(d, "estimated_contrast_ratio", py_none()));
    }
    QW_TRY(py_dict_set_str_str(d, "verdict", e.verdict));
    QW_TRY(py_dict_set_str_str(d, "confidence", e.confidence));
    QW_TRY(py_dict_set_str_str(d, "message", e.message));
    return dict.release();
}

// Compares a source preview with a render preview. The order of the paths matters: the result
// names one side "source" and the other "render", and swapping them would turn a missing header
// into an extra one.
BoundaryResult audit_sparse_page_visual_pair(const std::string& source_path, const std::string& render_path) {
    auto compared = image::audit_sparse_page_pair(source_path, render_path);
    if (!compared) return BoundaryError::value_error(std::move(compared.error()));
    const image::SparsePagePair& p = compared.value();
    PyRef dict = py_dict_new();
    PyObject* d = dict.get();
    QW_TRY(py_dict_set_str_str(d, "schema", "quirewell.visual.sparse_page_pair.v1"));
    QW_TRY(py_dict_set_str_str(d, "source_preview_png_path", source_path));
    QW_TRY(py_dict_set_str_str(d, "render_preview_png_path", render_path));
    // Width and height are the fixed preview size, not measurements of the two files.
    QW_TRY(py_dict_set_str_usize(d, "width", image::kPreviewWidth));
    QW_TRY(py_dict_set_str_usize(d, "height", image::kPreviewHeight));
    QW_TRY(py_dict_set_str_bool(d, "sparse_source_page", p.sparse_source_page));
    QW_TRY(py_dict_set_str_bool(d, "header_omission_detected", p.header_omission_detected));
    // The ratios and cell counts behind the verdict are reported for both sides, so a reader can
    // check the two flags above against them.
    QW_TRY(py_dict_set_str_f64(d, "source_ink_ratio", p.source_ink_ratio));
    QW_TRY(py_dict_set_str_f64(d, "render_ink_ratio", p.render_ink_ratio));
    QW_TRY(py_dict_set_str_f64(d, "source_header_ink_ratio", p.source_header_ink_ratio));
    QW_TRY(py_dict_set_str_f64(d, "render_header_ink_ratio", p.render_header_ink_ratio));
    QW_TRY(py_dict_set_str_u64(d, "source_header_occupied_cells", p.source_header_occupied_cells));
    QW_TRY(py_dict_set_str_u64(d, "render_header_occupied_cells", p.render_header_occupied_cells));
    QW_TRY(py_dict_set_str_u64(d, "missing_header_cell_count", p.missing_header_cell_count));
    QW_TRY(py_dict_set_str_f64(d, "header_omission_ratio", p.header_omission_ratio));
    QW_TRY(py_dict_set_str_str(d, "verdict", p.verdict));
    QW_TRY(py_dict_set_str_str(d, "confidence", p.confidence));
    QW_TRY(py_dict_set_str_str(d, "message", p.message));
    return dict.release();
}

}  // namespace quirewell::python_abi
