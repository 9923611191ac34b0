#pragma once

// Scoring and gating of the PMR audit list: five weighted categories, the overall score, confidence and band, the
// release gate of a profile and mode, coverage counts and the manual-review debt of a review queue. Then the
// gate as the report shows it: the guard audits and reason codes raised by the optional diagnostic signals.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "a11y_audit/a11y_facts.h"
#include "verification/pmr_records.h"

namespace quirewell::verification {

struct PmrCategory {
    std::string_view id;
    std::string_view name;
    double weight;
};

// The built-in category table, in scoring order. No audit names "reading-order-structure", so it always scores
// 100 and carries its weight.
inline constexpr std::array<PmrCategory, 5> kPmrCategoryTable{{
    {"document-semantics", "Document Semantics", 20.0},
    {"reading-order-structure", "Reading Order & Structure", 20.0},
    {"paged-layout-integrity", "Paged Layout Integrity", 25.0},
    {"field-table-form-integrity", "Field/Table/Form Integrity", 20.0},
    {"artifact-packaging-reproducibility", "Artifact Packaging & Reproducibility", 15.0},
}};

struct PmrCategoryScore {
    double weight = 0.0;
    double score = 0.0;       // 0 to 100, two decimals
    double confidence = 0.0;  // 0 to 100, two decimals
    std::uint32_t audit_count = 0;
    std::uint32_t fail_count = 0;
    std::uint32_t warn_count = 0;
    std::string id;
    std::string name;
};

struct ManualDebtItem {
    std::string id;
    std::string reason;
    std::string severity;
    std::optional<std::string> category;
};

struct PmrReport {
    a11y_audit::A11yDomFacts dom_facts;
    double score = 0.0;
    double confidence = 0.0;
    double raw_score = 0.0;  // always equal to score
    std::string band;        // "excellent", "good", "watch" or "poor"
    std::uint32_t manual_debt_item_count = 0;
    std::uint32_t manual_debt_high_risk_count = 0;
    std::uint32_t evaluated_audit_count = 0;
    std::uint32_t applicable_audit_count = 0;
    std::uint32_t scored_audit_count = 0;
    std::uint32_t manual_needed_count = 0;
    std::uint32_t not_evaluated_audit_count = 0;
    std::string mode;  // the gate mode in effect: trimmed, lower-cased, "" read as "error"
    std::vector<std::string> failed_audit_ids;
    std::uint32_t error_count = 0;
    std::uint32_t warn_count = 0;
    bool ok = true;
    std::string profile;  // as the caller gave it
    std::vector<PmrAuditRecord> audits;
    std::vector<PmrCategoryScore> categories;
    std::vector<ManualDebtItem> manual_debt_items;
};

// Halves away from zero, to two decimals.
double round_to_hundredths(double value);

// The mode text as the gate reads it: trimmed of Unicode white space, "" as "error", ASCII lower-cased. Every
// word but "off" and "warn" then gates as "error" does.
std::string pmr_gate_mode(std::string_view mode);

// Completes the report from the audit list. `review_queue_count`: absent or negative means no queue.
PmrReport score_pmr_audits(std::vector<PmrAuditRecord> audits, std::string_view profile, std::string_view mode,
                           std::optional<std::int64_t> review_queue_count, a11y_audit::A11yDomFacts facts);

// The gate as the report writes it: the report's failed ids and counts, extended by the guard audits that the
// signals raise (only when signals are given), and the reason codes (empty without signals).
struct PmrGateOutcome {
    bool ok = true;
    std::uint32_t error_count = 0;
    std::vector<std::string> failed_audit_ids;  // the report's, then the new guard ids in guard order
    std::vector<std::string> reason_codes;
};
// The signal names that the diagnostic signals (and, beside them, the summary's low-coverage and overflow counts)
// raise, in table order; empty without signals.
std::vector<std::string> signal_reason_codes(const std::optional<PaginationTraceSummary>& summary,
                                             const std::optional<DiagnosticSignals>& signals);

PmrGateOutcome pmr_gate_with_guards(const PmrReport& report, const std::optional<PaginationTraceSummary>& summary,
                                    const std::optional<DiagnosticSignals>& signals);

}  // namespace quirewell::verification
