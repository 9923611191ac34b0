#pragma once

// The small selector engine of SVG style elements: type, id and class selectors joined by descendant
// combinators, nothing else. Each selector of a style rule becomes one SvgStyleRule with its own copy of the
// declarations and the rule's source-order number. @media blocks apply whatever their query.

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "css_syntax/css_rules.h"
#include "xml/xml_parser.h"

namespace quirewell::svg {

struct SelectorCompound {
    std::vector<std::string> classes;      // as written
    std::optional<std::string> type_name;  // ASCII lower-cased
    std::optional<std::string> id;         // as written
};

struct SvgStyleRule {
    std::vector<SelectorCompound> compounds;  // left to right; the last is the subject
    std::uint16_t ids = 0;
    std::uint16_t classes = 0;
    std::uint16_t types = 0;
    std::vector<css_syntax::CssDeclaration> declarations;
    std::uint32_t source_order = 0;
};

// Appends the records of one style sheet's rules. `counter` grows by one for every style rule met (also for one
// that yields nothing); at-rules other than @media are ignored.
void collect_svg_style_rules(const std::vector<css_syntax::CssRule>& rules, std::vector<SvgStyleRule>& out,
                             std::uint32_t& counter);

// Type (ASCII case-insensitive against the local name), id and classes (byte for byte) all hold.
bool svg_compound_matches(const xml::XmlDocument& document, std::uint32_t element, const SelectorCompound& compound);

// The subject matches the element and every earlier compound matches some ancestor of the element matched by
// the compound to its right, the nearest one taken. A rule without compounds never matches.
bool svg_rule_matches(const xml::XmlDocument& document, std::uint32_t element, const SvgStyleRule& rule);

// The matching rules of an element, in list order, yielded one at a time.
class SvgRuleMatches {
public:
    SvgRuleMatches(const std::vector<SvgStyleRule>& rules, const xml::XmlDocument& document, std::uint32_t element)
        : rules_(rules), document_(document), element_(element) {}
    // The next matching rule, or null at the end.
    const SvgStyleRule* next();

private:
    const std::vector<SvgStyleRule>& rules_;
    const xml::XmlDocument& document_;
    std::uint32_t element_;
    std::size_t position_ = 0;
};

// The rules of a document filed by their subject's id, else its first class, else its type, so an element is
// tested only against rules that can match it (the rule list itself keeps its order).
class SvgRuleIndex {
public:
    explicit SvgRuleIndex(const std::vector<SvgStyleRule>& rules);
    // The positions in the rule list of the rules that may match the element, ascending.
    void candidates(const xml::XmlDocument& document, std::uint32_t element, std::vector<std::uint32_t>& out) const;

private:
    std::unordered_map<std::string, std::vector<std::uint32_t>> by_id_;
    std::unordered_map<std::string, std::vector<std::uint32_t>> by_class_;
    std::unordered_map<std::string, std::vector<std::uint32_t>> by_type_;  // lower-cased
};

// The matching rules of an element sorted (stably) by ids, classes, types, source order. With an index of the same
// rules only its candidates are tested (the result is the same). `tested`, when given, receives how many rules
// were tested.
std::vector<const SvgStyleRule*> svg_matching_rules_in_order(const std::vector<SvgStyleRule>& rules,
                                                              const xml::XmlDocument& document, std::uint32_t element,
                                                              const SvgRuleIndex* index = nullptr,
                                                              std::size_t* tested = nullptr);

}  // namespace quirewell::svg
