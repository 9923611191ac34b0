/*
 * Checks how audit records become a category-based score, how gate modes and diagnostic guards
 * decide pass or fail, and how failing audits are turned into report rows. Small builders create
 * one audit from its contract definition and run the scorer with defaults, so a test states just
 * the inputs it cares about. The resulting report is read directly or passed on to the guard step,
 * which adds failures from signals and pagination counts. The row tests bypass scoring and hand
 * audits straight to the row builder, with gate-failed ids given by hand.
 */
#include "verification/pmr_score.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "verification/pmr_records.h"
#include "verification/pmr_rows.h"

namespace qv = quirewell::verification;

namespace {

// Builds one record through the contract definition, so its category, weight and severity come
// from there unless overridden. An empty category or a negative weight means "keep the contract's
// value"; 0.0 is a real override, which the zero-weight case relies on.
qv::PmrAuditRecord audit(std::string_view id, std::string_view verdict, std::string_view category = "",
                         double weight = -1.0, bool scored = true) {
    std::vector<qv::PmrAuditRecord> records;
    qv::pmr_contract_definition(records, id, verdict == "manual_needed" ? "manual" : "machine", verdict, scored,
                                "message of " + std::string(id), {}, std::nullopt);
    // Reading the front element relies on the contract call having appended a record to the empty
    // vector.
    qv::PmrAuditRecord record = std::move(records.front());
    if (!category.empty()) record.category = std::string(category);
    if (weight >= 0.0) record.weight = weight;
    return record;
}

// Returns a reference into the report, so the report must outlive its use. An unknown id records a
// test failure and falls back to the first category, which needs a non-empty list; the test then
// carries on instead of stopping.
const qv::PmrCategoryScore& category_of(const qv::PmrReport& report, std::string_view id) {
    for (const auto& c : report.categories) {
        if (c.id == id) return c;
    }
    ADD_FAILURE() << id;
    return report.categories.front();
}

// The defaults describe the plain case: mode "error", no review queue, profile "strict". The
// audits are taken by value and moved on, so each call needs its own vector.
qv::PmrReport score(std::vector<qv::PmrAuditRecord> audits, std::string_view mode = "error",
                    std::optional<std::int64_t> queue = std::nullopt, std::string_view profile = "strict") {
    return qv::score_pmr_audits(std::move(audits), profile, mode, queue, {});
}

}  // namespace

