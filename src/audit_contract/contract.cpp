/*
 * Answers which gate level applies to an audit rule under a profile, and identifies the contract
 * by hashes of its registries. Levels for the "qw.a11y." rules are read from the audit registry's
 * JSON, while the "pmr." rules and their levels are fixed in code. Both families try a profile
 * override first and then a default. The parsed maps, the hashes and the fingerprint are built on
 * first use and kept for the life of the process, so later calls only look them up.
 */
#include "audit_contract/contract.h"

#include <map>

#include "audit_contract/json.h"
#include "audit_contract/registries.h"
#include "audit_contract/sha256.h"

namespace quirewell::audit_contract {
namespace {

std::string ascii_lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

// substr stops at the end of a shorter text, which then compares unequal, so no length check is
// needed.
bool starts_with(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

std::string hash_hex(std::string_view text) {
    static constexpr char kHex[] = "0123456789abcdef";
    const Sha256Digest digest =
        sha256_digest({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
    std::string hex;
    hex.reserve(64);
    for (std::uint8_t b : digest) {
        // High half first, so the byte 0xAF is written as "af" and a 32-byte digest gives 64
        // characters.
        hex.push_back(kHex[b >> 4]);
        hex.push_back(kHex[b & 15]);
    }
    return hex;
}

// The order is part of the result: hashes are matched to ids by index, and the fingerprint text
// lists them in this sequence. Reordering changes the fingerprint even when no registry has
// changed.
constexpr std::array<std::string_view, 3> kRegistryOrder = {kAuditRegistryId, kWcag20aaRegistryId,
                                                            kSection508RegistryId};

// The static is initialised once, even with several threads calling. The lookup result is
// dereferenced unchecked, so every id in kRegistryOrder must have a registry text.
const std::array<std::string, 3>& registry_hashes() {
    static const std::array<std::string, 3> hashes = [] {
        std::array<std::string, 3> out;
        for (std::size_t k = 0; k < kRegistryOrder.size(); ++k) out[k] = hash_hex(*registry_text_by_id(kRegistryOrder[k]));
        return out;
    }();
    return hashes;
}

const std::string& contract_fingerprint() {
    static const std::string fingerprint = [] {
        // The hashed text has eight lines, with no newline at the end: contract id, version, then
        // an id and a hash for each registry. A change to any registry's text therefore changes
        // the fingerprint too.
        std::string text = std::string(kContractId) + "\n" + std::string(kContractVersion);
        const auto& hashes = registry_hashes();
        for (std::size_t k = 0; k < kRegistryOrder.size(); ++k) {
            text += "\n" + std::string(kRegistryOrder[k]) + "\n" + hashes[k];
        }
        return hash_hex(text);
    }();
    return fingerprint;
}

using LevelMap = std::map<std::string, std::string, std::less<>>;

// Maps each "qw.a11y." rule id to its lower-cased default level. If the registry has no "entries"
// array the map is empty, and default_gate_level then answers "warn" for every rule.
const LevelMap& a11y_default_gate_levels() {
    static const LevelMap levels = [] {
        LevelMap out;
        const JsonValue* entries = json_object_get(audit_registry_json(), "entries");
        const JsonArray* items = entries != nullptr ? entries->as_array() : nullptr;
        if (items == nullptr) return out;
        for (const JsonValue& item : *items) {
            const JsonValue* id = json_object_get(item, "id");
            const std::string* id_text = id != nullptr ? id->as_string() : nullptr;
            if (id_text == nullptr || !starts_with(*id_text, "qw.a11y.")) continue;
            const JsonValue* level = json_object_get(item, "default_gate_level");
            const std::string* level_text = level != nullptr ? level->as_string() : nullptr;
            // A rule without a textual level is still recorded, as "warn". When an id occurs
            // twice, the later entry wins.
            out.insert_or_assign(*id_text, level_text != nullptr ? ascii_lower(*level_text) : std::string("warn"));
        }
        return out;
    }();
    return levels;
}

const std::map<std::string, LevelMap, std::less<>>& a11y_profile_gate_overrides() {
    static const std::map<std::string, LevelMap, std::less<>> profiles = [] {
        std::map<std::string, LevelMap, std::less<>> out;
        const JsonValue* members = json_object_get(audit_registry_json(), "profiles");
        const JsonObject* object = members != nullptr ? members->as_object() : nullptr;
        if (object == nullptr) return out;
        for (const auto& [name, profile] : *object) {
            LevelMap rules;
            const JsonValue* overrides = json_object_get(profile, "overrides");
            const JsonArray* items = overrides != nullptr ? overrides->as_array() : nullptr;
            if (items != nullptr) {
                for (const JsonValue& item : *items) {
                    const JsonValue* id = json_object_get(item, "id");
                    const JsonValue* level = json_object_get(item, "level");
                    const std::string* id_text = id != nullptr ? id->as_string() : nullptr;
                    const std::string* level_text = level != nullptr ? level->as_string() : nullptr;
                    // Unlike the defaults above, an override without a level is skipped rather
                    // than read as "warn", so the rule keeps its default level under this profile.
                    if (id_text == nullptr || level_text == nullptr || !starts_with(*id_text, "qw.a11y.")) continue;
                    rules.insert_or_assign(*id_text, ascii_lower(*level_text));
                }
            }
            // Names are stored in lower case to match the lookup in profile_gate_override. Two
            // names differing only in case are not merged: the later one replaces all rules of the
            // earlier. A profile without overrides gets an empty map, which a lookup treats like
            // an unknown profile.
            out.insert_or_assign(ascii_lower(name), std::move(rules));
        }
        return out;
    }();
    return profiles;
}

// The ids are repeated as literals in the two pmr gate functions below. Renaming one only here
// would make those comparisons miss, and the rule would fall through to "error". The row count
// also appears in the return type of pmr_rule_definitions, so adding a row means changing both.
constexpr std::array<PmrRuleDefinition, 13> kPmrRules{{
    {"pmr.doc.lang_present_valid", "document-semantics", "required", "machine", "high", "post-emit", 3.0, true},
    {"pmr.doc.title_present_nonempty", "document-semantics", "required", "machine", "high", "post-emit", 3.0, true},
    {"pmr.doc.metadata_engine_persistence", "document-semantics", "scored", "machine", "high", "post-emit", 4.0, true},
    {"pmr.layout.overflow_none", "paged-layout-integrity", "required", "machine", "critical", "post-render", 6.0, true},
    {"pmr.layout.known_loss_none_critical", "paged-layout-integrity", "required", "machine", "high", "post-render", 5.0,
     true},
    {"pmr.layout.page_count_target", "paged-layout-integrity", "scored", "machine", "high", "post-render", 4.0, true},
    {"pmr.forms.id_ref_integrity", "field-table-form-integrity", "required", "machine", "critical", "post-emit", 4.0,
     true},
    {"pmr.tables.semantic_table_headers", "field-table-form-integrity", "scored", "machine", "high", "post-emit", 4.0,
     true},
    {"pmr.signatures.text_semantics_present", "field-table-form-integrity", "scored", "machine", "medium",
     "pre-render", 3.0, true},
    {"pmr.cav.document_only_content", "field-table-form-integrity", "required", "machine", "critical", "post-emit",
     3.0, true},
    {"pmr.artifacts.html_emitted", "artifact-packaging-reproducibility", "required", "machine", "high", "post-emit",
     3.0, true},
    {"pmr.artifacts.css_emitted", "artifact-packaging-reproducibility", "required", "machine", "high", "post-emit",
     3.0, true},
    {"pmr.artifacts.linked_css_reference", "artifact-packaging-reproducibility", "opportunity", "machine", "low",
     "post-emit", 2.0, false},
}};

}  // namespace

AuditContractMetadata contract_metadata_record() {
    AuditContractMetadata record;
    record.contract_id = std::string(kContractId);
    record.contract_version = std::string(kContractVersion);
    record.contract_fingerprint = contract_fingerprint();
    const auto& hashes = registry_hashes();
    // Pairs come out in the order used for the fingerprint, so a reader of the record can rebuild
    // the hashed text from it.
    for (std::size_t k = 0; k < kRegistryOrder.size(); ++k) {
        record.registries.emplace_back(std::string(kRegistryOrder[k]), hashes[k]);
    }
    return record;
}

std::string default_gate_level(std::string_view rule_id) {
    const LevelMap& levels = a11y_default_gate_levels();
    auto it = levels.find(rule_id);
    return it != levels.end() ? it->second : std::string("warn");
}

std::optional<std::string> profile_gate_override(std::string_view profile, std::string_view rule_id) {
    const auto& profiles = a11y_profile_gate_overrides();
    // Only the profile is matched without regard to ASCII case; the rule id must match exactly.
    auto p = profiles.find(ascii_lower(profile));
    if (p == profiles.end()) return std::nullopt;
    auto r = p->second.find(rule_id);
    if (r == p->second.end()) return std::nullopt;
    return r->second;
}

std::string gate_level_for_profile(std::string_view profile, std::string_view rule_id) {
    if (auto level = profile_gate_override(profile, rule_id)) return *level;
    return default_gate_level(rule_id);
}

std::optional<std::string_view> pmr_profile_gate_override(std::string_view profile, std::string_view audit_id) {
    if (profile.empty()) return std::nullopt;
    // Of the overrides below, only "cav" with the page count rule changes the final level, from
    // "warn" to "error". The others repeat what pmr_gate_level_for_profile would answer anyway,
    // but a direct caller can still see that an override exists.
    const std::string name = ascii_lower(profile);
    if (name == "strict" && audit_id == "pmr.artifacts.linked_css_reference") return "warn";
    if (name == "transactional" && audit_id == "pmr.layout.page_count_target") return "warn";
    if (name == "cav" && (audit_id == "pmr.layout.page_count_target" || audit_id == "pmr.cav.document_only_content")) {
        return "error";
    }
    return std::nullopt;
}

std::string_view pmr_gate_level_for_profile(std::string_view profile, std::string_view audit_id) {
    if (auto level = pmr_profile_gate_override(profile, audit_id)) return *level;
    // Only these ids default to "warn". Any other id, even an unknown one, gives "error", whereas
    // default_gate_level answers "warn" for ids it does not know.
    if (audit_id == "pmr.signatures.text_semantics_present" || audit_id == "pmr.artifacts.linked_css_reference" ||
        audit_id == "pmr.layout.page_count_target") {
        return "warn";
    }
    return "error";
}

const std::array<PmrRuleDefinition, 13>& pmr_rule_definitions() { return kPmrRules; }

const PmrRuleDefinition* pmr_rule_definition(std::string_view id) {
    // The pointer returned leads into the static table, so it stays valid and must not be freed;
    // an unknown id gives null.
    for (const PmrRuleDefinition& rule : kPmrRules) {
        if (rule.id == id) return &rule;
    }
    return nullptr;
}

}  // namespace quirewell::audit_contract
