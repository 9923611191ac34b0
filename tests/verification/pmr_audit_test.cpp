/*
 * Table-driven tests that run a document audit over small variations of one invoice and compare
 * verdicts, messages and evidence with exact strings. Each row of the main table edits the invoice
 * text, adjusts the default inputs through a callback, and names the one audit whose result it
 * pins. Helpers build the edited HTML, find the audit by id and flatten its evidence into a single
 * string. Two shorter tests call the record builder and the severity ranking directly, covering
 * how scores follow verdicts, what an unknown id does, and how unrecognised text ranks.
 */
#include "verification/pmr_audit.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/result.h"
#include "verification/pmr_records.h"
#include "verification/pmr_score.h"

namespace qv = quirewell::verification;

namespace {

// A small invoice as an exporter emits it: lang, title, linked CSS, a table with scoped headers.
constexpr std::string_view kInvoice = R"(<!DOCTYPE html>
<html lang="en"><head><title>Invoice 2041</title><link rel="stylesheet" href="invoice.css"></head>
<body><h1>Invoice 2041</h1>
<table><caption>Items</caption><tr><th scope="col">Item</th><th scope="col">Price</th></tr>
<tr><td>Paper</td><td>4.00</td></tr></table>
<p id="terms">Payable within 30 days.</p></body></html>)";

// Returns a copy of the invoice with one piece of text swapped. A missing search text is reported
// as a test failure, so a row cannot silently run on the unedited invoice after the template
// changes. The check is EXPECT and not ASSERT because a fatal assertion needs a function returning
// void.
std::string invoice_with(std::string_view from, std::string_view to) {
    std::string html(kInvoice);
    const std::size_t at = html.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    // Only the first match is replaced. Putting an extra table plus a fresh opening tag in place
    // of "<table>" therefore adds a table in front, and the invoice's own table moves to
    // table_index=1, as one row expects.
    if (at != std::string::npos) html.replace(at, from.size(), to);
    return html;
}

// Linear search by id. The result refers into the report, so the report must outlive it, and the
// report must hold at least one audit because the fallback returns the first.
const qv::PmrAuditRecord& audit_of(const qv::PmrReport& report, std::string_view id) {
    for (const auto& audit : report.audits) {
        if (audit.audit_id == id) return audit;
    }
    // ADD_FAILURE records the failure without leaving the function, so a value still has to be
    // returned. The comparisons that follow then run on the wrong audit, and their failures are
    // only a consequence of this one.
    ADD_FAILURE() << "no audit " << id;
    return report.audits.front();
}

// Flattens evidence to text, one bracketed group per item with each entry closed by a semicolon.
// An item with reference a.b and the value n=0 gives "[ref=a.b;n=0;]". No evidence gives an empty
// string, which is how a row states that none is expected.
std::string values_text(const qv::PmrAuditRecord& audit) {
    std::string out;
    for (const auto& item : audit.evidence) {
        out += "[";
        // An absent selector or reference leaves no trace, while one that is present but empty
        // would print as "sel=;", so the two states stay distinguishable.
        if (item.selector) out += "sel=" + *item.selector + ";";
        if (item.diagnostic_ref) out += "ref=" + *item.diagnostic_ref + ";";
        // Values are written in iteration order, so the expected strings fix the order of the
        // values as well as their content.
        for (const auto& [k, v] : item.values) out += k + "=" + v + ";";
        out += "]";
    }
    return out;
}

// One row of the table. The views point at string literals, while html owns its text because it is
// built at run time.
struct CheckCase {
    std::string_view name;
    std::string html;
    // Called after the defaults are filled in, so it can override any of them, including the byte
    // counts.
    std::function<void(qv::PmrExpectedMetadata&, qv::PmrDocumentInputs&)> tweak;
    std::string_view audit_id;
    std::string_view verdict;
    std::string_view message;   // exact
    std::string_view evidence;  // exact values_text, or "*" to skip
};

}  // namespace