TEST(PmrScore, CategoriesAndBand) {
    // Everything passing: 100 everywhere, "excellent".
    {
        const qv::PmrReport report = score({audit("pmr.doc.lang_present_valid", "pass"),
                                            audit("pmr.artifacts.html_emitted", "pass")});
        EXPECT_EQ(report.score, 100.0);
        EXPECT_EQ(report.raw_score, 100.0);
        EXPECT_EQ(report.confidence, 100.0);
        EXPECT_EQ(report.band, "excellent");
        EXPECT_TRUE(report.ok);
        // All five categories are listed even though just two audits were given. A category
        // without audits scores 100 and does not pull the mean down.
        ASSERT_EQ(report.categories.size(), 5u);
        for (const auto& c : report.categories) EXPECT_EQ(c.score, 100.0) << c.id;
        EXPECT_EQ(category_of(report, "reading-order-structure").audit_count, 0u);
    }
    // A mean of 94.996 shows 95.0 but bands as "good": the band reads the unrounded mean. The artifact
    // category scores 66.64 (weights 0.6664 pass, 0.3336 fail); the others 100.
    {
        // Mode "off" silences the gate but not the scoring: the failed audit still costs points.
        // The mean is (85 * 100 + 15 * 66.64) / 100 = 94.996.
        const qv::PmrReport report =
            score({audit("pmr.artifacts.html_emitted", "pass", "", 0.6664),
                   audit("pmr.artifacts.css_emitted", "fail", "", 0.3336)}, "off");
        EXPECT_EQ(category_of(report, "artifact-packaging-reproducibility").score, 66.64);
        EXPECT_EQ(report.score, 95.0);
        EXPECT_EQ(report.band, "good");
        // One fail takes 5 off the category's confidence, whatever the audit's weight.
        EXPECT_EQ(category_of(report, "artifact-packaging-reproducibility").confidence, 95.0);
        EXPECT_EQ(category_of(report, "artifact-packaging-reproducibility").fail_count, 1u);
    }
    // All-manual category: score 100, confidence down 10 per audit.
    {
        // These audits are passed as unscored, so no scored weight is left in the category and its
        // score stays at 100. Three manual verdicts cost 3 * 10 confidence, giving 70.
        const qv::PmrReport report = score({audit("pmr.doc.metadata_engine_persistence", "manual_needed", "", -1, false),
                                            audit("pmr.doc.lang_present_valid", "manual_needed", "", -1, false),
                                            audit("pmr.doc.title_present_nonempty", "manual_needed", "", -1, false)});
        const auto& doc = category_of(report, "document-semantics");
        EXPECT_EQ(doc.score, 100.0);
        EXPECT_EQ(doc.confidence, 70.0);
        EXPECT_EQ(report.confidence, 94.0);  // (20 * 70 + 80 * 100) / 100
        EXPECT_EQ(report.manual_needed_count, 3u);
        EXPECT_EQ(report.scored_audit_count, 0u);
    }
    // Scored audits that all weigh 0 score 0 (the weight sum counts as 1); a warn scores half.
    {
        // The explicit 0.0 replaces the contract weight. The category then computes 0 / 1 = 0
        // although its audit passed, which differs from a category with no scored audits, where
        // the score is 100.
        const qv::PmrReport report = score({audit("pmr.forms.id_ref_integrity", "pass", "", 0.0),
                                            audit("pmr.layout.overflow_none", "warn")});
        EXPECT_EQ(category_of(report, "field-table-form-integrity").score, 0.0);
        EXPECT_EQ(category_of(report, "paged-layout-integrity").score, 50.0);
        // A warn costs 3 confidence, against 5 for a fail and 10 for a manual verdict.
        EXPECT_EQ(category_of(report, "paged-layout-integrity").confidence, 97.0);
        EXPECT_EQ(report.band, "poor");  // (20*100 + 20*100 + 25*50 + 20*0 + 15*100) / 100 = 67.5
        EXPECT_EQ(report.score, 67.5);
    }
    // Confidence floors at 0.
    {
        std::vector<qv::PmrAuditRecord> many;
        // 25 fails at 5 each would take off 125, more than the 100 available, so the result shows
        // the clamp and not a negative number.
        for (int i = 0; i < 25; ++i) many.push_back(audit("pmr.forms.id_ref_integrity", "fail"));
        EXPECT_EQ(category_of(score(std::move(many), "off"), "field-table-form-integrity").confidence, 0.0);
    }
}

// Each queued item costs 3 points of overall confidence, up to 25 in total: 8 items give 100 - 24
// = 76, while 9 would cost 27 and stop at 75. Missing, zero and negative queues count as no debt.
TEST(PmrScore, ReviewQueue) {
    struct Case { std::optional<std::int64_t> queue; double confidence; std::uint32_t items; };
    // The largest 64-bit value guards against overflow: multiplying by 3 before capping would
    // exceed the type, and the item count must saturate at the 32-bit maximum instead of wrapping.
    const Case cases[] = {{std::nullopt, 100.0, 0}, {0, 100.0, 0}, {-2, 100.0, 0}, {1, 97.0, 1},
                          {8, 76.0, 8},            {9, 75.0, 9},  {INT64_MAX, 75.0, UINT32_MAX}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.queue ? std::to_string(*c.queue) : "none");
        const qv::PmrReport report = score({audit("pmr.doc.lang_present_valid", "pass")}, "error", c.queue);
        EXPECT_EQ(report.confidence, c.confidence);
        EXPECT_EQ(report.manual_debt_item_count, c.items);
        // The whole queue becomes a single debt entry; its size is carried by the item count and
        // the reason text.
        EXPECT_EQ(report.manual_debt_items.size(), c.items > 0 ? 1u : 0u);
        if (c.items > 0) {
            EXPECT_EQ(report.manual_debt_items[0].id, "manual.transcription_quality.review_queue");
            // The reason prints the queue length as given, so for the largest case it shows the
            // full 64-bit number while the item count is saturated.
            EXPECT_EQ(report.manual_debt_items[0].reason,
                      std::to_string(*c.queue) + " review-queue item(s) require human verification.");
            EXPECT_EQ(report.manual_debt_items[0].severity, "medium");
        }
    }
}

