/*
 * Measures how far findings cover two JSON registries. The findings are first grouped by rule id;
 * each registry entry is then classed by the statuses of its mapped rules and, when one of them is
 * implemented, looked up in that grouping. The WCAG computation adds totals from the registry's
 * scope object, with counts over the entries as the fallback. The Section 508 computation runs the
 * WCAG one on the same findings and adds those figures to its own. A tally points into the
 * registry JSON, so the registry must outlive it.
 */
#include "audit_contract/coverage.h"

#include <cmath>
#include <set>

#include "audit_contract/registries.h"
#include "core/result.h"
#include "core/text.h"

namespace quirewell::audit_contract {
namespace {

// A member that is absent or not a string gives the fallback; an empty string is a string and is
// returned as it is.
std::string string_member(const JsonValue& object, std::string_view key, std::string_view fallback) {
    const JsonValue* member = json_object_get(object, key);
    const std::string* text = member != nullptr ? member->as_string() : nullptr;
    return text != nullptr ? *text : std::string(fallback);
}

// Accepts a null object so that callers can pass a missing scope straight in. A stored 0 is a
// count like any other, so a caller's value_or replaces only absent or unreadable numbers.
std::optional<std::uint64_t> count_member(const JsonValue* object, std::string_view key) {
    if (object == nullptr) return std::nullopt;
    const JsonValue* member = json_object_get(*object, key);
    return member != nullptr ? read_json_count(*member) : std::nullopt;
}

// Unrecognised text lands in unknown, so each call raises exactly one counter and the six always
// sum to the number of calls.
void add_verdict(VerdictCounts& counts, std::string_view verdict) {
    if (verdict == "pass") ++counts.pass;
    else if (verdict == "fail") ++counts.fail;
    else if (verdict == "warn") ++counts.warn;
    else if (verdict == "manual_needed") ++counts.manual_needed;
    else if (verdict == "not_applicable") ++counts.not_applicable;
    else ++counts.unknown;
}

// The braces fill VerdictCounts by position, so this order must follow the order in which the
// struct declares its fields.
VerdictCounts add_counts(const VerdictCounts& a, const VerdictCounts& b) {
    return {a.pass + b.pass,           a.fail + b.fail,
            a.warn + b.warn,           a.manual_needed + b.manual_needed,
            a.not_applicable + b.not_applicable, a.unknown + b.unknown};
}

// Unsigned subtraction would wrap: 5 total entries with 7 mapped must give 0, not 2^64 - 2. The
// total can be the smaller one because it may come from the registry's scope, not from the
// entries.
std::uint64_t minus_or_zero(std::uint64_t a, std::uint64_t b) { return a > b ? a - b : 0; }

bool has_kind(const JsonValue& entry, std::string_view kind) {
    const JsonValue* member = json_object_get(entry, "kind");
    const std::string* text = member != nullptr ? member->as_string() : nullptr;
    return text != nullptr && *text == kind;
}

}  // namespace

// The order decides which verdict stands for an entry with several: a pass hides not_applicable,
// but manual_needed hides a pass. The strings must agree with those in add_verdict, or a verdict
// would be ranked as one thing and counted as another.
int verdict_rank(std::string_view verdict) {
    if (verdict == "fail") return 5;
    if (verdict == "warn") return 4;
    if (verdict == "manual_needed") return 3;
    if (verdict == "pass") return 2;
    if (verdict == "not_applicable") return 1;
    return 0;
}

std::optional<std::string> worst_verdict(const std::vector<std::string_view>& verdicts) {
    if (verdicts.empty()) return std::nullopt;
    std::string_view best = verdicts.front();
    int best_rank = verdict_rank(best);
    for (std::size_t k = 1; k < verdicts.size(); ++k) {
        const int rank = verdict_rank(verdicts[k]);
        // The strict comparison keeps the earlier of two equal ranks. That shows only for
        // unrecognised texts, which share rank 0; the other ranks belong to one verdict each.
        if (rank > best_rank) {
            best = verdicts[k];
            best_rank = rank;
        }
    }
    return std::string(best);
}

std::optional<std::uint64_t> read_json_count(const JsonValue& value) {
    const JsonNumber* number = value.as_number();
    if (number == nullptr) return std::nullopt;
    switch (number->kind) {
        case JsonNumber::Kind::Unsigned: return number->u;
        case JsonNumber::Kind::Signed:
            // The reader in json.cpp gives Signed to numbers with a minus sign, so from parsed
            // text only "-0" passes here, as 0.
            if (number->i < 0) return std::nullopt;
            return static_cast<std::uint64_t>(number->i);
        case JsonNumber::Kind::Float: {
            const double f = number->f;
            // The range must be checked before the cast, since converting a double outside the
            // target's range is undefined. The bound is 2^64, which a double holds exactly; the
            // largest uint64 would round up to it. So 3.0 gives 3 and -0.0 gives 0, while 2.5,
            // -1.0 and 2^64 give nullopt.
            if (!std::isfinite(f) || f < 0.0 || f != std::floor(f) || f >= 18446744073709551616.0) return std::nullopt;
            return static_cast<std::uint64_t>(f);
        }
    }
    return std::nullopt;
}

FindingVerdictMap build_finding_verdict_map(const std::vector<FindingPair>& findings) {
    FindingVerdictMap map;
    for (const FindingPair& pair : findings) {
        const std::string_view id = core::trim_unicode_white_space(pair.rule_id);
        if (id.empty()) continue;
        auto it = map.find(id);
        // Repeated ids append to one list: " r1 " with pass and "r1" with fail become r1 -> pass,
        // fail.
        if (it == map.end()) it = map.emplace(std::string(id), std::vector<std::string>{}).first;
        it->second.push_back(pair.verdict);
    }
    return map;
}

// Works in two passes: the first classes each entry by its rows' statuses, the second looks up
// verdicts for the implemented ones. Hence mapped_count equals implemented plus supporting-only
// plus planned-only entries, and implemented entries equal evaluated plus pending ones. Entries
// without rows enter no counter.
EntryTally tally_registry_entries(const JsonArray& entries, const FindingVerdictMap& verdicts) {
    EntryTally tally;
    for (const JsonValue& entry : entries) {
        const std::vector<const JsonValue*> rows = rule_mapping_entries(entry);
        if (rows.empty()) continue;
        ++tally.mapped_count;
        std::set<std::string_view> statuses;
        for (const JsonValue* row : rows) {
            const JsonValue* status = json_object_get(*row, "status");
            if (const std::string* text = status != nullptr ? status->as_string() : nullptr) statuses.insert(*text);
        }
        // One implemented row is enough, whatever the other rows say. Supporting-only needs a
        // supporting row and no planned one. All the rest falls to planned-only: supporting with
        // planned, but also rows whose status is missing, not a string or some other word.
        if (statuses.count("implemented") != 0) {
            tally.implemented_entries.push_back(&entry);
        } else if (statuses.count("supporting") != 0 && statuses.count("planned") == 0) {
            ++tally.supporting_only_count;
        } else {
            ++tally.planned_only_count;
        }
    }
    for (const JsonValue* entry : tally.implemented_entries) {
        std::vector<std::string_view> found;
        for (const JsonValue* row : rule_mapping_entries(*entry)) {
            const JsonValue* status = json_object_get(*row, "status");
            const std::string* status_text = status != nullptr ? status->as_string() : nullptr;
            // Only implemented rows may bring in verdicts. A finding for a supporting or planned
            // rule of the same entry is ignored here, so it can neither evaluate the entry nor
            // worsen its result.
            if (status_text == nullptr || *status_text != "implemented") continue;
            const JsonValue* id = json_object_get(*row, "id");
            const std::string* id_text = id != nullptr ? id->as_string() : nullptr;
            if (id_text == nullptr) continue;
            // The row's id is looked up untrimmed, while the map's keys are trimmed, so an id with
            // outer spaces in the registry would find nothing.
            auto it = verdicts.find(*id_text);
            if (it == verdicts.end()) continue;
            for (const std::string& v : it->second) found.push_back(v);
        }
        // Pending means that no implemented rule of the entry has a finding; the entry then adds
        // nothing to the results.
        if (found.empty()) {
            ++tally.pending_count;
            continue;
        }
        ++tally.evaluated_count;
        // Each evaluated entry counts once, under its worst verdict: pass, warn and pass add one
        // to warn. The results therefore sum to evaluated_count. An unrecognised verdict surfaces
        // as unknown only when no recognised one stands beside it.
        add_verdict(tally.results, worst_verdict(found).value_or("unknown"));
    }
    return tally;
}

Wcag20AaCoverage compute_wcag20aa_coverage(const std::vector<FindingPair>& findings) {
    return compute_wcag20aa_coverage(findings, wcag20aa_registry_json());
}

Wcag20AaCoverage compute_wcag20aa_coverage(const std::vector<FindingPair>& findings, const JsonValue& registry) {
    const JsonValue* entries_value = json_object_get(registry, "entries");
    const JsonArray* entries = entries_value != nullptr ? entries_value->as_array() : nullptr;
    // Without the array there is nothing to measure against, and a coverage of zero would look
    // like a real result.
    if (entries == nullptr) throw core::InternalFault("wcag20aa registry entries array");
    const FindingVerdictMap verdicts = build_finding_verdict_map(findings);
    const EntryTally tally = tally_registry_entries(*entries, verdicts);

    Wcag20AaCoverage out;
    std::uint64_t criteria = 0;
    std::uint64_t requirements = 0;
    for (const JsonValue& entry : *entries) {
        // Mapped means the same as in the tally, at least one row. An entry of neither kind still
        // counts in the tally, so the two mapped counts by kind may sum to less than
        // mapped_entry_count.
        const bool mapped = !rule_mapping_entries(entry).empty();
        if (has_kind(entry, "success_criterion")) {
            ++criteria;
            if (mapped) ++out.mapped_success_criteria_count;
        } else if (has_kind(entry, "conformance_requirement")) {
            ++requirements;
            if (mapped) ++out.mapped_conformance_requirement_count;
        }
    }
    const JsonValue* scope = json_object_get(registry, "scope");
    if (scope != nullptr && scope->as_object() == nullptr) scope = nullptr;
    // The scope's declared totals win over what the entries add up to. With 10 entries, 7 of them
    // mapped, and a declared total of 12, the unmapped count below becomes 5, not 3.
    out.total_entries = count_member(scope, "total_entries").value_or(entries->size());
    out.success_criteria_total = count_member(scope, "total_success_criteria").value_or(criteria);
    out.conformance_requirements_total = count_member(scope, "total_conformance_requirements").value_or(requirements);

    out.registry_id = string_member(registry, "schema", "wcag20aa_registry.v1");
    out.registry_version = count_member(&registry, "version").value_or(1);
    out.wcag_version = string_member(registry, "wcag_version", "2.0");
    out.target_level = string_member(registry, "target_level", "AA");
    out.mapped_entry_count = tally.mapped_count;
    out.implemented_mapped_entry_count = tally.implemented_entries.size();
    out.implemented_mapped_entry_evaluated_count = tally.evaluated_count;
    out.implemented_mapped_entry_pending_count = tally.pending_count;
    out.supporting_only_mapped_entry_count = tally.supporting_only_count;
    out.planned_only_mapped_entry_count = tally.planned_only_count;
    out.unmapped_entry_count = minus_or_zero(out.total_entries, out.mapped_entry_count);
    out.implemented_mapped_result_counts = tally.results;
    return out;
}

Section508HtmlCoverage compute_section508_html_coverage(const std::vector<FindingPair>& findings) {
    return compute_section508_html_coverage(findings, section508_registry_json(), wcag20aa_registry_json());
}

Section508HtmlCoverage compute_section508_html_coverage(const std::vector<FindingPair>& findings,
                                                        const JsonValue& registry, const JsonValue& wcag_registry) {
    // The inherited part comes first, since its totals serve as fallbacks below and its counts
    // enter the sums.
    const Wcag20AaCoverage wcag = compute_wcag20aa_coverage(findings, wcag_registry);
    const JsonValue* entries_value = json_object_get(registry, "entries");
    const JsonArray* entries = entries_value != nullptr ? entries_value->as_array() : nullptr;
    if (entries == nullptr) throw core::InternalFault("section508 html registry entries array");
    // The temporary verdict map may end with this statement: the tally keeps counts and pointers
    // into the registry, but no views of the map.
    const EntryTally tally = tally_registry_entries(*entries, build_finding_verdict_map(findings));

    const JsonValue* scope = json_object_get(registry, "scope");
    if (scope != nullptr && scope->as_object() == nullptr) scope = nullptr;
    Section508HtmlCoverage out;
    out.specific_entries_total = count_member(scope, "total_specific_entries").value_or(entries->size());
    out.inherited_wcag_entries_total = count_member(scope, "inherited_wcag_entry_count").value_or(wcag.total_entries);
    // Must follow the two partial totals, whose sum is the fallback: 4 specific and 38 inherited
    // entries give 42. A declared total is used even when it differs from that sum.
    out.total_entries =
        count_member(scope, "total_entries").value_or(out.specific_entries_total + out.inherited_wcag_entries_total);
    out.registry_id = string_member(registry, "schema", "section508_html_registry.v1");
    out.registry_version = count_member(&registry, "version").value_or(1);
    out.profile_id = string_member(registry, "profile_id", "section508.revised.e205.html");

    const std::uint64_t implemented = tally.implemented_entries.size();
    // The combined figures are plain sums of both tallies. One rule mapped in both registries
    // counts in each, as the entries are counted and not the rules.
    out.mapped_entry_count = tally.mapped_count + wcag.mapped_entry_count;
    out.implemented_mapped_entry_count = implemented + wcag.implemented_mapped_entry_count;
    out.implemented_mapped_entry_evaluated_count = tally.evaluated_count + wcag.implemented_mapped_entry_evaluated_count;
    out.implemented_mapped_entry_pending_count = tally.pending_count + wcag.implemented_mapped_entry_pending_count;
    out.supporting_only_mapped_entry_count = tally.supporting_only_count + wcag.supporting_only_mapped_entry_count;
    out.planned_only_mapped_entry_count = tally.planned_only_count + wcag.planned_only_mapped_entry_count;
    // Taken from the combined total, not from the two partial unmapped counts, so it equals their
    // sum only when the totals agree and neither subtraction was cut off at zero.
    out.unmapped_entry_count = minus_or_zero(out.total_entries, out.mapped_entry_count);
    out.specific_mapped_entry_count = tally.mapped_count;
    out.specific_implemented_mapped_entry_count = implemented;
    out.specific_implemented_mapped_entry_evaluated_count = tally.evaluated_count;
    out.specific_implemented_mapped_entry_pending_count = tally.pending_count;
    out.specific_unmapped_entry_count = minus_or_zero(out.specific_entries_total, tally.mapped_count);
    out.inherited_wcag_registry_id = wcag.registry_id;
    out.inherited_wcag_implemented_mapped_entry_count = wcag.implemented_mapped_entry_count;
    out.inherited_wcag_implemented_mapped_entry_evaluated_count = wcag.implemented_mapped_entry_evaluated_count;
    out.inherited_wcag_unmapped_entry_count = wcag.unmapped_entry_count;
    out.implemented_mapped_result_counts = add_counts(tally.results, wcag.implemented_mapped_result_counts);
    return out;
}

}  // namespace quirewell::audit_contract