// Runs the whole audit once per row but checks verdict, message and evidence only for the audit
// the row names. The order of the audits is checked for every row.
TEST(PmrAudit, ChecksDecideOnTheirInputs) {
    auto none = [](qv::PmrExpectedMetadata&, qv::PmrDocumentInputs&) {};
    // Many rows sit on either side of a boundary. Without a caption, one scoped header out of two
    // still passes (th_scope_count=1), but none fails (0). A lang of "EN--x" passes while "en_US"
    // fails, and an expected "EN" against an observed "en" is a mismatch, so that comparison is
    // case-sensitive.
    const std::vector<CheckCase> cases = {
        {"lang ok", std::string(kInvoice), none, "pmr.doc.lang_present_valid", "pass", "HTML lang is present and valid.",
         "[sel=html;lang=en;observed_lang=en;expected_document_lang=;failure_kind=none;]"},
        {"lang missing", invoice_with(R"( lang="en")", ""), none, "pmr.doc.lang_present_valid", "fail",
         "HTML lang attribute is missing.", "*"},
        {"lang leading hyphen", invoice_with(R"(lang="en")", R"(lang="-en")"), none, "pmr.doc.lang_present_valid",
         "fail", "HTML lang attribute is present but invalid.", "*"},
        {"lang underscore", invoice_with(R"(lang="en")", R"(lang="en_US")"), none, "pmr.doc.lang_present_valid",
         "fail", "HTML lang attribute is present but invalid.", "*"},
        {"lang non-ascii", invoice_with(R"(lang="en")", "lang=\"\xC3\xA9n\""), none, "pmr.doc.lang_present_valid",
         "fail", "HTML lang attribute is present but invalid.", "*"},
        {"lang upper case and double hyphen", invoice_with(R"(lang="en")", R"(lang="EN--x")"), none,
         "pmr.doc.lang_present_valid", "pass", "HTML lang is present and valid.", "*"},
        {"lang case mismatch", std::string(kInvoice),
         [](auto& m, auto&) { m.document_lang = "EN"; }, "pmr.doc.lang_present_valid", "fail",
         "HTML lang is present and valid in the emitted DOM, but engine metadata persistence mismatched (observed "
         "DOM=en, expected metadata=EN).",
         "[sel=html;lang=en;observed_lang=en;expected_document_lang=EN;failure_kind=metadata_mismatch;]"},
        {"title missing", invoice_with("<title>Invoice 2041</title>", "<title>  </title>"), none,
         "pmr.doc.title_present_nonempty", "fail", "Document title is missing or empty.", "*"},
        {"title mismatch", std::string(kInvoice), [](auto& m, auto&) { m.document_title = "Invoice 2042"; },
         "pmr.doc.title_present_nonempty", "fail",
         "Document title is present in the emitted DOM, but engine metadata persistence mismatched (observed "
         "DOM=Invoice 2041, expected metadata=Invoice 2042).", "*"},
        {"metadata not supplied", std::string(kInvoice), none, "pmr.doc.metadata_engine_persistence", "manual_needed",
         "Expected metadata not supplied; cannot verify engine persistence.", ""},
        {"metadata title only, lang missing", invoice_with(R"( lang="en")", ""),
         [](auto& m, auto&) { m.document_title = "Invoice 2041"; }, "pmr.doc.metadata_engine_persistence", "fail",
         "Engine metadata persistence check failed.", ""},
        {"metadata persisted", std::string(kInvoice),
         [](auto& m, auto&) { m.document_lang = "en"; m.document_title = "Invoice 2041"; },
         "pmr.doc.metadata_engine_persistence", "pass", "Engine metadata persisted into emitted HTML.", ""},
        {"overflow none supplied", std::string(kInvoice), none, "pmr.layout.overflow_none", "pass",
         "No overflow placements detected.", "[ref=component_validation.overflow_count;overflow_count=0;]"},
        {"overflow summary wins", std::string(kInvoice),
         [](auto&, auto& in) {
             // The optional must be given a value before the next line writes through it.
             in.pagination_trace_summary = qv::PaginationTraceSummary{};
             in.pagination_trace_summary->overflow_event_count = 0;
             // The two sources disagree on purpose. The summary's 0 decides the verdict, giving a
             // pass, and the 4 shows up only in the evidence.
             in.component_validation_overflow_count = 4;
         },
         "pmr.layout.overflow_none", "pass", "No overflow placements detected.",
         "[ref=pagination_trace_summary.overflow_event_count;overflow_count=0;pagination_overflow_event_count=0;"
         "component_validation_overflow_count=4;]"},
        {"overflow negative", std::string(kInvoice), [](auto&, auto& in) { in.component_validation_overflow_count = -1; },
         "pmr.layout.overflow_none", "fail", "Overflow placements detected (-1).", "*"},
        {"known loss", std::string(kInvoice), [](auto&, auto& in) { in.component_validation_known_loss_count = 2; },
         "pmr.layout.known_loss_none_critical", "fail", "Known-loss events detected (2).",
         "[ref=component_validation.known_loss_count;known_loss_count=2;]"},
        {"page count no source", std::string(kInvoice), [](auto&, auto& in) { in.runtime_render_page_count = 3; },
         "pmr.layout.page_count_target", "manual_needed", "Page-count target could not be evaluated.", ""},
        {"page count summary wins", std::string(kInvoice),
         [](auto&, auto& in) {
             in.source_page_count = 3;
             // Equal to the source count, so this value alone would pass. The failure with
             // render=4 proves that the summary's page count takes precedence.
             in.runtime_render_page_count = 3;
             in.pagination_trace_summary = qv::PaginationTraceSummary{};
             in.pagination_trace_summary->page_count = 4;
         },
         "pmr.layout.page_count_target", "fail", "Page-count parity mismatch (source=3, render=4).",
         "[ref=pagination_trace_summary.page_count;source_page_count=3;render_page_count=4;pagination_trace_page_count=4;"
         "runtime_render_page_count=3;]"},
        {"page count runtime", std::string(kInvoice),
         [](auto&, auto& in) { in.source_page_count = 2; in.runtime_render_page_count = 2; },
         "pmr.layout.page_count_target", "pass", "Page-count target satisfied.",
         "[source_page_count=2;render_page_count=2;runtime_render_page_count=2;]"},
        {"duplicate id", invoice_with(R"(<p id="terms">)", R"(<h2 id="terms">Terms</h2><p id="terms">)"), none,
         "pmr.forms.id_ref_integrity", "fail", "Duplicate IDs or missing IDREF targets detected.",
         "[duplicate_id_count=1;missing_idref_count=0;]"},
        {"missing idref", invoice_with(R"(<p id="terms">)", R"(<p id="terms" aria-describedby="note">)"), none,
         "pmr.forms.id_ref_integrity", "fail", "Duplicate IDs or missing IDREF targets detected.",
         "[duplicate_id_count=0;missing_idref_count=1;]"},
        {"no tables", invoice_with("<table>", "<div>"), none, "pmr.tables.semantic_table_headers", "*",
         "", "*"},
        {"second table without scope or caption",
         invoice_with("<table>", "<table><tr><td>x</td></tr></table><table>") , none,
         "pmr.tables.semantic_table_headers", "pass", "Semantic table header checks passed.",
         "[table_index=1;has_caption=true;th_count=2;th_scope_count=2;]"},
        {"th without scope or caption",
         invoice_with(R"(<caption>Items</caption><tr><th scope="col">Item</th><th scope="col">)",
                      "<tr><th>Item</th><th scope=\"col\">"),
         none, "pmr.tables.semantic_table_headers", "pass", "Semantic table header checks passed.",
         "[table_index=0;has_caption=false;th_count=2;th_scope_count=1;]"},
        {"th bare", invoice_with(R"(<caption>Items</caption><tr><th scope="col">Item</th><th scope="col">)",
                                 "<tr><th>Item</th><th>"),
         none, "pmr.tables.semantic_table_headers", "fail", "Semantic table header checks failed.",
         "[table_index=0;has_caption=false;th_count=2;th_scope_count=0;]"},
        {"td only", invoice_with(R"(<caption>Items</caption><tr><th scope="col">Item</th><th scope="col">Price</th>)",
                                 "<tr><td>Item</td><td>Price</td>"),
         none, "pmr.tables.semantic_table_headers", "pass", "Semantic table header checks passed.", "[table_count=1;]"},
        {"signature other profile", invoice_with("Payable", "Signed: Payable"), none,
         "pmr.signatures.text_semantics_present", "not_applicable", "Not applicable for this profile.", ""},
        {"signature cue without semantics", invoice_with("Payable", "Signed: Payable"),
         [](auto&, auto& in) { in.profile = "Transactional"; }, "pmr.signatures.text_semantics_present", "fail",
         "No text signature semantics detected.", "[signature_semantic_count=0;signature_cue_text_present=true;]"},
        {"signature semantics", invoice_with("<p id=\"terms\">", "<p id=\"terms\" data-qw-a11y-signature-status=\"x\">"),
         [](auto&, auto& in) { in.profile = "cav"; }, "pmr.signatures.text_semantics_present", "pass",
         "Text signature semantics detected.", "[signature_semantic_count=1;signature_cue_text_present=false;]"},
        {"signature no cue", std::string(kInvoice), [](auto&, auto& in) { in.profile = "cav"; },
         "pmr.signatures.text_semantics_present", "not_applicable",
         "No signature-bearing content cues detected; signature semantics check not applicable.",
         "[signature_semantic_count=0;signature_cue_text_present=false;]"},
        {"cav with leading space is no cav", invoice_with("Payable", "Debug Log: Payable"),
         [](auto&, auto& in) { in.profile = " cav"; }, "pmr.cav.document_only_content", "not_applicable",
         "Not a CAV profile.", ""},
        {"cav leakage", invoice_with("Payable", "Debug Log and Review Queue: Payable"),
         [](auto&, auto& in) { in.profile = "CAV"; }, "pmr.cav.document_only_content", "fail",
         "Potential remediation/provenance note leakage detected in CAV deliverable body.",
         "[hits=review queue, debug log;]"},
        {"cav clean", std::string(kInvoice), [](auto&, auto& in) { in.profile = "cav"; },
         "pmr.cav.document_only_content", "pass", "CAV deliverable body contains document-only content.", ""},
        {"empty html", std::string(kInvoice), [](auto&, auto& in) { in.html_byte_count = 0; },
         "pmr.artifacts.html_emitted", "fail", "HTML artifact missing or empty.", ""},
        {"empty css", std::string(kInvoice), [](auto&, auto& in) { in.css_byte_count = 0; },
         "pmr.artifacts.css_emitted", "fail", "CSS artifact missing or empty.", ""},
        {"linked css with spaces and case",
         invoice_with(R"(<link rel="stylesheet" href="invoice.css">)",
                      R"(<link rel="alternate Stylesheet" href="  print.css "><link rel="icon" href="i.png">)"),
         none, "pmr.artifacts.linked_css_reference", "pass", "HTML artifact includes linked CSS reference.",
         "[sel=link[rel~=stylesheet];hrefs=print.css;]"},
        {"no linked css", invoice_with(R"(<link rel="stylesheet" href="invoice.css">)", ""), none,
         "pmr.artifacts.linked_css_reference", "warn",
         "HTML artifact does not include linked CSS reference (separate artifact mode).",
         "[sel=link[rel~=stylesheet];hrefs=;]"},
    };
    for (const CheckCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Both structures are created anew for each row, so no tweak leaks into the next one. Left
        // untouched, the expected metadata counts as not supplied, which the "metadata not
        // supplied" row relies on.
        qv::PmrExpectedMetadata expected;
        qv::PmrDocumentInputs in;
        in.html = c.html;
        // A profile for which the signature check is not applicable; rows that need another one
        // set it. Both "cav" and "CAV" are accepted as CAV, but " cav" is not, so case is ignored
        // and surrounding space is not trimmed.
        in.profile = "strict";
        in.mode = "error";
        // The count is passed separately from the text. The "empty html" row keeps the full
        // invoice, sets only this to 0 and still expects a failure, so the check goes by the
        // count.
        in.html_byte_count = c.html.size();
        in.css_byte_count = 10;
        // Has to come after the defaults above, which would otherwise overwrite what the row sets.
        c.tweak(expected, in);
        const qv::PmrReport report = qv::audit_pmr_document(expected, in);
        // Fatal because the next loop indexes kPmrAuditOrder by position and audit_of needs a
        // non-empty report. A mismatch ends the whole test, so later rows do not run.
        ASSERT_EQ(report.audits.size(), std::size(qv::kPmrAuditOrder));
        for (std::size_t i = 0; i < report.audits.size(); ++i) EXPECT_EQ(report.audits[i].audit_id, qv::kPmrAuditOrder[i]);
        const qv::PmrAuditRecord& audit = audit_of(report, c.audit_id);
        // This row is recognised by its name and checked here in full. Its "*" verdict is not a
        // wildcard: if the row were renamed, the comparison below would look for a literal "*" and
        // fail.
        if (c.name == "no tables") {
            EXPECT_EQ(audit.verdict, "not_applicable");
            EXPECT_FALSE(audit.scored);
            EXPECT_EQ(audit.message, "No table elements detected.");
            continue;
        }
        EXPECT_EQ(audit.verdict, c.verdict);
        EXPECT_EQ(audit.message, c.message);
        // The wildcard applies to evidence only; verdict and message are compared exactly.
        if (c.evidence != "*") {
            EXPECT_EQ(values_text(audit), c.evidence);
        }
        // Undecided and inapplicable checks are not scored; a scored one carries the score of its verdict.
        if (audit.verdict == "manual_needed" || audit.verdict == "not_applicable") {
            EXPECT_FALSE(audit.scored);
            // The score must be absent, not 0.0, since 0.0 is what a scored failure gets.
            EXPECT_FALSE(audit.score.has_value());
        }
        if (audit.verdict == "manual_needed") {
            EXPECT_EQ(audit.verification_mode, "manual");
        } else {
            EXPECT_EQ(audit.verification_mode, "machine");
        }
        // This check stays unscored whatever its verdict, even on a pass, and carries a fix hint
        // exactly when it warns.
        if (c.audit_id == "pmr.artifacts.linked_css_reference") {
            EXPECT_FALSE(audit.scored);
            EXPECT_EQ(audit.fix_hint.has_value(), audit.verdict == "warn");
        }
        EXPECT_EQ(audit.source, "quirewell");
    }
}

