#pragma once

// The selector model and its hand-written parser: a complex selector is a row of compound selectors joined by
// combinators. Type, id and class names are folded to ASCII lower case at parse time so matching compares
// bytes. Parsing reports no messages: it yields a value or nothing; unsupported pseudo-classes become a
// component that never matches instead of failing the selector.

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

namespace quirewell::style {

enum class Combinator : std::uint8_t { Descendant = 0, Child = 1, NextSibling = 2, SubsequentSibling = 3 };

enum class AttributeOperator : std::uint8_t {
    Exists = 0, Equals = 1, Includes = 2, DashMatch = 3, Prefix = 4, Suffix = 5, Substring = 6
};

struct AttributeSelector {
    std::string name;                  // ASCII lower-cased, never empty
    std::optional<std::string> value;  // as written; absent for Exists and for an unreadable value
    bool case_insensitive = false;
    AttributeOperator op = AttributeOperator::Exists;
};

// Component kinds in their fixed order; the number is the kind other code tests (6..22 are positional).
enum class ComponentKind : std::uint8_t {
    Root, Scope, Empty, Defined, Dir, Lang,
    FirstChild, LastChild, OnlyChild, FirstOfType, LastOfType, OnlyOfType,
    NthChildEven, NthChildOdd, NthChildIndex, NthChild, NthChildOf, NthLastChild,
    NthOfTypeEven, NthOfTypeOdd, NthOfTypeIndex, NthOfType, NthLastOfType,
    Hover, Before, After, Marker, FootnoteCall, FootnoteMarker, FirstLetter, FirstLine,
    Unsupported, Not, Is, Where, Has
};

bool is_positional_kind(ComponentKind kind);

struct CompoundSelector;
struct RelativeSelector;
struct ComplexSelector;

// One pseudo-class or pseudo-element with its payload (which fields are used depends on the kind).
struct SelectorComponent {
    ComponentKind kind = ComponentKind::Unsupported;
    std::int32_t a = 0;                     // An+B kinds
    std::int32_t b = 0;
    std::uint32_t index = 0;                // NthChildIndex, NthOfTypeIndex (never 0)
    std::string text;                       // Dir, Lang
    std::vector<CompoundSelector> list;     // NthChildOf
    std::vector<ComplexSelector> selectors; // Not, Is, Where: a list of complex selectors
    std::vector<RelativeSelector> relative; // Has
};

struct CompoundSelector {
    std::optional<std::string> type_name;  // lower-cased; "*" for the universal selector
    std::optional<std::string> id;         // lower-cased
    std::vector<std::string> classes;      // lower-cased, in source order
    std::vector<AttributeSelector> attributes;
    std::vector<SelectorComponent> components;
};

struct RelativeSelector {
    Combinator combinator = Combinator::Descendant;
    CompoundSelector compound;
};

// combinators[i] joins compounds[i] and compounds[i + 1]; the last compound is the subject.
struct ComplexSelector {
    std::vector<CompoundSelector> compounds;
    std::vector<Combinator> combinators;
};

// One @scope level: an element matching a start selector is a scope root, one matching an end selector a limit.
struct ScopeCondition {
    std::vector<ComplexSelector> start;
    std::vector<ComplexSelector> end;
};

// Three 16-bit counts compared lexicographically; sums wrap at 16 bits.
struct Specificity {
    std::uint16_t ids = 0;
    std::uint16_t classes = 0;
    std::uint16_t types = 0;
    friend bool operator==(const Specificity&, const Specificity&) = default;
    friend auto operator<=>(const Specificity& x, const Specificity& y) {
        return std::tie(x.ids, x.classes, x.types) <=> std::tie(y.ids, y.classes, y.types);
    }
    Specificity& operator+=(const Specificity& o) {
        ids = std::uint16_t(ids + o.ids);
        classes = std::uint16_t(classes + o.classes);
        types = std::uint16_t(types + o.types);
        return *this;
    }
};

// One item of a selector list (the caller splits lists at top-level commas); nothing when it does not parse, or
// when it holds a :has() inside another :has(), which CSS does not allow.
std::optional<ComplexSelector> parse_complex_selector(std::string_view text);

// One compound selector; nothing when no part of it can be read.
std::optional<CompoundSelector> parse_compound_selector(std::string_view text);

// "name(a, b, ...)" for :not, :is and :where: the complex selectors that parse (a forgiving list: the items
// that do not parse are dropped), or nothing when none does.
std::optional<std::vector<ComplexSelector>> parse_selector_list_argument(std::string_view segment,
                                                                         std::string_view name);
std::vector<CompoundSelector> parse_forgiving_compound_list(const std::vector<std::string>& texts);
std::optional<std::string> functional_pseudo_argument(std::string_view segment, std::string_view name);
std::optional<RelativeSelector> parse_relative_selector(std::string_view text);

// An+B with the keywords odd and even; (a, b) or nothing.
std::optional<std::pair<std::int32_t, std::int32_t>> parse_nth_argument(std::string_view text);
std::optional<std::pair<std::int32_t, std::int32_t>> parse_an_plus_b(std::string_view text);
// Splits at the first " of " (any case); both sides trimmed and non-empty.
std::optional<std::pair<std::string, std::string>> split_of_selector(std::string_view text);

Specificity compound_specificity(const CompoundSelector& compound);
Specificity selector_specificity(const ComplexSelector& selector);

}  // namespace quirewell::style
