/*
 * Turns facts collected from the emitted HTML, plus the caller's counts and expected metadata,
 * into an ordered list of verdict records and hands that list to the scorer. The entry point at
 * the end collects the facts once and lower-cases the profile and body text for the checks that
 * compare them. The check functions append to one shared vector, so call order is record order.
 * The lang and title checks also return whether they failed, and the metadata check builds its
 * verdict from those two results, so it must run after them. Facts and records are moved into the
 * scorer last, once no check needs them.
 */
#include "verification/pmr_audit.h"

#include <vector>

#include "a11y_audit/a11y_facts.h"
#include "core/text.h"

namespace quirewell::verification {
namespace {

using a11y_audit::A11yDomFacts;
using Records = std::vector<PmrAuditRecord>;

// The CAV deliverable must not carry these notes of the production process.
constexpr std::string_view kCavLeakagePhrases[] = {
    "review queue",         "parity report",         "source analysis", "component validation",
    "a11y validation",      "transcription sidecar", "debug log",       "remediation note",
};

// Returns an owning copy, so the result stays usable after the viewed text is gone.
std::string trimmed(std::string_view text) {
    return std::string(core::trim_unicode_white_space(text, core::Utf8Reading::Lenient));
}

// Keeps the sign, so a caller's count of -2 is reported as "-2".
std::string decimal(std::int64_t value) { return std::to_string(value); }
std::string flag(bool value) { return value ? "true" : "false"; }

// Plain, case-sensitive substring test: callers pass lower-cased text and must keep the searched
// words lower case too.
bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

// Puts the separator between items only, so {"a.css", "b.css"} with ", " gives "a.css, b.css" and
// an empty list gives "". Items are not escaped.
std::string join(const std::vector<std::string>& items, std::string_view separator) {
    std::string out;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i > 0) out += separator;
        out += items[i];
    }
    return out;
}

// For evidence that is bare numbers or flags: the element selector and the diagnostic reference,
// the first two fields, stay unset. The initialiser is positional, so it depends on the field
// order of PmrEvidence.
PmrEvidence values_only(std::vector<std::pair<std::string, std::string>> values) {
    return PmrEvidence{std::nullopt, std::nullopt, std::move(values)};
}

// Shorthand for the common record: kind "machine", true as the fifth argument and no remedy text.
// Outcomes that need "manual", false in that place or a remedy text call pmr_contract_definition
// directly.
void add(Records& records, std::string_view id, std::string_view verdict, std::string message,
         std::vector<PmrEvidence> evidence = {}) {
    pmr_contract_definition(records, id, "machine", verdict, true, std::move(message), std::move(evidence),
                            std::nullopt);
}

// A lang value of ASCII letters, digits and hyphens that neither begins nor ends with a hyphen; no subtag rule
// beyond that, so two hyphens in a row are accepted.
bool lang_is_valid(std::string_view lang) {
    // Rejects empty and blank values first, which also makes front() and back() below valid to
    // call. Trimming serves this test alone: " en" still fails in the loop because of its space.
    if (trimmed(lang).empty()) return false;
    for (char c : lang) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
        if (!ok) return false;
    }
    return lang.front() != '-' && lang.back() != '-';
}

