#pragma once

// The prepared stylesheet of a document: style rules split by importance, each with its parsed selector,
// specificity, source order, cascade layer, enclosing @container queries and @scope conditions; :root fallback
// blocks; @counter-style, @property and @font-face tables; layer names. @media and @supports are decided while
// building. Candidate-rule indexes (by id, class, tag, unkeyed) let the cascade test only the rules that can
// match an element.

#include <cstdint>
#include <array>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "css_syntax/css_rules.h"
#include "style/condition_query.h"
#include "core/diagnostics.h"
#include "style/media_query.h"
#include "style/font_face.h"
#include "style/list_style.h"
#include "style/selector.h"
#include "style/selector_match.h"
#include "style/specified_style.h"

namespace quirewell::style {

struct ContainerQuery {
    std::optional<ContainerCondition> condition;  // absent for a name-only query
    std::optional<std::string> name;              // ASCII lower-cased
};

struct StyleRule {
    style::DeclarationBlock declarations;
    std::optional<std::uint32_t> layer;
    style::ComplexSelector selector;
    std::vector<ContainerQuery> container_queries;  // outermost first
    std::vector<style::ScopeCondition> scopes;      // outermost first
    std::string selector_text;
    std::uint32_t source_order = 0;
    style::Specificity specificity;
};

struct PropertyRegistration {
    std::string syntax;
    std::optional<std::string> initial_value;
    bool inherits = false;
};

// Rule positions filed under one key of each rule's subject compound (its id, else its first class, else its
// type, else unkeyed): a rule can match only an element that carries that key, and filing it once means an
// element meets each rule at most once, so the candidates of an element are a merge of a few ascending lists.
// Every list ascending.
struct RuleIndex {
    std::unordered_map<std::string, std::vector<std::uint32_t>> by_id;
    std::unordered_map<std::string, std::vector<std::uint32_t>> by_class;
    std::unordered_map<std::string, std::vector<std::uint32_t>> by_tag;
    std::vector<std::uint32_t> unkeyed;
    // The pseudo-element each rule is written for, by position (selector_pseudo_element), worked out once per
    // style sheet instead of once per element and generated box.
    std::vector<PseudoElement> pseudo_of_rule;
    // Per pseudo-element value, the elements its rules can be candidates for: every element once one rule is
    // keyed by id or class or not keyed (or the tags grew past a few), else the subject tags listed. Most
    // elements ask for ::before and ::after that no rule is written for, and then need no candidate search.
    struct PseudoKeys {
        bool any_element = false;
        std::vector<std::string> tags;
    };
    std::array<PseudoKeys, 8> pseudo_keys;
};

struct Stylesheet {
    std::vector<StyleRule> normal_rules;
    std::vector<StyleRule> important_rules;
    std::uint32_t next_source_order = 0;
    std::vector<style::DeclarationBlock> root_normal_blocks;
    std::vector<style::DeclarationBlock> root_important_blocks;
    std::map<std::string, style::AnonymousListStyleSymbols> counter_styles;
    std::map<std::string, PropertyRegistration> registered_properties;
    std::map<std::string, std::vector<style::FontFaceRule>> font_faces;
    std::map<std::string, std::uint32_t> layer_names;
    std::uint32_t layer_count = 0;
    bool has_positional_selectors = false;
    bool has_sibling_selectors = false;
    // Candidate-rule indexes over normal_rules and important_rules; filled by index_stylesheet once both builds
    // (user-agent, then document) are done.
    RuleIndex normal_index;
    RuleIndex important_index;
};

// Build context; copied and extended for nested blocks, so the caller's context never changes.
struct BuildContext {
    std::optional<std::uint32_t> layer;
    std::optional<std::string> layer_name;
    std::vector<ContainerQuery> container_queries;
    std::vector<style::ScopeCondition> scopes;
    core::DiagnosticsSink* log = nullptr;
    MediaEnvironment media;
    PreferPrint prefer_print = PreferPrint::No;
};

// Appends the rules to `sheet`; never fails (what cannot be used is dropped and, with a log, counted).
void build_stylesheet(const std::vector<css_syntax::CssRule>& rules, Stylesheet& sheet, const BuildContext& context);

std::uint32_t intern_layer_name(const std::string& full_name, std::map<std::string, std::uint32_t>& names,
                                std::uint32_t& count);
std::optional<std::string> find_descriptor_value(const std::vector<css_syntax::CssDeclaration>& declarations,
                                                 std::string_view name);

RuleIndex build_rule_index(const std::vector<StyleRule>& rules);

// Builds both candidate-rule indexes of a finished stylesheet.
void index_stylesheet(Stylesheet& sheet);

// The rule positions that may match `element` (by its id, classes, tag, plus every unkeyed rule), ascending and
// without repeats. `out` is reused across calls to avoid allocating per element.
void find_candidate_rules(const RuleIndex& index, const style::ElementMatchInfo& element,
                          std::vector<std::uint32_t>& out);

}  // namespace quirewell::style