// A score exists only when the record is flagged as scored and the verdict is one of pass, warn or
// fail.
TEST(PmrRecords, ScoreFollowsVerdictAndScoredFlag) {
    struct Case { std::string_view verdict; bool scored; std::optional<double> score; };
    // The empty scores come about in different ways: "pass" is unscored, "manual_needed" and
    // "not_applicable" have no score even when flagged, and "Pass" shows that verdicts match
    // case-sensitively.
    const Case cases[] = {{"pass", true, 1.0},  {"warn", true, 0.5},           {"fail", true, 0.0},
                          {"pass", false, {}},  {"manual_needed", true, {}},   {"Pass", true, {}},
                          {"not_applicable", true, {}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.verdict) + (c.scored ? " scored" : ""));
        std::vector<qv::PmrAuditRecord> records;
        // The builder appends to the vector it is given. Category, severity and weight are not
        // passed in, so the values checked below must follow from the audit id.
        qv::pmr_contract_definition(records, "pmr.layout.overflow_none", "machine", c.verdict, c.scored, "m", {},
                                    std::nullopt);
        ASSERT_EQ(records.size(), 1u);
        // Compares optionals: an empty one equals only another empty one, so a missing score
        // cannot pass for the 0.0 of a failure. Exact comparison is fine because 0.0, 0.5 and 1.0
        // are represented exactly in binary.
        EXPECT_EQ(records[0].score, c.score);
        EXPECT_EQ(records[0].category, "paged-layout-integrity");
        EXPECT_EQ(records[0].severity, "critical");
        EXPECT_EQ(records[0].weight, 6.0);
    }
    std::vector<qv::PmrAuditRecord> records;
    // An id without a definition raises an internal fault instead of yielding a record with
    // made-up attributes.
    EXPECT_THROW(qv::pmr_contract_definition(records, "pmr.nope", "machine", "pass", true, "m", {}, std::nullopt),
                 quirewell::core::InternalFault);
}

// Ranks run from 5 for critical down to 1 for info, so a larger number is more severe.
TEST(PmrRecords, Ranks) {
    struct Case { std::string_view text; int rank; };
    // Anything unrecognised ranks 0, below info. That includes the empty string and "High", since
    // matching is case-sensitive.
    for (const Case& c : {Case{"critical", 5}, Case{"high", 4}, Case{"medium", 3}, Case{"low", 2}, Case{"info", 1},
                          Case{"High", 0}, Case{"", 0}}) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(qv::severity_rank(c.text), c.rank);
    }
}
