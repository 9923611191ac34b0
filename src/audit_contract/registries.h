#pragma once

// The audit contract's three embedded registries: the engine's audit rules and PMR audits with their gate
// profiles, the WCAG 2.0 AA criteria and the Section 508 HTML requirements, each mapped to engine rules. Texts are
// normalised to line feeds and parsed at most once per process, on first use, then shared read-only by every
// thread.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "audit_contract/json.h"

namespace quirewell::audit_contract {

inline constexpr std::string_view kAuditRegistryId = "quirewell.audit_registry.v1";
inline constexpr std::string_view kWcag20aaRegistryId = "wcag20aa_registry.v1";
inline constexpr std::string_view kSection508RegistryId = "section508_html_registry.v1";

// Every CR LF pair becomes LF, then every CR left becomes LF.
std::string normalize_line_endings(std::string_view text);

// The normalised text of the registry whose id is exactly `id` (case-sensitive, untrimmed); nullopt otherwise.
// The view lives as long as the process.
std::optional<std::string_view> registry_text_by_id(std::string_view id);

// The parsed registries, valid for the life of the process. A stored text that does not parse is an internal
// fault of the caller's operation (it cannot happen with the texts the build embeds).
const JsonValue& audit_registry_json();  // read only by the gate tables
const JsonValue& wcag20aa_registry_json();
const JsonValue& section508_registry_json();

// The object elements of `entry`'s "quirewell_rule_mapping" array, in order; empty when `entry` is not an object or
// has no such array.
std::vector<const JsonValue*> rule_mapping_entries(const JsonValue& entry);

}  // namespace quirewell::audit_contract
