/*
 * Rates a list of audits and decides whether it passes the gate. score_pmr_audits has
 * score_category rate each category, averages the results by weight, lowers confidence for queued
 * manual work, and then walks the audits again for the gate and the counts. The gate rests on
 * verdicts, mode and profile, not on the numeric score, so a "poor" band alone does not fail it.
 * pmr_gate_with_guards starts from the finished report and returns an extended copy of its gate,
 * leaving the report unchanged.
 */
#include "verification/pmr_score.h"

#include <algorithm>
#include <cmath>

#include "audit_contract/contract.h"
#include "core/text.h"

namespace quirewell::verification {
namespace {

// Compares by subtraction because UINT32_MAX - more cannot wrap, whereas count + more could before
// it was tested.
std::uint32_t saturating_add(std::uint32_t count, std::uint32_t more) {
    return count > UINT32_MAX - more ? UINT32_MAX : count + more;
}

double clamp_percent(double value) {
    if (value < 0.0) return 0.0;
    if (value > 100.0) return 100.0;
    return value;
}

// Audits are matched to the row by category id. One whose category is not in the table affects no
// category score, yet score_pmr_audits still gates and counts it.
PmrCategoryScore score_category(const PmrCategory& row, const std::vector<PmrAuditRecord>& audits) {
    PmrCategoryScore out;
    out.weight = row.weight;
    out.id = std::string(row.id);
    out.name = std::string(row.name);
    double weighted = 0.0;
    double weights = 0.0;
    bool any_scored = false;
    std::uint32_t manual = 0;
    for (const PmrAuditRecord& audit : audits) {
        if (audit.category != row.id) continue;
        out.audit_count = saturating_add(out.audit_count, 1);
        // An audit without a score stays out of the mean, but its verdict still counts below and
        // can lower the confidence.
        if (audit.scored && audit.score) {
            any_scored = true;
            weighted += *audit.score * audit.weight;
            weights += audit.weight;
        }
        if (audit.verdict == "fail") out.fail_count = saturating_add(out.fail_count, 1);
        if (audit.verdict == "warn") out.warn_count = saturating_add(out.warn_count, 1);
        if (audit.verdict == "manual_needed") manual = saturating_add(manual, 1);
    }
    // A category with nothing scored rates 100, so it does not pull the overall score down.
    if (!any_scored) {
        out.score = 100.0;
    } else {
        // A weight sum of 0 counts as 1, so scored audits that all weigh nothing score 0.
        const double mean = weighted / (weights == 0.0 ? 1.0 : weights);
        // Scales the 0 to 1 mean to a percentage and rounds it to two decimals: scores 1.0 and 0.5
        // with weights 3 and 1 give 3.5 / 4 = 0.875, so 87.5.
        out.score = std::round(mean * 100.0 * 100.0) / 100.0;
    }
    // One manual audit, two warnings and one failure give 100 - 10 - 6 - 5 = 79. The factors are
    // doubles, so the unsigned counts are converted first and the result can go below zero, which
    // the next line turns into 0.
    const double c = 100.0 - 10.0 * manual - 3.0 * out.warn_count - 5.0 * out.fail_count;
    out.confidence = c < 0.0 ? 0.0 : c > 100.0 ? 100.0 : round_to_hundredths(c);
    return out;
}

// An absent flag reads as not raised.
bool flag_set(const std::optional<bool>& flag) { return flag.value_or(false); }

// Absent, zero and negative counts all read as nothing found, which matters because negative
// counts are kept as given.
bool positive(const std::optional<std::int64_t>& count) { return count && *count > 0; }

}  // namespace

double round_to_hundredths(double value) { return std::round(value * 100.0) / 100.0; }

std::string pmr_gate_mode(std::string_view mode) {
    const std::string_view trimmed = core::trim_unicode_white_space(mode, core::Utf8Reading::Lenient);
    if (trimmed.empty()) return "error";
    return core::ascii_lower(trimmed);
}

PmrReport score_pmr_audits(std::vector<PmrAuditRecord> audits, std::string_view profile, std::string_view mode,
                           std::optional<std::int64_t> review_queue_count, a11y_audit::A11yDomFacts facts) {
    PmrReport report;
    report.dom_facts = std::move(facts);
    report.profile = std::string(profile);

    double weight_sum = 0.0;
    double score_sum = 0.0;
    double confidence_sum = 0.0;
    // The table's weights add up to 100, so a category's weight is its share of the total:
    // "paged-layout-integrity" at 60 with the others at 100 gives an overall score of 90.
    for (const PmrCategory& row : kPmrCategoryTable) {
        PmrCategoryScore category = score_category(row, audits);
        weight_sum += category.weight;
        score_sum += category.weight * category.score;
        confidence_sum += category.weight * category.confidence;
        report.categories.push_back(std::move(category));
    }
    // Keeps the divisions below defined should the table's weights ever sum to zero.
    if (weight_sum == 0.0) weight_sum = 1.0;
    const double s = score_sum / weight_sum;
    double confidence = confidence_sum / weight_sum;

    const std::int64_t queued = std::max<std::int64_t>(review_queue_count.value_or(0), 0);
    if (queued > 0) {
        // The whole queue becomes a single debt item that states its size, not one item per queued
        // entry.
        report.manual_debt_items.push_back(
            ManualDebtItem{"manual.transcription_quality.review_queue",
                           std::to_string(queued) + " review-queue item(s) require human verification.", "medium",
                           std::nullopt});
        // 3 points per item, at most 25: the queue's size is capped before it is multiplied, so a huge count
        // cannot overflow.
        const std::int64_t penalty = std::min<std::int64_t>(queued, 9) * 3;
        // Nine or more items give 27, cut to 25. The clamp is needed because the penalty comes off
        // the finished average: a confidence of 20 less 25 becomes 0. The score itself is not
        // touched by the queue.
        confidence = clamp_percent(confidence - static_cast<double>(std::min<std::int64_t>(penalty, 25)));
    }
    report.score = round_to_hundredths(s);
    report.confidence = round_to_hundredths(confidence);
    report.raw_score = report.score;
    // The band is chosen from the unrounded value, so 94.996 is shown as 95.0 but lands in "good".
    report.band = s >= 95.0 ? "excellent" : s >= 85.0 ? "good" : s >= 70.0 ? "watch" : "poor";

    report.mode = pmr_gate_mode(mode);
    for (const PmrAuditRecord& audit : audits) {
        if (audit.verdict != "fail" && audit.verdict != "warn") continue;
        // With the gate off neither count moves, so `ok` ends up true whatever the verdicts.
        if (report.mode == "off") continue;
        // In this mode failures count as warnings too, so no id is listed as failed and the gate
        // passes.
        if (report.mode == "warn") {
            report.warn_count = saturating_add(report.warn_count, 1);
            continue;
        }
        const std::string_view level = audit_contract::pmr_gate_level_for_profile(profile, audit.audit_id);
        // Only a failure that the profile rates "error" blocks the gate. A "warn" verdict adds a
        // warning even at that level, and so does a failure at any other level.
        if (audit.verdict == "fail" && level == "error") {
            report.failed_audit_ids.push_back(audit.audit_id);
            report.error_count = saturating_add(report.error_count, 1);
        } else {
            report.warn_count = saturating_add(report.warn_count, 1);
        }
    }
    report.ok = report.error_count == 0;

    // These counts ignore the gate mode, so they are filled in even when the gate is off.
    for (const PmrAuditRecord& audit : audits) {
        report.evaluated_audit_count = saturating_add(report.evaluated_audit_count, 1);
        if (audit.verdict != "not_applicable") report.applicable_audit_count = saturating_add(report.applicable_audit_count, 1);
        if (audit.scored) report.scored_audit_count = saturating_add(report.scored_audit_count, 1);
        if (audit.verdict == "manual_needed") report.manual_needed_count = saturating_add(report.manual_needed_count, 1);
    }
    report.not_evaluated_audit_count = 0;
    report.manual_debt_item_count =
        queued > static_cast<std::int64_t>(UINT32_MAX) ? UINT32_MAX : static_cast<std::uint32_t>(queued);
    report.manual_debt_high_risk_count = 0;
    // The list is moved last because the category scores, the gate and the counts above all read
    // it.
    report.audits = std::move(audits);
    return report;
}

std::vector<std::string> signal_reason_codes(const std::optional<PaginationTraceSummary>& summary,
                                             const std::optional<DiagnosticSignals>& signals) {
    std::vector<std::string> codes;
    // Without signals the summary is not consulted, so its overflow count alone raises nothing. A
    // signals record with every field absent is enough to let the summary's counts through.
    if (!signals) return codes;
    const DiagnosticSignals& s = *signals;
    const bool low_coverage = summary && positive(summary->low_coverage_page_count);
    const bool overflow = summary && positive(summary->overflow_event_count);
    const std::pair<std::string_view, bool> reasons[] = {
        {"page_count_mismatch", flag_set(s.page_count_mismatch)},
        {"layout_collapse_detected", flag_set(s.layout_collapse_detected) || low_coverage},
        {"pagination_overflow_detected", flag_set(s.pagination_overflow_detected) || overflow},
        {"token_fragmentation_detected", flag_set(s.token_fragmentation_detected)},
        {"typography_wrap_drift_detected", flag_set(s.typography_wrap_drift_detected)},
        {"typography_spacing_drift_detected", flag_set(s.typography_spacing_drift_detected)},
        {"sparse_page_header_omission_detected", flag_set(s.sparse_page_header_omission_detected)},
        {"semantic_table_alignment_drift", flag_set(s.semantic_table_alignment_drift)},
    };
    for (const auto& [code, holds] : reasons) {
        if (holds) codes.emplace_back(code);
    }
    return codes;
}

PmrGateOutcome pmr_gate_with_guards(const PmrReport& report, const std::optional<PaginationTraceSummary>& summary,
                                    const std::optional<DiagnosticSignals>& signals) {
    PmrGateOutcome out;
    out.ok = report.ok;
    out.error_count = report.error_count;
    out.failed_audit_ids = report.failed_audit_ids;
    // Without signals the outcome is the report's own gate, with no reason codes.
    if (!signals) return out;
    const DiagnosticSignals& s = *signals;
    // Uses the same condition as the "layout_collapse_detected" reason, so the guard and that code
    // are raised together.
    const bool collapse = flag_set(s.layout_collapse_detected) || (summary && positive(summary->low_coverage_page_count));
    const std::pair<std::string_view, bool> guards[] = {
        {"pmr.layout.page_count_guard", flag_set(s.page_count_mismatch)},
        {"pmr.layout.collapse_guard", collapse},
        {"pmr.typography.spacing_guard", flag_set(s.typography_spacing_drift_detected)},
        {"pmr.visual.sparse_page_header_guard", flag_set(s.sparse_page_header_omission_detected)},
    };
    // The report's mode is not consulted here: a raised guard makes the outcome fail even when the
    // mode is "off" or "warn".
    for (const auto& [id, raised] : guards) {
        if (!raised) continue;
        // A guard id that the report already lists is neither added nor counted a second time.
        if (std::find(out.failed_audit_ids.begin(), out.failed_audit_ids.end(), id) != out.failed_audit_ids.end()) {
            continue;
        }
        out.failed_audit_ids.emplace_back(id);
        out.error_count = saturating_add(out.error_count, 1);
        out.ok = false;
    }
    // Overflow, token fragmentation, wrap drift and table alignment have a code but no guard, so
    // codes can be present while `ok` stays true.
    out.reason_codes = signal_reason_codes(summary, signals);
    return out;
}

}  // namespace quirewell::verification
