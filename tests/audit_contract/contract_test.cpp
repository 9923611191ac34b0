/*
 * Pins the accessibility audit contract: the registry texts and their parsed entries, the gate
 * level each profile gives a rule, and the coverage computed from findings. The registries are
 * JSON parsed once and shared, and the tests walk them through pointers into that shared document.
 * One test compares the fixed PMR table with the registry row by row, so a change to either must
 * be made in both. Coverage joins findings to registry entries by rule id and sorts each entry
 * under its worst verdict.
 */
#include "audit_contract/contract.h"
#include "audit_contract/coverage.h"
#include "audit_contract/registries.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace qa = quirewell::audit_contract;

namespace {

// Counts all entries when kind is null. With a kind given, an entry that lacks the field is passed
// over and not treated as an error.
std::size_t entry_count(const qa::JsonValue& registry, const char* kind = nullptr) {
    std::size_t n = 0;
    for (const qa::JsonValue& entry : *qa::json_object_get(registry, "entries")->as_array()) {
        const qa::JsonValue* k = qa::json_object_get(entry, "kind");
        if (kind == nullptr || (k != nullptr && *k->as_string() == kind)) ++n;
    }
    return n;
}

// The reference points into the shared registry, so it stays good after the call. An unknown id
// throws, which fails the calling test instead of handing it a null to follow.
const qa::JsonValue& wcag_entry(std::string_view id) {
    for (const qa::JsonValue& entry : *qa::json_object_get(qa::wcag20aa_registry_json(), "entries")->as_array()) {
        if (*qa::json_object_get(entry, "id")->as_string() == id) return entry;
    }
    throw std::runtime_error("no entry");
}

}  // namespace

TEST(AuditRegistries, TextsAndEntryCounts) {
    for (auto id : {qa::kAuditRegistryId, qa::kWcag20aaRegistryId, qa::kSection508RegistryId}) {
        auto text = qa::registry_text_by_id(id);
        ASSERT_TRUE(text.has_value());
        // The texts must hold bare line feeds and end with exactly one after the closing brace,
        // whatever line endings the sources were checked out with.
        EXPECT_EQ(text->find('\r'), std::string_view::npos);
        EXPECT_TRUE(text->ends_with("}\n"));
    }
    // Ids match exactly, with no case folding and no trimming.
    EXPECT_FALSE(qa::registry_text_by_id("WCAG20AA_REGISTRY.V1").has_value());
    EXPECT_FALSE(qa::registry_text_by_id(" wcag20aa_registry.v1").has_value());
    EXPECT_EQ(entry_count(qa::audit_registry_json()), 68u);
    EXPECT_EQ(entry_count(qa::wcag20aa_registry_json()), 43u);
    // The two kinds account for the whole registry: 38 + 5 = 43.
    EXPECT_EQ(entry_count(qa::wcag20aa_registry_json(), "success_criterion"), 38u);
    EXPECT_EQ(entry_count(qa::wcag20aa_registry_json(), "conformance_requirement"), 5u);
    EXPECT_EQ(entry_count(qa::section508_registry_json()), 6u);
    // A CR LF pair counts as one break and a lone CR as another, so the tail \n \r \r\n becomes
    // three line feeds.
    EXPECT_EQ(qa::normalize_line_endings("a\r\nb\rc\n\r\r\n"), "a\nb\nc\n\n\n");
}

TEST(AuditRegistries, RuleMappingRows) {
    std::vector<std::string> ids;
    for (const qa::JsonValue* row : qa::rule_mapping_entries(wcag_entry("wcag20.sc.1.3.1"))) {
        ids.push_back(*qa::json_object_get(*row, "id")->as_string());
    }
    // The order is part of the check, not just the set of ids.
    EXPECT_EQ(ids, (std::vector<std::string>{"qw.a11y.structure.single_main", "pmr.tables.semantic_table_headers",
                                             "qw.a11y.tables.semantic_headers", "qw.a11y.ids.duplicate_id",
                                             "qw.a11y.aria.reference_target_exists", "pmr.forms.id_ref_integrity"}));
    // A value that is no object, or an object without a mapping, has no rows; neither is an error.
    EXPECT_TRUE(qa::rule_mapping_entries(qa::parse_json_document("5").value()).empty());
    EXPECT_TRUE(qa::rule_mapping_entries(qa::parse_json_document("{\"id\":1}").value()).empty());
}

