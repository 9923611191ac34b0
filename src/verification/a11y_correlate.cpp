/*
 * Folds duplicate accessibility findings together and flattens the ones worth reporting into rows.
 * correlate_contract_findings groups findings by rule, decides which contract findings another
 * finding absorbs, and lets merge_members build each combined finding and its record while the
 * output list is written in input order. a11y_rule_rows walks a findings list with
 * next_reportable_finding, sorts the candidates and turns the first of them into rows that point
 * back into that list. The two halves share no state, but both depend on the evidence key and
 * value pairs.
 */
#include "verification/a11y_correlate.h"

#include <algorithm>

#include "audit_contract/coverage.h"
#include "core/text.h"
#include "verification/pmr_records.h"
#include "verification/pmr_rows.h"

namespace quirewell::verification {
namespace {

using a11y_audit::AuditEvidence;

// Contract findings of other rules, such as qw.a11y.ids.duplicate_id, are left out of the folding
// and pass through even when another finding reports the same rule.
constexpr std::string_view kCorrelatedRules[] = {
    "qw.a11y.html.title_present_nonempty",
    "qw.a11y.structure.single_main",
    "qw.a11y.images.alt_or_decorative",
    "qw.a11y.headings_labels.present_nonempty",
};

// Used here to tell blank text from real text; the callers keep the untrimmed original.
std::string_view lenient_trim(std::string_view text) {
    return core::trim_unicode_white_space(text, core::Utf8Reading::Lenient);
}

// Both texts must match exactly. machine_finding in a11y_verify.cpp writes this same pair, so a
// change there has to be made here too, or nothing is folded any more.
bool is_contract_finding(const AuditFinding& f) { return f.stage == "pre-render" && f.source == "a11y_contract"; }

bool is_correlated_rule(std::string_view rule_id) {
    return std::find(std::begin(kCorrelatedRules), std::end(kCorrelatedRules), rule_id) != std::end(kCorrelatedRules);
}

// The canonical finding (members[0]) with the absorbed ones folded in; `positions` are the members' list places.
AuditFinding merge_members(const std::vector<const AuditFinding*>& members, const std::vector<std::size_t>& positions,
                           CorrelationRecord& record) {
    const AuditFinding& canonical = *members.front();
    // Starting from a copy keeps what is not merged below, such as the rule id, stage and source
    // of the canonical finding.
    AuditFinding merged = canonical;
    const std::uint64_t absorbed = members.size() - 1;
    std::vector<AuditFinding> copies;
    // The counting function takes findings by value in a vector, so the borrowed members are
    // copied for it. The counts include the canonical finding itself.
    for (const AuditFinding* m : members) copies.push_back(*m);
    const StageSourceCounts counts = count_by_stage_and_source(copies);

    // Highest verdict and severity, the later member winning a tie; lowest confidence, the earlier winning.
    for (const AuditFinding* m : members) {
        // Since >= also accepts an equal rank, the scan ends on the last member holding the
        // highest rank. The first member compares equal to itself, which changes nothing.
        if (audit_contract::verdict_rank(m->verdict) >= audit_contract::verdict_rank(merged.verdict)) {
            merged.verdict = m->verdict;
        }
        if (severity_rank(m->severity) >= severity_rank(merged.severity)) merged.severity = m->severity;
        if (confidence_rank(m->confidence) < confidence_rank(merged.confidence)) merged.confidence = m->confidence;
    }
    const auto any_applicability = [&members](std::string_view value) {
        return std::any_of(members.begin(), members.end(),
                           [value](const AuditFinding* m) { return m->applicability == value; });
    };
    // One applicable member is enough to make the whole applicable; "unknown" wins only over
    // members that are neither, so a doubt is not reported as "not_applicable".
    merged.applicability = any_applicability("applicable") ? "applicable"
                           : any_applicability("unknown")  ? "unknown"
                                                           : "not_applicable";

    // The copied evidence is dropped because the loop adds the canonical member's items again,
    // this time labelled with their origin.
    merged.evidence.clear();
    for (std::size_t i = 0; i < members.size(); ++i) {
        const AuditFinding& m = *members[i];
        std::vector<AuditEvidence> items = m.evidence;
        // A member without evidence still gets one empty item, so that its stage, source and
        // verdict leave a trace in the merged finding.
        if (items.empty()) items.emplace_back();
        for (AuditEvidence& item : items) {
            item.values.emplace_back("correlated_origin_stage", m.stage);
            item.values.emplace_back("correlated_origin_source", m.source);
            item.values.emplace_back("correlated_origin_verdict", m.verdict);
            item.values.emplace_back("correlated_primary", i == 0 ? "true" : "false");
            // Positions refer to the list before folding. A contract finding at index 3 gives
            // "qw.a11y.structure.single_main:pre-render:a11y_contract:3", which can be matched
            // with the original order.
            item.values.emplace_back("correlated_origin_ref",
                                     m.rule_id + ":" + m.stage + ":" + m.source + ":" + std::to_string(positions[i]));
            merged.evidence.push_back(std::move(item));
        }
    }
    // One last item without a selector sums up the merge. With one canonical and two contract
    // members it holds merged_pre_render_count "2" and stage_count:pre-render "2", plus the
    // canonical's own stage and source, assuming its stage is a different one.
    AuditEvidence summary;
    summary.values.emplace_back("correlation_role", "summary");
    summary.values.emplace_back("merged_pre_render_count", std::to_string(absorbed));
    for (const auto& [stage, n] : counts.stages) summary.values.emplace_back("stage_count:" + stage, std::to_string(n));
    for (const auto& [source, n] : counts.sources) {
        summary.values.emplace_back("source_count:" + source, std::to_string(n));
    }
    merged.evidence.push_back(std::move(summary));

    // Trailing white space is cut first so that exactly one space stands before the added bracket.
    merged.message = std::string(core::trim_unicode_white_space_end(canonical.message, core::Utf8Reading::Lenient)) +
                     " (Correlated " + std::to_string(absorbed) + " pre-render diagnostic(s) into canonical " +
                     canonical.stage + " finding.)";

    // The record names the canonical finding's own stage and source but the merged verdict, which
    // may be worse than the one the canonical came with.
    record.rule_id = canonical.rule_id;
    record.canonical_stage = canonical.stage;
    record.canonical_source = canonical.source;
    record.canonical_verdict = merged.verdict;
    record.merged_finding_count = absorbed;
    // When called from correlate_contract_findings this equals absorbed: the canonical is never a
    // contract finding there, and the other members always are.
    record.merged_pre_render_count = static_cast<std::uint64_t>(
        std::count_if(members.begin(), members.end(), [](const AuditFinding* m) { return is_contract_finding(*m); }));
    record.merged_stage_counts = counts.stages;
    record.merged_source_counts = counts.sources;
    return merged;
}

// The first value of `key` among the evidence items, in order, that is not blank; the untrimmed text.
std::optional<std::string> evidence_value(const AuditFinding& f, std::string_view key) {
    for (const AuditEvidence& item : f.evidence) {
        for (const auto& [k, v] : item.values) {
            if (k == key && !lenient_trim(v).empty()) return v;
        }
    }
    return std::nullopt;
}

// The first item that has a selector decides: kept when it is not blank, else none.
std::optional<std::string> row_selector(const AuditFinding& f) {
    for (const AuditEvidence& item : f.evidence) {
        if (!item.selector) continue;
        if (lenient_trim(*item.selector).empty()) return std::nullopt;
        return item.selector;
    }
    return std::nullopt;
}

}  // namespace

// Keys appear only for texts that occur, so a missing stage or source means zero. Each finding
// adds one to both maps, which makes their totals equal.
StageSourceCounts count_by_stage_and_source(const std::vector<AuditFinding>& findings) {
    StageSourceCounts out;
    for (const AuditFinding& f : findings) {
        ++out.stages[f.stage];
        ++out.sources[f.source];
    }
    return out;
}

// A text outside the four ranks lowest, so in a merge an unknown confidence replaces any known
// one.
int confidence_rank(std::string_view confidence) {
    if (confidence == "certain") return 4;
    if (confidence == "high") return 3;
    if (confidence == "medium") return 2;
    if (confidence == "low") return 1;
    return 0;
}

CorrelationOutcome correlate_contract_findings(std::vector<AuditFinding> findings) {
    CorrelationOutcome out;
    {
        // Counted before anything moves, as the loop that writes the output empties the findings
        // it passes on.
        StageSourceCounts original = count_by_stage_and_source(findings);
        out.original_stage_counts = std::move(original.stages);
        out.original_source_counts = std::move(original.sources);
    }
    out.original_finding_count = findings.size();

    // The keys are views into the rule ids inside findings, so this map may be read only until the
    // output loop starts moving findings out.
    std::map<std::string_view, std::vector<std::size_t>> groups;
    for (std::size_t i = 0; i < findings.size(); ++i) {
        if (is_correlated_rule(findings[i].rule_id)) groups[findings[i].rule_id].push_back(i);
    }
    // canonical position -> the positions it absorbs
    std::map<std::size_t, std::vector<std::size_t>> canonical_of;
    std::vector<bool> absorbed(findings.size(), false);
    for (const auto& [rule, positions] : groups) {
        std::vector<std::size_t> pre, others;
        for (const std::size_t p : positions) (is_contract_finding(findings[p]) ? pre : others).push_back(p);
        // Folding needs an unambiguous target. With no other finding there is nothing to fold
        // into, and with two or more none is preferred, so in both cases the whole group stays as
        // it is.
        if (pre.empty() || others.size() != 1) continue;
        for (const std::size_t p : pre) absorbed[p] = true;
        // Say one rule has contract findings at 0 and 5 and another finding at 2: positions 0 and
        // 5 are marked absorbed, and canonical_of[2] becomes {0, 5}. The merged finding then
        // appears where position 2 stood.
        canonical_of[others.front()] = std::move(pre);
    }

    out.findings.reserve(findings.size());
    for (std::size_t i = 0; i < findings.size(); ++i) {
        // Absorbed findings are skipped without being moved from. That keeps them intact for the
        // merge, whether they stand before or after their canonical finding.
        if (absorbed[i]) continue;
        const auto merge = canonical_of.find(i);
        if (merge == canonical_of.end()) {
            out.findings.push_back(std::move(findings[i]));
            continue;
        }
        // The canonical finding must come first, because merge_members takes members[0] as
        // canonical and marks it as the primary.
        std::vector<const AuditFinding*> members{&findings[i]};
        std::vector<std::size_t> positions{i};
        for (const std::size_t p : merge->second) {
            members.push_back(&findings[p]);
            positions.push_back(p);
        }
        CorrelationRecord record;
        out.findings.push_back(merge_members(members, positions, record));
        out.dedup_merged_finding_count += record.merged_finding_count;
        out.correlations.push_back(std::move(record));
    }
    // Each merge makes one record and one output finding, so both counts are the same number. The
    // reported count equals the original count minus dedup_merged_finding_count: 10 findings with
    // 2 absorbed give 8.
    out.dedup_event_count = out.correlations.size();
    out.correlated_finding_count = out.correlations.size();
    out.reported_finding_count = out.findings.size();
    StageSourceCounts published = count_by_stage_and_source(out.findings);
    out.stage_counts = std::move(published.stages);
    out.source_counts = std::move(published.sources);
    return out;
}

const AuditFinding* next_reportable_finding(const std::vector<AuditFinding>& findings, std::size_t& cursor,
                                            const std::set<std::string, std::less<>>& gate_failed) {
    while (cursor < findings.size()) {
        // The cursor advances before the tests, so the next call resumes after this finding and
        // the walk always ends.
        const AuditFinding& f = findings[cursor++];
        // A rule that failed the gate brings in all its findings, even one whose own verdict is
        // "pass".
        if (!gate_failed.empty() && gate_failed.count(f.rule_id) > 0) return &f;
        if (f.verdict == "fail" || f.verdict == "warn" || f.verdict == "manual_needed") return &f;
    }
    return nullptr;
}

std::vector<A11yRuleRow> a11y_rule_rows(const std::vector<AuditFinding>& findings,
                                        const std::vector<std::string>& gate_failed_rule_ids) {
    const std::set<std::string, std::less<>> failed(gate_failed_rule_ids.begin(), gate_failed_rule_ids.end());
    std::vector<const AuditFinding*> candidates;
    std::size_t cursor = 0;
    while (const AuditFinding* f = next_reportable_finding(findings, cursor, failed)) candidates.push_back(f);
    sort_reportable(candidates, [](const AuditFinding& r) -> const std::string& { return r.rule_id; });

    std::vector<A11yRuleRow> rows;
    std::set<std::string, std::less<>> seen;
    // The limit applies to candidates, not rows: with 25 candidates of which 3 among the first 20
    // are repeats, 17 rows come out and the last 5 candidates are never looked at.
    const std::size_t visited = std::min(candidates.size(), kMaxA11yRuleRows);
    for (std::size_t n = 0; n < visited; ++n) {
        const AuditFinding& f = *candidates[n];
        A11yRuleRow row;
        // The row borrows the finding, so the findings list must outlive the rows and must not
        // reallocate while they are in use.
        row.finding = &f;
        row.selector = row_selector(f);
        row.dom_path = evidence_value(f, "dom_path");
        if (std::optional<std::string> page = evidence_value(f, "page")) row.page = parse_row_page(*page);
        // Two findings are the same row when rule, selector, DOM path and page agree. An absent
        // part counts as empty text, and differences in message or verdict do not make a new row.
        std::string key = f.rule_id + "|" + row.selector.value_or("") + "|" + row.dom_path.value_or("") + "|" +
                          (row.page ? std::to_string(*row.page) : std::string());
        // The test comes before the remaining evidence is read, so a repeat costs no further
        // searching. The sorted order decides which of the repeats is kept.
        if (!seen.insert(std::move(key)).second) continue;
        row.gate_failed = failed.count(f.rule_id) > 0;
        row.component = evidence_value(f, "component");
        row.role = evidence_value(f, "role");
        row.tag = evidence_value(f, "tag");
        row.id = evidence_value(f, "id");
        row.classes = evidence_value(f, "classes");
        row.owner_label = evidence_value(f, "owner_label");
        row.owner_source = evidence_value(f, "owner_source");
        row.suspect_cause_codes = split_comma_list(evidence_value(f, "suspect_cause_codes"));
        row.failure_kind = evidence_value(f, "failure_kind");
        row.observed_value = evidence_value(f, "observed_lang");
        // Language evidence takes precedence over title evidence, and the expected value below
        // follows the same order.
        if (!row.observed_value) row.observed_value = evidence_value(f, "observed_title");
        row.expected_value = evidence_value(f, "expected_document_lang");
        if (!row.expected_value) row.expected_value = evidence_value(f, "expected_document_title");
        if (f.rule_id == "qw.a11y.ids.duplicate_id") {
            row.remediation_hint = "Make IDs unique and update any aria-labelledby/aria-describedby references.";
        } else if (f.rule_id == "qw.a11y.aria.reference_target_exists") {
            row.remediation_hint = "Ensure every ARIA id reference resolves to an emitted element ID.";
        } else if ((f.rule_id == "qw.a11y.html.title_present_nonempty" ||
                    f.rule_id == "qw.a11y.html.lang_present_valid") &&
                   row.failure_kind == "metadata_mismatch") {
            row.remediation_hint =
                "Set document metadata on the Document/PdfEngine path instead of mutating only emitted HTML.";
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

}  // namespace quirewell::verification