// Check 1; returns whether it failed.
bool check_lang(Records& records, const A11yDomFacts& facts, const std::optional<std::string>& expected) {
    const std::optional<std::string>& observed = facts.lang;
    std::string_view kind = "none";
    // The order of the tests sets which failure is reported. Validity outranks the comparison, so
    // "en_US" is "invalid" whatever was expected. The comparison is exact, case included: "en-us"
    // against an expected "en-US" is "metadata_mismatch". With nothing expected, any valid value
    // passes.
    if (!observed) {
        kind = "missing";
    } else if (!lang_is_valid(*observed)) {
        kind = "invalid";
    } else if (expected && *expected != *observed) {
        kind = "metadata_mismatch";
    }
    std::string message;
    if (kind == "none") message = "HTML lang is present and valid.";
    if (kind == "missing") message = "HTML lang attribute is missing.";
    if (kind == "invalid") message = "HTML lang attribute is present but invalid.";
    // This kind is set only when both optionals hold a value, which is what allows the two
    // dereferences in the message.
    if (kind == "metadata_mismatch") {
        message = "HTML lang is present and valid in the emitted DOM, but engine metadata persistence mismatched "
                  "(observed DOM=" + *observed + ", expected metadata=" + *expected + ").";
    }
    // A missing attribute is written as empty text, as an empty one would be; failure_kind in the
    // same evidence tells "missing" from "invalid".
    const std::string observed_text = observed.value_or("");
    PmrEvidence item{"html", std::nullopt,
                     {{"lang", observed_text},
                      {"observed_lang", observed_text},
                      {"expected_document_lang", expected.value_or("")},
                      {"failure_kind", std::string(kind)}}};
    std::vector<PmrEvidence> evidence;
    evidence.push_back(std::move(item));
    const bool failed = kind != "none";
    add(records, "pmr.doc.lang_present_valid", failed ? "fail" : "pass", std::move(message), std::move(evidence));
    return failed;
}

// Check 2; returns whether it failed.
bool check_title(Records& records, const A11yDomFacts& facts, const std::optional<std::string>& expected) {
    const std::string& observed = facts.title;
    std::string_view kind = "none";
    // Trimming decides only whether the title counts as present. The comparison below uses the
    // untrimmed text, so " Report" against an expected "Report" is a mismatch, while a title of
    // spaces alone is "missing" even when one was expected.
    if (trimmed(observed).empty()) {
        kind = "missing";
    } else if (expected && *expected != observed) {
        kind = "metadata_mismatch";
    }
    std::string message;
    if (kind == "none") message = "Document title is present and non-empty.";
    if (kind == "missing") message = "Document title is missing or empty.";
    if (kind == "metadata_mismatch") {
        message = "Document title is present in the emitted DOM, but engine metadata persistence mismatched "
                  "(observed DOM=" + observed + ", expected metadata=" + *expected + ").";
    }
    std::vector<PmrEvidence> evidence;
    evidence.push_back(PmrEvidence{"head > title", std::nullopt,
                                   {{"title", observed},
                                    {"observed_title", observed},
                                    {"expected_document_title", expected.value_or("")},
                                    {"failure_kind", std::string(kind)}}});
    const bool failed = kind != "none";
    add(records, "pmr.doc.title_present_nonempty", failed ? "fail" : "pass", std::move(message), std::move(evidence));
    return failed;
}

void check_metadata(Records& records, const PmrExpectedMetadata& expected, bool lang_failed, bool title_failed) {
    constexpr std::string_view id = "pmr.doc.metadata_engine_persistence";
    // One expected value is enough to get a machine verdict; the manual outcome needs both to be
    // absent.
    if (!expected.document_lang && !expected.document_title) {
        pmr_contract_definition(records, id, "manual", "manual_needed", false,
                                "Expected metadata not supplied; cannot verify engine persistence.", {},
                                std::nullopt);
        return;
    }
    // Any failure of the two checks fails persistence, a missing lang included even when only a title is
    // expected.
    if (lang_failed || title_failed) {
        add(records, id, "fail", "Engine metadata persistence check failed.");
    } else {
        add(records, id, "pass", "Engine metadata persisted into emitted HTML.");
    }
}