TEST(AuditRegistries, ParsedOnceAcrossThreads) {
    // Each thread writes its own slot and both are joined before the slots are read, so no lock is
    // needed. Equal addresses show that both got one parsed document.
    const qa::JsonValue* seen[2] = {};
    std::thread a([&] { seen[0] = &qa::wcag20aa_registry_json(); });
    std::thread b([&] { seen[1] = &qa::wcag20aa_registry_json(); });
    a.join();
    b.join();
    EXPECT_EQ(seen[0], seen[1]);
}

TEST(AuditContract, GateLevels) {
    // Profile names ignore case here, and the empty profile below gets a rule's default level.
    EXPECT_EQ(qa::gate_level_for_profile("CAV", "qw.a11y.cav.document_only_content"), "error");
    EXPECT_EQ(qa::gate_level_for_profile("strict", "qw.a11y.focus.order_seed"), "warn");
    EXPECT_EQ(qa::gate_level_for_profile("", "qw.a11y.html.lang_present_valid"), "error");
    EXPECT_EQ(qa::gate_level_for_profile("cav", "pmr.layout.overflow_none"), "warn");
    // No override is a different answer from a level: the caller has to fall back to the default.
    EXPECT_FALSE(qa::profile_gate_override("strict", "pmr.artifacts.linked_css_reference").has_value());
    EXPECT_EQ(qa::pmr_gate_level_for_profile("Transactional", "pmr.layout.page_count_target"), "warn");
    // The cav profile raises this rule from warn to error, while strict leaves it alone.
    EXPECT_EQ(qa::pmr_gate_level_for_profile("cav", "pmr.layout.page_count_target"), "error");
    EXPECT_EQ(qa::pmr_gate_level_for_profile("strict", "pmr.layout.page_count_target"), "warn");
    // The profile is not trimmed, so " cav" is an unknown profile and gets the default.
    EXPECT_EQ(qa::pmr_gate_level_for_profile(" cav", "pmr.layout.page_count_target"), "warn");
    EXPECT_EQ(qa::pmr_gate_level_for_profile("strict", "qw.a11y.html.lang_present_valid"), "error");
    EXPECT_EQ(qa::pmr_gate_level_for_profile("", "pmr.artifacts.linked_css_reference"), "warn");
}

TEST(AuditContract, PmrDefinitionsAgreeWithTheRegistry) {
    const qa::PmrRuleDefinition* overflow = qa::pmr_rule_definition("pmr.layout.overflow_none");
    ASSERT_NE(overflow, nullptr);
    EXPECT_EQ(overflow->category, "paged-layout-integrity");
    EXPECT_EQ(overflow->rule_class, "required");
    EXPECT_EQ(overflow->severity, "critical");
    EXPECT_EQ(overflow->stage, "post-render");
    EXPECT_EQ(overflow->weight, 6.0);
    EXPECT_TRUE(overflow->scored);
    EXPECT_EQ(qa::pmr_rule_definition("PMR.layout.overflow_none"), nullptr);
    // The fixed table and the registry's PMR entries are one statement written twice: they must agree.
    std::size_t k = 0;
    // Audit entries are paired with the table by position, so both must keep the same order.
    // Entries of other kinds do not advance k, and at() throws if the registry holds more audit
    // entries than the table.
    for (const qa::JsonValue& entry : *qa::json_object_get(qa::audit_registry_json(), "entries")->as_array()) {
        if (*qa::json_object_get(entry, "kind")->as_string() != "audit") continue;
        const qa::PmrRuleDefinition& rule = qa::pmr_rule_definitions().at(k++);
        auto text = [&](const char* key) { return *qa::json_object_get(entry, key)->as_string(); };
        EXPECT_EQ(rule.id, text("id"));
        EXPECT_EQ(rule.category, text("category"));
        EXPECT_EQ(rule.rule_class, text("class"));
        EXPECT_EQ(rule.stage, text("stage"));
        EXPECT_EQ(rule.verification_mode, text("verification_mode"));
        EXPECT_EQ(rule.severity, text("severity"));
        // This reads the unsigned member of the number, so the registry must write weights as
        // whole numbers without a fraction or sign.
        EXPECT_EQ(rule.weight, static_cast<double>(qa::json_object_get(entry, "weight")->as_number()->u));
        EXPECT_EQ(rule.scored, *qa::json_object_get(entry, "scored")->as_bool());
        // The empty profile brings out the default level, which the registry states for itself.
        EXPECT_EQ(qa::pmr_gate_level_for_profile("", rule.id), text("default_gate_level"));
    }
    EXPECT_EQ(k, 13u);
}

