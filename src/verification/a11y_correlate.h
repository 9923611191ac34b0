#pragma once

// Folding the pre-render contract findings of the accessibility report into the one canonical finding of the same
// rule, and the report's blocking-issue rows: the reportable findings, worst first, at most twenty visited, each
// a flat record of where to look and why.

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "a11y_audit/a11y_audit.h"

namespace quirewell::verification {

using a11y_audit::AuditFinding;

using CountMap = std::map<std::string, std::uint64_t, std::less<>>;

struct StageSourceCounts {
    CountMap stages;
    CountMap sources;
};
StageSourceCounts count_by_stage_and_source(const std::vector<AuditFinding>& findings);

struct CorrelationRecord {
    std::string rule_id;
    std::string canonical_stage;
    std::string canonical_source;
    std::string canonical_verdict;
    std::uint64_t merged_finding_count = 0;
    std::uint64_t merged_pre_render_count = 0;
    CountMap merged_stage_counts;
    CountMap merged_source_counts;
};

struct CorrelationOutcome {
    std::vector<AuditFinding> findings;
    std::vector<CorrelationRecord> correlations;
    std::uint64_t original_finding_count = 0;
    std::uint64_t reported_finding_count = 0;
    std::uint64_t dedup_event_count = 0;
    std::uint64_t dedup_merged_finding_count = 0;
    std::uint64_t correlated_finding_count = 0;
    CountMap stage_counts;
    CountMap source_counts;
    CountMap original_stage_counts;
    CountMap original_source_counts;
};

// "certain" 4, "high" 3, "medium" 2, "low" 1, any other text 0.
int confidence_rank(std::string_view confidence);

// A rule of the four correlated ones with pre-render contract findings and exactly one other finding: the other
// absorbs them at its own place. Everything else passes through unchanged, in order.
CorrelationOutcome correlate_contract_findings(std::vector<AuditFinding> findings);

// One step over `findings` from `cursor`: the next finding whose rule failed the gate or whose verdict is "fail",
// "warn" or "manual_needed"; the cursor moves past it. nullptr at the end of the list.
const AuditFinding* next_reportable_finding(const std::vector<AuditFinding>& findings, std::size_t& cursor,
                                            const std::set<std::string, std::less<>>& gate_failed);

// Most candidates a blocking-issue list visits (a repeated candidate uses its place without giving a row).
inline constexpr std::size_t kMaxA11yRuleRows = 20;

struct A11yRuleRow {
    const AuditFinding* finding = nullptr;  // borrowed from the findings list
    bool gate_failed = false;
    std::optional<std::string> selector;
    std::optional<std::string> dom_path;
    std::optional<std::uint32_t> page;
    std::optional<std::string> component;
    std::optional<std::string> role;
    std::optional<std::string> tag;
    std::optional<std::string> id;
    std::optional<std::string> classes;
    std::optional<std::string> owner_label;
    std::optional<std::string> owner_source;
    std::optional<std::vector<std::string>> suspect_cause_codes;
    std::optional<std::string> failure_kind;
    std::optional<std::string> observed_value;
    std::optional<std::string> expected_value;
    std::optional<std::string_view> remediation_hint;
};

std::vector<A11yRuleRow> a11y_rule_rows(const std::vector<AuditFinding>& findings,
                                        const std::vector<std::string>& gate_failed_rule_ids);

}  // namespace quirewell::verification
