#pragma once

// The DOM half of the accessibility verification: collect the facts of the emitted HTML once, then run the 22 DOM
// rules in their fixed order, each appending its findings (pass and not-applicable outcomes included).

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "a11y_audit/a11y_facts.h"

namespace quirewell::a11y_audit {

struct AuditEvidence {
    std::vector<std::pair<std::string, std::string>> values;
    std::optional<std::string> selector;
};

struct AuditFinding {
    std::string rule_id;
    std::string applicability;
    std::string verification_mode;
    std::string verdict;
    std::string severity;
    std::string confidence;
    std::string stage;
    std::string source;
    std::string message;
    std::vector<AuditEvidence> evidence;
};

struct AccessibilityAuditResult {
    A11yDomFacts facts;
    std::string profile;
    std::vector<AuditFinding> findings;
};

// The engine's persisted document language and title, which rules 1 and 3 compare with the DOM.
struct EngineDocumentMetadata {
    std::optional<std::string> lang;
    std::optional<std::string> title;
};

// Never fails: every rule produces its findings whatever the document holds.
AccessibilityAuditResult audit_accessibility(const EngineDocumentMetadata& engine, std::string_view html,
                                             std::string_view profile);
// The rules alone, over facts already collected.
std::vector<AuditFinding> run_a11y_rules(const A11yDomFacts& facts, const EngineDocumentMetadata& engine,
                                         std::string_view profile);

// Appends a machine finding: applicable, confidence "certain", stage "post-emit", source "quirewell".
void push_audit_finding(std::vector<AuditFinding>& findings, std::string rule_id, std::string verdict,
                        std::string severity, std::string message, std::vector<AuditEvidence> evidence);

// The next phrase at or after `cursor` (advanced past every phrase examined) that occurs in `text` as raw,
// case-sensitive bytes; nullopt once the list is used up. An empty phrase always matches.
std::optional<std::string> find_first_phrase_in_text(std::vector<std::string_view>::const_iterator& cursor,
                                                     std::vector<std::string_view>::const_iterator end,
                                                     std::string_view text);

// An id as it appears in a message: in double quotes, with backslash, quote, tab, line feed, carriage return
// and NUL escaped, and controls, characters that are not printable and combining characters as \u{hex}.
std::string quoted_id(std::string_view id);

// "0.8"-style shortest decimal of a double, and the three-decimal form of a similarity.
std::string shortest_decimal(double value);
std::string three_decimals(double value);

}  // namespace quirewell::a11y_audit