TEST(AuditCoverage, VerdictsAndCounts) {
    auto worst = [](std::vector<std::string_view> v) { return qa::worst_verdict(v); };
    EXPECT_FALSE(worst({}).has_value());
    // Verdicts are compared by exact case. Neither of these is a known word, so "Fail" does not
    // outrank "PASS" and the first one stays.
    EXPECT_EQ(worst({"PASS", "Fail"}), "PASS");
    EXPECT_EQ(worst({"pass", "not_applicable"}), "pass");
    EXPECT_EQ(worst({"warn", "manual_needed", "fail", "fail"}), "fail");
    auto count = [](const char* text) { return qa::read_json_count(qa::parse_json_document(text).value()); };
    // The value counts, not the spelling: a float with no fraction is a valid count.
    for (const char* text : {"43", "43.0", "4.3e1"}) EXPECT_EQ(count(text), 43u) << text;
    EXPECT_EQ(count("-0"), 0u);
    EXPECT_EQ(count("-0.0"), 0u);
    // The third text is 2^64, one more than the largest 64-bit count. The last is a string, which
    // is not converted.
    for (const char* text : {"43.5", "-1", "1.8446744073709552e19", "\"43\""}) EXPECT_FALSE(count(text)) << text;
}

TEST(AuditCoverage, WorkedFindings) {
    // The spaces around the first id are trimmed before it is matched.
    const std::vector<qa::FindingPair> findings = {{" qw.a11y.images.alt_or_decorative ", "fail"},
                                                   {"qw.a11y.structure.single_main", "pass"},
                                                   {"pmr.forms.id_ref_integrity", "warn"},
                                                   {"qw.a11y.ids.duplicate_id", "PASS"}};
    const qa::Wcag20AaCoverage c = qa::compute_wcag20aa_coverage(findings);
    // One finding can touch several entries, so four findings evaluate five. Each of those is
    // counted once, 1 + 1 + 3 = 5, and the other 43 - 5 = 38 are pending.
    EXPECT_EQ(c.implemented_mapped_entry_evaluated_count, 5u);
    EXPECT_EQ(c.implemented_mapped_entry_pending_count, 38u);
    EXPECT_EQ(c.implemented_mapped_result_counts.pass, 1u);
    EXPECT_EQ(c.implemented_mapped_result_counts.fail, 1u);
    EXPECT_EQ(c.implemented_mapped_result_counts.warn, 3u);
    EXPECT_EQ(c.implemented_mapped_result_counts.unknown, 0u);

    // Totals fall back to the entries when the scope lacks them; unmapped never wraps.
    auto registry = qa::parse_json_document(R"({"scope": {"total_entries": 1},
        "entries": [{"kind": "success_criterion", "quirewell_rule_mapping": [{"id": "r", "status": "implemented"}]},
                    {"kind": "conformance_requirement", "quirewell_rule_mapping": [{"id": "s", "status": "supporting"}]},
                    {"kind": "other", "quirewell_rule_mapping": [{"id": "t", "status": "planned"}, 7]}]})");
    const qa::Wcag20AaCoverage small = qa::compute_wcag20aa_coverage({{"r", "pass"}}, registry.value());
    EXPECT_EQ(small.total_entries, 1u);
    // The scope gives only total_entries, so this figure is counted from the entries themselves.
    EXPECT_EQ(small.success_criteria_total, 1u);
    EXPECT_EQ(small.conformance_requirements_total, 1u);
    EXPECT_EQ(small.mapped_entry_count, 3u);
    // Three entries are mapped against a stated total of 1. The difference stops at 0, where
    // unsigned 1 - 3 would give a huge number.
    EXPECT_EQ(small.unmapped_entry_count, 0u);
    EXPECT_EQ(small.supporting_only_mapped_entry_count, 1u);
    // The stray 7 in the third mapping is ignored and does not spoil the planned row beside it.
    EXPECT_EQ(small.planned_only_mapped_entry_count, 1u);
    EXPECT_EQ(small.registry_id, "wcag20aa_registry.v1");
}