void check_overflow(Records& records, const PmrDocumentInputs& in) {
    // The trace count takes precedence whenever it is present, even when it is zero. A summary
    // that lacks this count is treated like no summary, and the component validation count is
    // used, or 0 if that is absent too.
    const std::optional<std::int64_t> traced =
        in.pagination_trace_summary ? in.pagination_trace_summary->overflow_event_count : std::nullopt;
    const std::int64_t count = traced ? *traced : in.component_validation_overflow_count.value_or(0);
    PmrEvidence item;
    item.diagnostic_ref = traced ? "pagination_trace_summary.overflow_event_count" : "component_validation.overflow_count";
    item.values.emplace_back("overflow_count", decimal(count));
    if (traced) item.values.emplace_back("pagination_overflow_event_count", decimal(*traced));
    // The component count is listed even when the trace decided the verdict, so a disagreement
    // stays visible: trace 0 with component 3 passes on overflow_count 0 but still shows the 3.
    if (in.component_validation_overflow_count) {
        item.values.emplace_back("component_validation_overflow_count",
                                 decimal(*in.component_validation_overflow_count));
    }
    std::vector<PmrEvidence> evidence;
    evidence.push_back(std::move(item));
    // Tests for non-zero rather than positive, so a negative count fails as well.
    if (count != 0) {
        add(records, "pmr.layout.overflow_none", "fail", "Overflow placements detected (" + decimal(count) + ").",
            std::move(evidence));
    } else {
        add(records, "pmr.layout.overflow_none", "pass", "No overflow placements detected.", std::move(evidence));
    }
}

void check_known_loss(Records& records, const PmrDocumentInputs& in) {
    // An absent count is read as 0 and therefore passes; the evidence then shows "0", the same as
    // for a supplied zero.
    const std::int64_t count = in.component_validation_known_loss_count.value_or(0);
    std::vector<PmrEvidence> evidence;
    evidence.push_back(PmrEvidence{std::nullopt, "component_validation.known_loss_count",
                                   {{"known_loss_count", decimal(count)}}});
    if (count != 0) {
        add(records, "pmr.layout.known_loss_none_critical", "fail",
            "Known-loss events detected (" + decimal(count) + ").", std::move(evidence));
    } else {
        add(records, "pmr.layout.known_loss_none_critical", "pass", "No critical known-loss events detected.",
            std::move(evidence));
    }
}

void check_page_count(Records& records, const PmrDocumentInputs& in) {
    constexpr std::string_view id = "pmr.layout.page_count_target";
    const std::optional<std::int64_t> traced =
        in.pagination_trace_summary ? in.pagination_trace_summary->page_count : std::nullopt;
    const std::optional<std::int64_t> source = in.source_page_count;
    // The traced page count wins over the runtime one. With source 10, trace 10 and runtime 11 the
    // check passes, and the evidence lists both render figures.
    const std::optional<std::int64_t> render = traced ? traced : in.runtime_render_page_count;
    // Unlike the overflow and known-loss checks, absence is not read as zero here: without a
    // source count and at least one render count there is nothing to compare, so the record asks
    // for manual work.
    if (!source || !render) {
        pmr_contract_definition(records, id, "manual", "manual_needed", false,
                                "Page-count target could not be evaluated.", {}, std::nullopt);
        return;
    }
    PmrEvidence item;
    if (traced) item.diagnostic_ref = "pagination_trace_summary.page_count";
    item.values.emplace_back("source_page_count", decimal(*source));
    item.values.emplace_back("render_page_count", decimal(*render));
    if (traced) item.values.emplace_back("pagination_trace_page_count", decimal(*traced));
    if (in.runtime_render_page_count) {
        item.values.emplace_back("runtime_render_page_count", decimal(*in.runtime_render_page_count));
    }
    std::vector<PmrEvidence> evidence;
    evidence.push_back(std::move(item));
    if (*source == *render) {
        add(records, id, "pass", "Page-count target satisfied.", std::move(evidence));
    } else {
        add(records, id, "fail",
            "Page-count parity mismatch (source=" + decimal(*source) + ", render=" + decimal(*render) + ").",
            std::move(evidence));
    }
}

