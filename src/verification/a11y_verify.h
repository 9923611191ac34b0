#pragma once

// The accessibility verification report's records, before any host object is made: the gate mode, the reviewer's
// claim-evidence flags, the 30 seed rules that prepare the WCAG 2.0 AA and Section 508 review, the machine
// findings made from the emit diagnostics, the level-readiness claim, the gate with its layout guards and reason
// codes, and the verdict counts. The boundary reads the host values into these records and writes the report.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "a11y_audit/a11y_audit.h"
#include "core/result.h"
#include "verification/pmr_records.h"

namespace quirewell::verification {

using a11y_audit::AccessibilityAuditResult;
using a11y_audit::AuditEvidence;
using a11y_audit::AuditFinding;

// The gate mode: trimmed of Unicode white space, "" as "error", ASCII lower-cased, then exactly "off", "warn" or
// "error". Anything else: `invalid mode "<mode as given, quoted>" (expected off|warn|error)`.
struct AuditModeError {
    std::string message;
};
core::Result<std::string, AuditModeError> normalize_audit_mode(std::string_view mode);

struct ClaimEvidenceKey {
    std::string_view group;
    std::string_view key;
};

// The claim-evidence table in reading order.
extern const std::array<ClaimEvidenceKey, 67> kClaimEvidenceKeys;

// One flag per entry of kClaimEvidenceKeys, all false at first.
struct ClaimEvidenceFlags {
    std::array<bool, 67> values{};
    // The flag of (group, key); the pair must be in the table.
    bool get(std::string_view group, std::string_view key) const;
    void set(std::string_view group, std::string_view key, bool value);
};

// The seed findings in their fixed order: 29 always, the render-contrast seed 30th when a preview path is
// given. The CSS file is read only when it is a regular file; a file that cannot be read, or is not UTF-8, counts
// as empty CSS.
std::vector<AuditFinding> run_seed_rules(const AccessibilityAuditResult& audit, const ClaimEvidenceFlags& flags,
                                         const std::string& css_path,
                                         const std::optional<std::string>& render_preview_png_path);

// The two focus-style signal counts of a CSS text (ASCII case folded): ":focus", and the six outline
// suppressions.
struct FocusSignals {
    std::uint64_t focus_selector = 0;
    std::uint64_t outline_suppression = 0;
};
FocusSignals count_focus_signals(std::string_view css);

// The rule an emit-diagnostics code belongs to, after trimming; nullopt for a code outside the table.
std::optional<std::string_view> machine_rule_for_code(std::string_view code);

// One diagnostics entry as the boundary read it: the code text as given (already known to be in the table), and
// the severity, message and path when they were strings.
struct DiagnosticEntry {
    std::string code;
    std::optional<std::string> severity;
    std::optional<std::string> message;
    std::optional<std::string> path;
};
AuditFinding machine_finding(const DiagnosticEntry& entry);

struct ReadinessClaim {
    AuditFinding finding;
    std::string status;  // "blocked_machine_failures", "blocked_coverage_gaps" or "manual_evidence_required"
    std::uint64_t machine_blocker_count = 0;
    std::uint64_t coverage_gap_count = 0;
};
ReadinessClaim level_readiness_claim(const std::vector<AuditFinding>& combined);

// The gate over the published findings for a profile and a normalised mode.
struct A11yGate {
    std::uint64_t error_count = 0;
    std::uint64_t warn_count = 0;
    std::vector<std::string> failed_rule_ids;  // one per gated error finding, then the guard ids
};
A11yGate gate_findings(const std::vector<AuditFinding>& findings, std::string_view profile, std::string_view mode);

// The four layout guards: only with signals; an id already listed is not added again.
void apply_signal_guards(A11yGate& gate, const std::optional<DiagnosticSignals>& signals,
                         const std::optional<PaginationTraceSummary>& summary);

struct A11yVerdictCounts {
    std::uint64_t pass = 0;
    std::uint64_t fail = 0;
    std::uint64_t warn = 0;
    std::uint64_t manual_needed = 0;
    std::uint64_t not_applicable = 0;
};
A11yVerdictCounts count_verdicts(const std::vector<AuditFinding>& findings);

// "fail_machine_subset", "manual_review_required" or "pass_machine_subset".
std::string_view conformance_status(const A11yVerdictCounts& counts);

}  // namespace quirewell::verification
