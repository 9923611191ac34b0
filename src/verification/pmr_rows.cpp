/*
 * Turns the audits that need attention into flat rows that say where to look and what to try.
 * pmr_failure_rows gathers pointers to the matching audits, sorts them, and then visits a limited
 * number from the front. Each row is filled by searching the audit's evidence items for known
 * keys, where blank text counts as absent. The rows keep pointers into the caller's audit list, so
 * that list must outlive them and stay unchanged.
 */
#include "verification/pmr_rows.h"

#include <algorithm>
#include <set>

#include "audit_contract/coverage.h"
#include "core/text.h"

namespace quirewell::verification {
namespace {

constexpr std::string_view kMetadataHint =
    "Set document metadata on the Document/PdfEngine path instead of patching only emitted HTML.";
constexpr std::string_view kPageCountHint =
    "Inspect pagination trace ownership and page-break attribution to find the first overflowing authored region.";

std::string_view trim(std::string_view text) {
    return core::trim_unicode_white_space(text, core::Utf8Reading::Lenient);
}

// The first value of `key` among the evidence items, in order, that is not blank; the untrimmed text.
std::optional<std::string> evidence_value(const PmrAuditRecord& audit, std::string_view key) {
    for (const PmrEvidence& item : audit.evidence) {
        for (const auto& [k, v] : item.values) {
            if (k == key && !trim(v).empty()) return v;
        }
    }
    return std::nullopt;
}

// Does the same search over a field of the evidence item itself; the member pointer lets one loop
// serve both `selector` and `diagnostic_ref`. A blank value does not end the search, so a later
// item can still supply the text.
std::optional<std::string> first_present(const PmrAuditRecord& audit,
                                         std::optional<std::string> PmrEvidence::*field) {
    for (const PmrEvidence& item : audit.evidence) {
        const std::optional<std::string>& value = item.*field;
        if (value && !trim(*value).empty()) return value;
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::vector<std::string>> split_comma_list(std::optional<std::string> text) {
    if (!text) return std::nullopt;
    std::vector<std::string> items;
    std::string_view rest = *text;
    while (true) {
        const std::size_t comma = rest.find(',');
        // Without a comma, `comma` is npos and substr takes all that is left, so the last piece is
        // handled before the loop breaks. For example " a, ,b" gives "a" and "b", while ", ,"
        // gives no list at all.
        const std::string_view piece = trim(rest.substr(0, comma));
        if (!piece.empty()) items.emplace_back(piece);
        if (comma == std::string_view::npos) break;
        rest.remove_prefix(comma + 1);
    }
    if (items.empty()) return std::nullopt;
    return items;
}

std::optional<std::uint32_t> parse_row_page(std::string_view text) { return core::parse_plus_u32(text); }

std::vector<PmrFailureRow> pmr_failure_rows(const std::vector<PmrAuditRecord>& audits,
                                            const std::vector<std::string>& failed_ids) {
    const std::set<std::string, std::less<>> failed_set(failed_ids.begin(), failed_ids.end());
    // With no failed ids the pointer is null and the verdict alone selects candidates; otherwise a
    // listed id is selected even when its verdict is "pass".
    const auto* set = failed_ids.empty() ? nullptr : &failed_set;
    std::vector<const PmrAuditRecord*> candidates;
    std::size_t cursor = 0;
    while (const PmrAuditRecord* audit = next_reportable_audit(audits, cursor, set)) candidates.push_back(audit);
    // Sorting has to come before the limit below, so that the candidates cut off are the lowest
    // ranked ones.
    sort_reportable(candidates, [](const PmrAuditRecord& r) -> const std::string& { return r.audit_id; });

    std::vector<PmrFailureRow> rows;
    std::set<std::string, std::less<>> seen_keys;
    const std::size_t visited = std::min(candidates.size(), kMaxPmrFailureRows);
    for (std::size_t n = 0; n < visited; ++n) {
        const PmrAuditRecord& audit = *candidates[n];
        PmrFailureRow row;
        row.audit = &audit;
        row.selector = first_present(audit, &PmrEvidence::selector);
        row.diagnostic_ref = first_present(audit, &PmrEvidence::diagnostic_ref);
        row.failure_kind = evidence_value(audit, "failure_kind");
        // Absent parts become empty text, so two records with the same id and neither selector nor
        // diagnostic reference share a key, and only the higher sorted one gives a row.
        std::string key = audit.audit_id + "|" + row.selector.value_or("") + "|" + row.diagnostic_ref.value_or("");
        // The skipped candidate has already used one of the visited places: with 25 candidates and
        // 2 repeats among the first 20, the result has 18 rows.
        if (!seen_keys.insert(std::move(key)).second) continue;
        row.gate_failed = failed_set.count(audit.audit_id) > 0;
        row.dom_path = evidence_value(audit, "dom_path");
        // Only the first non-blank "page" value is read; when it is not a plain number the key is left out.
        if (std::optional<std::string> page = evidence_value(audit, "page")) row.page = parse_row_page(*page);
        row.component = evidence_value(audit, "component");
        row.role = evidence_value(audit, "role");
        row.tag = evidence_value(audit, "tag");
        row.id = evidence_value(audit, "id");
        row.classes = evidence_value(audit, "classes");
        row.owner_label = evidence_value(audit, "owner_label");
        row.owner_source = evidence_value(audit, "owner_source");
        row.suspect_cause_codes = split_comma_list(evidence_value(audit, "suspect_cause_codes"));
        row.observed_value = evidence_value(audit, "observed_lang");
        // The title is consulted only when no language was observed, so an audit carrying both
        // reports the language. The expected value below follows the same order.
        if (!row.observed_value) row.observed_value = evidence_value(audit, "observed_title");
        row.expected_value = evidence_value(audit, "expected_document_lang");
        if (!row.expected_value) row.expected_value = evidence_value(audit, "expected_document_title");
        // The page-count hint depends on the id alone, while the metadata hint also needs the
        // exact failure kind; an absent kind compares unequal and gives no hint. The field is a
        // view, which stays valid because both hints are constants.
        if (audit.audit_id == "pmr.layout.page_count_target") {
            row.remediation_hint = kPageCountHint;
        } else if ((audit.audit_id == "pmr.doc.lang_present_valid" || audit.audit_id == "pmr.doc.title_present_nonempty") &&
                   row.failure_kind == "metadata_mismatch") {
            row.remediation_hint = kMetadataHint;
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

}  // namespace quirewell::verification