void check_id_refs(Records& records, const A11yDomFacts& facts) {
    const std::size_t dup = facts.duplicate_ids.size();
    const std::size_t missing = facts.missing_idref_targets.size();
    std::vector<PmrEvidence> evidence;
    // Both counts are reported whatever the outcome, so a failure shows which of the two problems
    // caused it.
    evidence.push_back(values_only({{"duplicate_id_count", std::to_string(dup)},
                                    {"missing_idref_count", std::to_string(missing)}}));
    if (dup > 0 || missing > 0) {
        add(records, "pmr.forms.id_ref_integrity", "fail", "Duplicate IDs or missing IDREF targets detected.",
            std::move(evidence));
    } else {
        add(records, "pmr.forms.id_ref_integrity", "pass", "ID and IDREF integrity checks passed.",
            std::move(evidence));
    }
}

void check_table_headers(Records& records, const A11yDomFacts& facts) {
    constexpr std::string_view id = "pmr.tables.semantic_table_headers";
    if (facts.tables.empty()) {
        pmr_contract_definition(records, id, "machine", "not_applicable", false, "No table elements detected.", {},
                                std::nullopt);
        return;
    }
    std::vector<PmrEvidence> evidence;
    bool all_in_order = true;
    // Every table is visited even after one fails, so the evidence covers all tables that have
    // header cells. The index is the position among all tables: th counts of 0, 4 and 2 give
    // entries for indexes 1 and 2.
    for (std::size_t i = 0; i < facts.tables.size(); ++i) {
        const a11y_audit::TableFacts& table = facts.tables[i];
        if (table.th_count == 0) continue;
        // A caption or a single scoped header cell is enough. A table with 5 header cells, 1 of
        // them scoped and no caption, passes; with 0 scoped it fails the whole check.
        if (!table.has_caption && table.th_scope_count == 0) all_in_order = false;
        evidence.push_back(values_only({{"table_index", std::to_string(i)},
                                        {"has_caption", flag(table.has_caption)},
                                        {"th_count", std::to_string(table.th_count)},
                                        {"th_scope_count", std::to_string(table.th_scope_count)}}));
    }
    // Reached with an empty list when no table has a header cell; the record passes and carries
    // the table count as its evidence.
    if (evidence.empty()) evidence.push_back(values_only({{"table_count", std::to_string(facts.tables.size())}}));
    if (all_in_order) {
        add(records, id, "pass", "Semantic table header checks passed.", std::move(evidence));
    } else {
        add(records, id, "fail", "Semantic table header checks failed.", std::move(evidence));
    }
}

void check_signatures(Records& records, const A11yDomFacts& facts, std::string_view profile,
                      std::string_view body_lower) {
    constexpr std::string_view id = "pmr.signatures.text_semantics_present";
    // Expects the profile already lower-cased by the caller. It is not trimmed, so "cav " counts
    // as another profile.
    if (profile != "transactional" && profile != "cav") {
        pmr_contract_definition(records, id, "machine", "not_applicable", false, "Not applicable for this profile.",
                                {}, std::nullopt);
        return;
    }
    const bool cue = contains(body_lower, "signature") || contains(body_lower, "signed");
    const std::uint32_t count = facts.signature_semantic_count;
    std::vector<PmrEvidence> evidence;
    evidence.push_back(
        values_only({{"signature_semantic_count", std::to_string(count)}, {"signature_cue_text_present", flag(cue)}}));
    // Detected semantics decide first, with or without a cue. The cue matters only at a count of
    // zero, where it separates a failure from a document that has no signature content to check.
    if (count > 0) {
        add(records, id, "pass", "Text signature semantics detected.", std::move(evidence));
    } else if (cue) {
        add(records, id, "fail", "No text signature semantics detected.", std::move(evidence));
    } else {
        pmr_contract_definition(records, id, "machine", "not_applicable", false,
                                "No signature-bearing content cues detected; signature semantics check not applicable.",
                                std::move(evidence), std::nullopt);
    }
}

