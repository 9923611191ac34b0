#pragma once

// The paged-media rank (PMR) verification's records: the outcome of one check joined with the audit's fixed
// definition (PmrAuditRecord, with the observations behind it as PmrEvidence), and the two optional diagnostic
// inputs a caller may hand in beside the document (DiagnosticSignals, PaginationTraceSummary). Counts are kept as
// given: no range check, a negative count stays negative.

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "audit_contract/coverage.h"

namespace quirewell::verification {

// One observation behind a verdict. Value keys are distinct within one item and keep the order they were added.
struct PmrEvidence {
    std::optional<std::string> selector;        // where in the emitted HTML, e.g. "head > title"
    std::optional<std::string> diagnostic_ref;  // the input value it rests on, e.g. "pagination_trace_summary.page_count"
    std::vector<std::pair<std::string, std::string>> values;
};

// One check's outcome; fields in the order the report writes them.
struct PmrAuditRecord {
    std::string audit_id;
    std::string category;
    double weight = 0.0;
    std::string rule_class;         // "required", "scored" or "opportunity"
    std::string verification_mode;  // "machine" or "manual"
    std::string severity;
    std::string stage;
    std::string source;   // always "quirewell"
    std::string verdict;  // "pass", "warn", "fail", "manual_needed" or "not_applicable"
    bool scored = false;
    std::optional<double> score;  // 1.0 / 0.5 / 0.0 for a scored pass / warn / fail; absent otherwise
    std::string message;
    std::optional<std::string> fix_hint;
    std::vector<PmrEvidence> evidence;
};

// Appends the record of `audit_id` (one of the thirteen PMR audits) with the check's outcome. An id without a
// definition is a broken build: InternalFault "missing PMR audit contract definition for <id>".
void pmr_contract_definition(std::vector<PmrAuditRecord>& records, std::string_view audit_id,
                             std::string_view verification_mode, std::string_view verdict, bool scored,
                             std::string message, std::vector<PmrEvidence> evidence,
                             std::optional<std::string> fix_hint);

// Layout diagnostics found by tools outside the engine; every field may be absent.
struct DiagnosticSignals {
    std::optional<bool> page_count_mismatch;
    std::optional<bool> layout_collapse_detected;
    std::optional<bool> pagination_overflow_detected;
    std::optional<bool> token_fragmentation_detected;
    std::optional<bool> typography_wrap_drift_detected;
    std::optional<bool> typography_spacing_drift_detected;
    std::optional<bool> sparse_page_header_omission_detected;
    std::optional<bool> semantic_table_alignment_drift;
    std::optional<std::int64_t> low_coverage_page_count;
    std::optional<std::int64_t> token_fragmentation_block_count;
    std::optional<std::int64_t> wrap_drift_block_count;
    std::optional<std::int64_t> suspicious_char_width_block_count;
    std::optional<std::int64_t> missing_header_cell_count;
    std::optional<std::int64_t> semantic_table_row_risk_count;
    std::optional<std::int64_t> fragmented_table_cell_count;
};

// Counters taken from a pagination trace; every field may be absent.
struct PaginationTraceSummary {
    std::optional<std::int64_t> page_count;
    std::optional<std::int64_t> event_count;
    std::optional<std::int64_t> transition_count;
    std::optional<std::int64_t> page_transition_count;
    std::optional<std::int64_t> frame_transition_count;
    std::optional<std::int64_t> placement_count;
    std::optional<std::int64_t> split_count;
    std::optional<std::int64_t> overflow_event_count;
    std::optional<std::int64_t> recoverable_overflow_count;
    std::optional<std::int64_t> fatal_overflow_count;
    std::optional<std::int64_t> low_coverage_page_count;
    std::optional<std::int64_t> flowable_overlap_count;
    std::optional<std::int64_t> text_overlap_count;
};

// The fields of each record with their dict keys, in the order they are read and written, so the readers and
// writers at the boundary and the tests walk one table.
template <typename Record, typename Value>
struct FieldKey {
    std::string_view key;
    std::optional<Value> Record::*field;
};
inline constexpr FieldKey<DiagnosticSignals, bool> kSignalFlags[] = {
    {"page_count_mismatch", &DiagnosticSignals::page_count_mismatch},
    {"layout_collapse_detected", &DiagnosticSignals::layout_collapse_detected},
    {"pagination_overflow_detected", &DiagnosticSignals::pagination_overflow_detected},
    {"token_fragmentation_detected", &DiagnosticSignals::token_fragmentation_detected},
    {"typography_wrap_drift_detected", &DiagnosticSignals::typography_wrap_drift_detected},
    {"typography_spacing_drift_detected", &DiagnosticSignals::typography_spacing_drift_detected},
    {"sparse_page_header_omission_detected", &DiagnosticSignals::sparse_page_header_omission_detected},
    {"semantic_table_alignment_drift", &DiagnosticSignals::semantic_table_alignment_drift},
};
inline constexpr FieldKey<DiagnosticSignals, std::int64_t> kSignalCounts[] = {
    {"low_coverage_page_count", &DiagnosticSignals::low_coverage_page_count},
    {"token_fragmentation_block_count", &DiagnosticSignals::token_fragmentation_block_count},
    {"wrap_drift_block_count", &DiagnosticSignals::wrap_drift_block_count},
    {"suspicious_char_width_block_count", &DiagnosticSignals::suspicious_char_width_block_count},
    {"missing_header_cell_count", &DiagnosticSignals::missing_header_cell_count},
    {"semantic_table_row_risk_count", &DiagnosticSignals::semantic_table_row_risk_count},
    {"fragmented_table_cell_count", &DiagnosticSignals::fragmented_table_cell_count},
};
inline constexpr FieldKey<PaginationTraceSummary, std::int64_t> kSummaryCounts[] = {
    {"page_count", &PaginationTraceSummary::page_count},
    {"event_count", &PaginationTraceSummary::event_count},
    {"transition_count", &PaginationTraceSummary::transition_count},
    {"page_transition_count", &PaginationTraceSummary::page_transition_count},
    {"frame_transition_count", &PaginationTraceSummary::frame_transition_count},
    {"placement_count", &PaginationTraceSummary::placement_count},
    {"split_count", &PaginationTraceSummary::split_count},
    {"overflow_event_count", &PaginationTraceSummary::overflow_event_count},
    {"recoverable_overflow_count", &PaginationTraceSummary::recoverable_overflow_count},
    {"fatal_overflow_count", &PaginationTraceSummary::fatal_overflow_count},
    {"low_coverage_page_count", &PaginationTraceSummary::low_coverage_page_count},
    {"flowable_overlap_count", &PaginationTraceSummary::flowable_overlap_count},
    {"text_overlap_count", &PaginationTraceSummary::text_overlap_count},
};

// "critical" 5, "high" 4, "medium" 3, "low" 2, "info" 1, any other text 0 (exact, case-sensitive).
int severity_rank(std::string_view severity);

// The order of a report's rows: worst verdict first, then highest severity, then the id (`id_of`) ascending;
// records that tie keep their order. Shared by the PMR and the accessibility reports.
template <typename Record, typename IdOf>
void sort_reportable(std::vector<const Record*>& records, IdOf id_of) {
    std::stable_sort(records.begin(), records.end(), [&](const Record* a, const Record* b) {
        const int va = audit_contract::verdict_rank(a->verdict);
        const int vb = audit_contract::verdict_rank(b->verdict);
        if (va != vb) return va > vb;
        const int sa = severity_rank(a->severity);
        const int sb = severity_rank(b->severity);
        if (sa != sb) return sa > sb;
        return id_of(*a) < id_of(*b);
    });
}

// One step over `audits` from `cursor`: the next audit whose verdict is "fail", "warn" or "manual_needed", or
// whose id is in `failed_ids` when a set is given; the cursor moves past it. nullptr at the end of the list.
template <typename IdSet>
const PmrAuditRecord* next_reportable_audit(const std::vector<PmrAuditRecord>& audits, std::size_t& cursor,
                                            const IdSet* failed_ids) {
    while (cursor < audits.size()) {
        const PmrAuditRecord& audit = audits[cursor++];
        if (audit.verdict == "fail" || audit.verdict == "warn" || audit.verdict == "manual_needed") return &audit;
        if (failed_ids != nullptr && failed_ids->find(audit.audit_id) != failed_ids->end()) return &audit;
    }
    return nullptr;
}

}  // namespace quirewell::verification
