#pragma once

// The PMR verification at the Python boundary: the readers and writers of the optional diagnostic dicts, the
// report builder and its audit and row dicts, the clock of the reports, the two PMR method bodies, and the two
// visual-audit module functions. All run with the GIL held, on the caller's thread.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "python_abi/boundary.h"
#include "python_abi/py_args.h"
#include "a11y_audit/a11y_audit.h"
#include "verification/a11y_verify.h"
#include "verification/pmr_records.h"
#include "verification/pmr_score.h"

namespace quirewell::engine {
class PdfEngine;
}

namespace quirewell::python_abi {

struct Converted;

// None or absent: nothing; a dict (subclasses too): the listed keys read in order (others ignored); anything
// else: ValueError "pagination_trace_summary must be a dict when supplied" / "diagnostic_signals must be a dict
// when supplied". A flag that is not a bool: TypeError "expected bool"; a count the interpreter cannot convert to
// a signed 64-bit integer: its own exception.
BoundaryValue<std::optional<verification::PaginationTraceSummary>> parse_pagination_trace_summary(PyObject* object);
BoundaryValue<std::optional<verification::DiagnosticSignals>> parse_diagnostic_signals(PyObject* object);

// New dicts of the present fields, in reading order.
BoundaryValue<PyRef> pagination_trace_summary_to_dict(const verification::PaginationTraceSummary& summary);
BoundaryValue<PyRef> diagnostic_signals_to_dict(const verification::DiagnosticSignals& signals);

// One audit in full, with its evidence.
BoundaryValue<PyRef> pmr_audit_record_to_dict(const verification::PmrAuditRecord& audit);

// getattr(object, "now")(argument); the argument is consumed.
BoundaryValue<PyRef> py_call_now(PyObject* object, PyRef argument);

// datetime.datetime.now(datetime.timezone.utc).isoformat() with "+00:00" written "Z".
BoundaryValue<std::string> utc_time_stamp();

// The "quirewell.pmr.v1" dict of a scored report; the artifacts are hashed by path.
BoundaryResult build_pmr_report(const verification::PmrReport& report, const std::string& html_path,
                                const std::string& css_path,
                                const std::optional<verification::PaginationTraceSummary>& summary,
                                const std::optional<verification::DiagnosticSignals>& signals);

// "PdfEngine.verify_paged_media_rank_html" and "PdfEngine.verify_paged_media_rank_artifacts" over their eleven
// converted items.
BoundaryResult verify_paged_media_rank_html(const engine::PdfEngine& engine, std::vector<Converted>& items);
BoundaryResult verify_paged_media_rank_artifacts(const engine::PdfEngine& engine, std::vector<Converted>& items);

// One claim-evidence flag: true only when `claim_evidence` is a dict (subclasses too, read with the plain dict
// lookup) whose group value is a dict whose key value is a bool True. Never fails and leaves no exception set.
bool read_claim_evidence_flag(PyObject* claim_evidence, const verification::ClaimEvidenceKey& key);

// The "quirewell.a11y.verify.v1" dict of a DOM audit. `diagnostics_report` and `claim_evidence` are borrowed host
// objects (nullptr for None). An invalid mode is a ValueError before anything is read; an error the host raises
// while the diagnostics are read or the report is built, and a file that cannot be hashed, fail the call.
BoundaryResult build_accessibility_report(const a11y_audit::AccessibilityAuditResult& audit,
                                          const std::string& html_path, const std::string& css_path,
                                          std::string_view mode,
                                          const std::optional<std::string>& render_preview_png_path,
                                          PyObject* diagnostics_report, PyObject* claim_evidence,
                                          const std::optional<verification::PaginationTraceSummary>& summary,
                                          const std::optional<verification::DiagnosticSignals>& signals);

// The blocking-issue rows of the published findings as a new list of dicts.
BoundaryValue<PyRef> a11y_rule_mapping_rows(const std::vector<a11y_audit::AuditFinding>& findings,
                                            const std::vector<std::string>& gate_failed_rule_ids);

// "PdfEngine.verify_accessibility_html" and "PdfEngine.verify_accessibility_artifacts" over their nine
// converted items.
BoundaryResult verify_accessibility_html(const engine::PdfEngine& engine, std::vector<Converted>& items);
BoundaryResult verify_accessibility_artifacts(const engine::PdfEngine& engine, std::vector<Converted>& items);

// The module functions "audit_contrast_render_png" (path) and "audit_sparse_page_visual_pair" (source path,
// render path); loading errors are ValueErrors.
BoundaryResult audit_contrast_render_png(const std::string& path);
BoundaryResult audit_sparse_page_visual_pair(const std::string& source_path, const std::string& render_path);

}  // namespace quirewell::python_abi
