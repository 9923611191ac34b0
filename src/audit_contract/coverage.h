#pragma once

// Coverage of the WCAG 2.0 AA and Section 508 HTML registries by a list of findings: which entries have rules
// mapped, which of those have an implemented rule, for which of those the findings carry a verdict, and how the
// worst verdicts of the evaluated entries are distributed.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "audit_contract/json.h"

namespace quirewell::audit_contract {

// The only two fields of a finding that coverage reads; the rule id as given (it is trimmed when mapped).
struct FindingPair {
    std::string rule_id;
    std::string verdict;
};

struct VerdictCounts {
    std::uint64_t pass = 0;
    std::uint64_t fail = 0;
    std::uint64_t warn = 0;
    std::uint64_t manual_needed = 0;
    std::uint64_t not_applicable = 0;
    std::uint64_t unknown = 0;
};

// "fail" 5, "warn" 4, "manual_needed" 3, "pass" 2, "not_applicable" 1, any other text (other cases too) 0.
int verdict_rank(std::string_view verdict);
// The first verdict of the highest rank; nullopt for an empty list.
std::optional<std::string> worst_verdict(const std::vector<std::string_view>& verdicts);

// A number that is a whole, non-negative value below 2^64; nullopt for anything else.
std::optional<std::uint64_t> read_json_count(const JsonValue& value);

// Trimmed rule id -> its verdicts in input order; pairs whose trimmed id is empty are left out.
using FindingVerdictMap = std::map<std::string, std::vector<std::string>, std::less<>>;
FindingVerdictMap build_finding_verdict_map(const std::vector<FindingPair>& findings);

struct EntryTally {
    std::uint64_t mapped_count = 0;
    std::vector<const JsonValue*> implemented_entries;
    std::uint64_t evaluated_count = 0;
    std::uint64_t pending_count = 0;
    std::uint64_t supporting_only_count = 0;
    std::uint64_t planned_only_count = 0;
    VerdictCounts results;
};
EntryTally tally_registry_entries(const JsonArray& entries, const FindingVerdictMap& verdicts);

struct Wcag20AaCoverage {
    std::string registry_id;
    std::uint64_t registry_version = 1;
    std::string wcag_version;
    std::string target_level;
    std::uint64_t total_entries = 0;
    std::uint64_t success_criteria_total = 0;
    std::uint64_t conformance_requirements_total = 0;
    std::uint64_t mapped_entry_count = 0;
    std::uint64_t mapped_success_criteria_count = 0;
    std::uint64_t mapped_conformance_requirement_count = 0;
    std::uint64_t implemented_mapped_entry_count = 0;
    std::uint64_t implemented_mapped_entry_evaluated_count = 0;
    std::uint64_t implemented_mapped_entry_pending_count = 0;
    std::uint64_t supporting_only_mapped_entry_count = 0;
    std::uint64_t planned_only_mapped_entry_count = 0;
    std::uint64_t unmapped_entry_count = 0;
    VerdictCounts implemented_mapped_result_counts;
};

// Against the embedded registry; `registry` stands in for it in tests.
Wcag20AaCoverage compute_wcag20aa_coverage(const std::vector<FindingPair>& findings);
Wcag20AaCoverage compute_wcag20aa_coverage(const std::vector<FindingPair>& findings, const JsonValue& registry);

struct Section508HtmlCoverage {
    std::string registry_id;
    std::uint64_t registry_version = 1;
    std::string profile_id;
    std::uint64_t total_entries = 0;
    std::uint64_t specific_entries_total = 0;
    std::uint64_t inherited_wcag_entries_total = 0;
    std::uint64_t mapped_entry_count = 0;
    std::uint64_t implemented_mapped_entry_count = 0;
    std::uint64_t implemented_mapped_entry_evaluated_count = 0;
    std::uint64_t implemented_mapped_entry_pending_count = 0;
    std::uint64_t supporting_only_mapped_entry_count = 0;
    std::uint64_t planned_only_mapped_entry_count = 0;
    std::uint64_t unmapped_entry_count = 0;
    std::uint64_t specific_mapped_entry_count = 0;
    std::uint64_t specific_implemented_mapped_entry_count = 0;
    std::uint64_t specific_implemented_mapped_entry_evaluated_count = 0;
    std::uint64_t specific_implemented_mapped_entry_pending_count = 0;
    std::uint64_t specific_unmapped_entry_count = 0;
    std::string inherited_wcag_registry_id;
    std::uint64_t inherited_wcag_implemented_mapped_entry_count = 0;
    std::uint64_t inherited_wcag_implemented_mapped_entry_evaluated_count = 0;
    std::uint64_t inherited_wcag_unmapped_entry_count = 0;
    VerdictCounts implemented_mapped_result_counts;
};

Section508HtmlCoverage compute_section508_html_coverage(const std::vector<FindingPair>& findings);
Section508HtmlCoverage compute_section508_html_coverage(const std::vector<FindingPair>& findings,
                                                        const JsonValue& registry, const JsonValue& wcag_registry);

}  // namespace quirewell::audit_contract