TEST(PmrScore, GateModes) {
    // One failing required audit (gate level error) and one failing audit whose level is warn under
    // "transactional", plus a warn verdict.
    auto audits = [] {
        return std::vector<qv::PmrAuditRecord>{audit("pmr.layout.overflow_none", "fail"),
                                               audit("pmr.layout.page_count_target", "fail"),
                                               audit("pmr.artifacts.linked_css_reference", "warn", "", -1, false),
                                               audit("pmr.doc.lang_present_valid", "pass")};
    };
    struct Case { std::string_view mode; std::string_view effective; std::uint32_t errors; std::uint32_t warns; };
    // The mode is trimmed and lower-cased, and a blank one falls back to "error". Under "warn" the
    // one error is demoted and joins the other two warnings, giving 0 and 3; "off" reports
    // neither.
    const Case cases[] = {{" WARN ", "warn", 0, 3}, {"Off", "off", 0, 0},    {"", "error", 1, 2},
                          {" \t", "error", 1, 2},   {"strict", "strict", 1, 2}, {"error", "error", 1, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        const qv::PmrReport report = score(audits(), c.mode, std::nullopt, "Transactional");
        EXPECT_EQ(report.mode, c.effective);
        EXPECT_EQ(report.error_count, c.errors);
        EXPECT_EQ(report.warn_count, c.warns);
        // Warnings never block here: the "warn" case has three of them and is still ok.
        EXPECT_EQ(report.ok, c.errors == 0);
        // Failed ids hold just the audits that count as errors, so the page-count failure, a
        // warning under this profile, is absent, and under "warn" the list is empty.
        EXPECT_EQ(report.failed_audit_ids,
                  c.errors ? std::vector<std::string>{"pmr.layout.overflow_none"} : std::vector<std::string>{});
        // The profile name is echoed as the caller wrote it, without the lower-casing applied to
        // the mode.
        EXPECT_EQ(report.profile, "Transactional");
        EXPECT_EQ(report.evaluated_audit_count, 4u);
        EXPECT_EQ(report.applicable_audit_count, 4u);
        // The linked-css audit is built as unscored: it counts as evaluated and applicable, and
        // its warn reaches the gate, but it is left out of the scored count.
        EXPECT_EQ(report.scored_audit_count, 3u);
    }
    // The profile's gate level decides: a failed page-count target is a warning by default and an error under
    // "cav".
    EXPECT_EQ(score({audit("pmr.layout.page_count_target", "fail")}, "error", std::nullopt, "strict").error_count, 0u);
    // The upper-case name finds the "cav" level, so profile matching ignores case.
    EXPECT_EQ(score({audit("pmr.layout.page_count_target", "fail")}, "error", std::nullopt, "CAV").error_count, 1u);
}

TEST(PmrScore, GuardsAndReasonCodes) {
    qv::PmrReport ok_report = score({audit("pmr.doc.lang_present_valid", "pass")});
    qv::PmrReport failed_report = score({audit("pmr.layout.overflow_none", "fail")});
    qv::DiagnosticSignals all_false;
    // Walks the table of member pointers, so a flag added to that table is covered here without
    // editing the test. Explicit false is kept apart from a default-constructed set, which has its
    // own case below.
    for (const auto& f : qv::kSignalFlags) all_false.*f.field = false;
    qv::DiagnosticSignals all_true;
    for (const auto& f : qv::kSignalFlags) all_true.*f.field = true;
    qv::DiagnosticSignals mismatch;
    mismatch.page_count_mismatch = true;
    qv::PaginationTraceSummary low_coverage;
    low_coverage.low_coverage_page_count = 3;
    // An explicit zero, to show that a present overflow count matters only when it is above zero.
    low_coverage.overflow_event_count = 0;
    qv::PaginationTraceSummary overflowing;
    overflowing.overflow_event_count = 1;

    using Ids = std::vector<std::string>;
    struct Case {
        std::string_view name;
        // Points at the local reports above, which must stay alive and unchanged while the cases
        // run.
        const qv::PmrReport* report;
        std::optional<qv::PaginationTraceSummary> summary;
        std::optional<qv::DiagnosticSignals> signals;
        Ids failed;
        Ids reasons;
    };
    // Low coverage trips the collapse guard as soon as a signals object is present, even with
    // every flag false; without one, the summary is ignored. An overflow event gives a reason code
    // but no failed id, so the gate stays ok. With all flags set, eight reasons appear but just
    // four guard ids, listed after the report's own failure.
    const Case cases[] = {
        {"no signals", &ok_report, low_coverage, std::nullopt, {}, {}},
        {"mismatch", &ok_report, std::nullopt, mismatch, {"pmr.layout.page_count_guard"}, {"page_count_mismatch"}},
        {"low coverage needs signals", &ok_report, low_coverage, all_false, {"pmr.layout.collapse_guard"},
         {"layout_collapse_detected"}},
        {"overflow 0 is no reason", &ok_report, low_coverage, qv::DiagnosticSignals{}, {"pmr.layout.collapse_guard"},
         {"layout_collapse_detected"}},
        {"overflow 1", &ok_report, overflowing, all_false, {}, {"pagination_overflow_detected"}},
        {"all true", &failed_report, std::nullopt, all_true,
         {"pmr.layout.overflow_none", "pmr.layout.page_count_guard", "pmr.layout.collapse_guard",
          "pmr.typography.spacing_guard", "pmr.visual.sparse_page_header_guard"},
         {"page_count_mismatch", "layout_collapse_detected", "pagination_overflow_detected",
          "token_fragmentation_detected", "typography_wrap_drift_detected", "typography_spacing_drift_detected",
          "sparse_page_header_omission_detected", "semantic_table_alignment_drift"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const qv::PmrGateOutcome gate = qv::pmr_gate_with_guards(*c.report, c.summary, c.signals);
        EXPECT_EQ(gate.failed_audit_ids, c.failed);
        EXPECT_EQ(gate.reason_codes, c.reasons);
        EXPECT_EQ(gate.error_count, c.failed.size());
        EXPECT_EQ(gate.ok, c.failed.empty());
    }
    // A guard id already failed is not added twice.
    qv::PmrReport guarded = ok_report;
    guarded.failed_audit_ids = {"pmr.layout.page_count_guard"};
    guarded.error_count = 1;
    guarded.ok = false;
    const qv::PmrGateOutcome again = qv::pmr_gate_with_guards(guarded, std::nullopt, mismatch);
    EXPECT_EQ(again.failed_audit_ids, Ids{"pmr.layout.page_count_guard"});
    // The count must stay in step with the id list: a skipped duplicate adds no error either.
    EXPECT_EQ(again.error_count, 1u);
}

TEST(PmrRows, SelectionOrderAndLimit) {
    // 25 failing audits: at most 20 visited, worst first, ids ascending within a rank.
    std::vector<qv::PmrAuditRecord> audits;
    for (int i = 0; i < 25; ++i) {
        qv::PmrAuditRecord a = audit("pmr.forms.id_ref_integrity", "fail");
        // Zero padding makes text order match numeric order; unpadded, "10" would sort before "2"
        // and the expected last id would differ.
        a.audit_id = "pmr.synthetic." + std::string(i < 10 ? "0" : "") + std::to_string(i);
        audits.push_back(std::move(a));
    }
    auto rows = qv::pmr_failure_rows(audits, {});
    ASSERT_EQ(rows.size(), 20u);
    EXPECT_EQ(rows.front().audit->audit_id, "pmr.synthetic.00");
    EXPECT_EQ(rows.back().audit->audit_id, "pmr.synthetic.19");
    // A repeated key costs a place: no 21st candidate replaces it.
    audits[3].audit_id = audits[2].audit_id;
    // Ids now run 00, 01, 02, 02, 04 and on, so the first 20 candidates end at 19. One of them is
    // the duplicate, which leaves 19 rows.
    rows = qv::pmr_failure_rows(audits, {});
    EXPECT_EQ(rows.size(), 19u);

    // A warn of critical severity sorts after a fail of low severity; passes only when gate-failed.
    std::vector<qv::PmrAuditRecord> mixed = {audit("pmr.layout.overflow_none", "warn"),
                                             audit("pmr.artifacts.linked_css_reference", "fail"),
                                             audit("pmr.doc.lang_present_valid", "pass"),
                                             audit("pmr.doc.title_present_nonempty", "pass"),
                                             audit("pmr.layout.page_count_target", "manual_needed")};
    rows = qv::pmr_failure_rows(mixed, {"pmr.doc.title_present_nonempty"});
    std::vector<std::string> order;
    // The star marks rows whose id is in the gate-failed list, so one comparison checks both order
    // and flag.
    for (const auto& row : rows) order.push_back(row.audit->audit_id + (row.gate_failed ? "*" : ""));
    EXPECT_EQ(order, (std::vector<std::string>{"pmr.artifacts.linked_css_reference", "pmr.layout.overflow_none",
                                                "pmr.layout.page_count_target", "pmr.doc.title_present_nonempty*"}));
    EXPECT_TRUE(qv::pmr_failure_rows({audit("pmr.doc.lang_present_valid", "pass")}, {}).empty());
}

// Each row field is searched for separately across the evidence entries, taking the first
// non-blank value. Blank or missing values in the first entry therefore let the second one supply
// the selector, reference and failure kind.
TEST(PmrRows, EvidenceLookups) {
    qv::PmrAuditRecord a = audit("pmr.doc.title_present_nonempty", "fail");
    a.evidence = {
        qv::PmrEvidence{"   ", std::nullopt, {{"failure_kind", " "}, {"page", " 12"}, {"suspect_cause_codes", " a , ,b "}}},
        qv::PmrEvidence{"head > title", "x.ref", {{"failure_kind", "metadata_mismatch"}, {"page", "12"},
                                                  {"observed_title", "T"}, {"expected_document_title", "U"}}},
    };
    auto rows = qv::pmr_failure_rows({a}, {});
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].selector, "head > title");
    EXPECT_EQ(rows[0].diagnostic_ref, "x.ref");
    EXPECT_EQ(rows[0].failure_kind, "metadata_mismatch");
    // The search stops at the first non-blank text even if it cannot be parsed, so the valid "12"
    // in the second entry is not used.
    EXPECT_EQ(rows[0].page, std::nullopt);  // the first non-blank page value " 12" is no plain number
    EXPECT_EQ(rows[0].suspect_cause_codes, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(rows[0].observed_value, "T");
    EXPECT_EQ(rows[0].expected_value, "U");
    ASSERT_TRUE(rows[0].remediation_hint.has_value());

    // The hint needs the first non-blank failure kind to be the mismatch.
    a.evidence[0].values[0].second = "missing";
    rows = qv::pmr_failure_rows({a}, {});
    EXPECT_FALSE(rows[0].remediation_hint.has_value());

    struct PageCase { std::string_view text; std::optional<std::uint32_t> page; };
    // A leading plus is accepted, a minus or fraction is not. 4294967295 is the largest 32-bit
    // value; one more gives no page instead of wrapping to 0.
    for (const PageCase& c : {PageCase{"12", 12}, PageCase{"+12", 12}, PageCase{"-12", {}}, PageCase{"1.5", {}},
                              PageCase{"4294967295", 4294967295u}, PageCase{"4294967296", {}}, PageCase{"+", {}}}) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(qv::parse_row_page(c.text), c.page);
    }
    // A list with nothing left after trimming gives no value, the same as missing input, and not
    // an empty list.
    EXPECT_EQ(qv::split_comma_list(std::string(" , ,")), std::nullopt);
    EXPECT_EQ(qv::split_comma_list(std::nullopt), std::nullopt);
    EXPECT_EQ(qv::split_comma_list(std::string("x")), (std::vector<std::string>{"x"}));
}