void check_cav_content(Records& records, std::string_view profile, std::string_view body_lower) {
    constexpr std::string_view id = "pmr.cav.document_only_content";
    if (profile != "cav") {
        pmr_contract_definition(records, id, "machine", "not_applicable", false, "Not a CAV profile.", {},
                                std::nullopt);
        return;
    }
    std::vector<std::string> hits;
    // Hits come out in table order, at most once per phrase, however often or where the body has
    // them. The words of a phrase must be separated by exactly one space to match.
    for (std::string_view phrase : kCavLeakagePhrases) {
        if (contains(body_lower, phrase)) hits.emplace_back(phrase);
    }
    if (hits.empty()) {
        add(records, id, "pass", "CAV deliverable body contains document-only content.");
        return;
    }
    std::vector<PmrEvidence> evidence;
    evidence.push_back(values_only({{"hits", join(hits, ", ")}}));
    add(records, id, "fail", "Potential remediation/provenance note leakage detected in CAV deliverable body.",
        std::move(evidence));
}

// Appends three records on every path, in the order html, css, link, which must stay in step with
// the last three ids of kPmrAuditOrder.
void check_artifacts(Records& records, const A11yDomFacts& facts, const PmrDocumentInputs& in) {
    // Goes by the byte count the caller supplies, not by the length of the html view.
    if (in.html_byte_count > 0) {
        add(records, "pmr.artifacts.html_emitted", "pass", "HTML artifact emitted.");
    } else {
        add(records, "pmr.artifacts.html_emitted", "fail", "HTML artifact missing or empty.");
    }
    if (in.css_byte_count > 0) {
        add(records, "pmr.artifacts.css_emitted", "pass", "CSS artifact emitted.");
    } else {
        add(records, "pmr.artifacts.css_emitted", "fail", "CSS artifact missing or empty.");
    }
    std::vector<PmrEvidence> evidence;
    evidence.push_back(PmrEvidence{"link[rel~=stylesheet]", std::nullopt,
                                   {{"hrefs", join(facts.stylesheet_hrefs, ", ")}}});
    // A missing link gives "warn" with a remedy text instead of "fail", since the CSS may be
    // delivered as a separate artifact.
    if (facts.has_stylesheet_link) {
        pmr_contract_definition(records, "pmr.artifacts.linked_css_reference", "machine", "pass", false,
                                "HTML artifact includes linked CSS reference.", std::move(evidence), std::nullopt);
    } else {
        pmr_contract_definition(records, "pmr.artifacts.linked_css_reference", "machine", "warn", false,
                                "HTML artifact does not include linked CSS reference (separate artifact mode).",
                                std::move(evidence),
                                "Enable CSS link injection packaging mode for standalone HTML artifacts.");
    }
}

}  // namespace

// The views in inputs must stay valid throughout the call. A new check needs its id at the
// matching place in kPmrAuditOrder, since the order below has to agree with that list.
PmrReport audit_pmr_document(const PmrExpectedMetadata& expected, const PmrDocumentInputs& inputs) {
    A11yDomFacts facts = a11y_audit::collect_a11y_facts(inputs.html);
    // ASCII folding leaves other letters untouched, which is enough because the profile names and
    // phrases compared are all ASCII.
    const std::string profile = core::ascii_lower(inputs.profile);
    const std::string body_lower = core::ascii_lower(facts.body_text);
    Records records;
    records.reserve(std::size(kPmrAuditOrder));
    // Kept as separate statements because the order in which function arguments are evaluated is
    // not fixed, and nesting these calls in the next one could swap the first two records.
    const bool lang_failed = check_lang(records, facts, expected.document_lang);
    const bool title_failed = check_title(records, facts, expected.document_title);
    check_metadata(records, expected, lang_failed, title_failed);
    check_overflow(records, inputs);
    check_known_loss(records, inputs);
    check_page_count(records, inputs);
    check_id_refs(records, facts);
    check_table_headers(records, facts);
    check_signatures(records, facts, profile, body_lower);
    check_cav_content(records, profile, body_lower);
    check_artifacts(records, facts, inputs);
    // Passes the profile as the caller wrote it, not the lower-cased copy. Records and facts are
    // moved, so nothing may read them after this point.
    return score_pmr_audits(std::move(records), inputs.profile, inputs.mode, inputs.review_queue_count,
                            std::move(facts));
}

}  // namespace quirewell::verification
