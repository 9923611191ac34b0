/*
 * Builds one audit record by joining a check's outcome with the fixed definition looked up by its
 * id, and ranks severity words so that reports can be sorted by them.
 */
#include "verification/pmr_records.h"

#include "audit_contract/contract.h"
#include "core/result.h"

namespace quirewell::verification {

void pmr_contract_definition(std::vector<PmrAuditRecord>& records, std::string_view audit_id,
                             std::string_view verification_mode, std::string_view verdict, bool scored,
                             std::string message, std::vector<PmrEvidence> evidence,
                             std::optional<std::string> fix_hint) {
    // The lookup runs before anything is built, so an unknown id throws and leaves `records` as it
    // was.
    const audit_contract::PmrRuleDefinition* definition = audit_contract::pmr_rule_definition(audit_id);
    if (definition == nullptr) {
        throw core::InternalFault("missing PMR audit contract definition for " + std::string(audit_id));
    }
    std::optional<double> score;
    // The score stays absent for an unscored check whatever its verdict. A scored check with
    // another verdict, such as "manual_needed", also keeps no score, and score_category then
    // leaves it out of the mean.
    if (scored) {
        if (verdict == "pass") score = 1.0;
        if (verdict == "warn") score = 0.5;
        if (verdict == "fail") score = 0.0;
    }
    PmrAuditRecord record;
    record.audit_id = std::string(definition->id);
    record.category = std::string(definition->category);
    record.weight = definition->weight;
    record.rule_class = std::string(definition->rule_class);
    record.verification_mode = std::string(verification_mode);
    record.severity = std::string(definition->severity);
    record.stage = std::string(definition->stage);
    record.source = "quirewell";
    record.verdict = std::string(verdict);
    record.scored = scored;
    record.score = score;
    record.message = std::move(message);
    record.fix_hint = std::move(fix_hint);
    record.evidence = std::move(evidence);
    records.push_back(std::move(record));
}

// Text outside the list ranks 0, so sort_reportable puts it after "info" among records of equal
// verdict.
int severity_rank(std::string_view severity) {
    if (severity == "critical") return 5;
    if (severity == "high") return 4;
    if (severity == "medium") return 3;
    if (severity == "low") return 2;
    if (severity == "info") return 1;
    return 0;
}

}  // namespace quirewell::verification
