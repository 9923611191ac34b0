#pragma once

// The audit contract's identity and gating: its id and version, a hash per registry and one fingerprint over
// them, the gate level (error or warn) of an accessibility rule or PMR audit under a profile, and the fixed
// definitions of the thirteen PMR audits.

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quirewell::audit_contract {

inline constexpr std::string_view kContractId = "quirewell.audit_contract";
inline constexpr std::string_view kContractVersion = "1";

// A fresh copy on every request. Hashes and fingerprint are 64 lower-case hexadecimal digits, without prefix.
struct AuditContractMetadata {
    std::string contract_id;
    std::string contract_version;
    std::string contract_fingerprint;
    std::vector<std::pair<std::string, std::string>> registries;  // (id, hash) in contract order
};

// Hashes each registry's normalised text and the fingerprint on first use.
AuditContractMetadata contract_metadata_record();

// Accessibility rules ("qw.a11y." ids), from the audit registry: the rule's default level, "warn" when unknown.
std::string default_gate_level(std::string_view rule_id);
// The level a profile (ASCII-lower-cased, not trimmed) sets for the rule, or nullopt.
std::optional<std::string> profile_gate_override(std::string_view profile, std::string_view rule_id);
// The override when there is one, else the default level.
std::string gate_level_for_profile(std::string_view profile, std::string_view rule_id);

// PMR audits, from a fixed table that agrees with the registry's PMR entries.
std::optional<std::string_view> pmr_profile_gate_override(std::string_view profile, std::string_view audit_id);
std::string_view pmr_gate_level_for_profile(std::string_view profile, std::string_view audit_id);

struct PmrRuleDefinition {
    std::string_view id;
    std::string_view category;
    std::string_view rule_class;  // "required", "scored" or "opportunity"
    std::string_view verification_mode;
    std::string_view severity;
    std::string_view stage;
    double weight = 0.0;
    bool scored = true;
};

// The thirteen PMR audits in registry order.
const std::array<PmrRuleDefinition, 13>& pmr_rule_definitions();
// The definition whose id equals `id` byte for byte, or nullptr.
const PmrRuleDefinition* pmr_rule_definition(std::string_view id);

}  // namespace quirewell::audit_contract
