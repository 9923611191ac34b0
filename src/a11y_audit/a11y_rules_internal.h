#pragma once

// Helpers shared by the rule files of the accessibility audit.

#include <initializer_list>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "a11y_audit/a11y_audit.h"

namespace quirewell::a11y_audit {

// A finding of the DOM audit (stage "post-emit", source "quirewell") with every other field given.
AuditFinding make_finding(std::string rule_id, bool applicable, std::string mode, std::string verdict,
                          std::string severity, std::string confidence, std::string message,
                          std::vector<AuditEvidence> evidence);
// One evidence item with the values in the order given.
AuditEvidence values(std::initializer_list<std::pair<const char*, std::string>> pairs,
                     std::optional<std::string> selector = std::nullopt);
// A count as evidence: plain unsigned decimal.
std::string count(std::uint64_t n);

// Rules 6 to 11 (images, figures, description lists), 12 to 15 (forms, focus order, links), 16 to 22.
void run_image_rules(std::vector<AuditFinding>& out, const A11yDomFacts& facts);
void run_form_rules(std::vector<AuditFinding>& out, const A11yDomFacts& facts);
void run_remaining_rules(std::vector<AuditFinding>& out, const A11yDomFacts& facts, std::string_view profile);

}  // namespace quirewell::a11y_audit
