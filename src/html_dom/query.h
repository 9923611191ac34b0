#pragma once

// Reading a parsed DOM: sibling lookup and the small selector language used to find elements
// ("link[rel][href]", "html > head > title"). Cascade matching is a different mechanism.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "html_dom/dom.h"

namespace quirewell::html_dom {

// The element children of the node's parent that come before the node, in document order (nearest last).
// Empty without a live parent; all element children when the node is not among them.
std::vector<DomHandle> preceding_element_siblings(const DomHandle& node);

}  // namespace quirewell::html_dom

namespace quirewell::html_dom {

enum class DomQueryAttributeOperator : std::uint8_t { Exists, Equals, Includes, DashMatch, Prefix, Suffix, Substring };
enum class DomQueryCombinator : std::uint8_t { Descendant, Child, NextSibling, SubsequentSibling };

struct DomQueryAttributeTest {
    std::string name;  // lower-cased
    DomQueryAttributeOperator op = DomQueryAttributeOperator::Exists;
    std::optional<std::string> value;  // absent for Exists only
};

struct DomQueryCompound {
    std::optional<std::string> tag;  // lower-cased; "*" is the universal tag
    std::optional<std::string> id;
    std::vector<std::string> classes;
    std::vector<DomQueryAttributeTest> attributes;
};

// Compounds in source order; combinator i stands between compound i and i + 1.
struct DomQuerySelector {
    std::vector<DomQueryCompound> compounds;
    std::vector<DomQueryCombinator> combinators;
};

// Every element of the subtree of `root` (root included) matching one selector of the comma-separated list,
// in document order, each once. The error is a message such as "empty selector" or "invalid compound selector".
core::Result<std::vector<DomHandle>, std::string> query_selector_all(const DomHandle& root, std::string_view selectors);
// The first element of query_selector_all; "selector matched no elements" when there is none.
core::Result<DomHandle, std::string> query_selector(const DomHandle& root, std::string_view selectors);
// One selector (no top-level commas).
core::Result<DomQuerySelector, std::string> parse_dom_query_selector(std::string_view text);
// Whether `element` matches compound `index` and, through the combinators, every compound before it.
bool match_dom_query_selector(const DomQuerySelector& selector, std::size_t index, const DomHandle& element);

}  // namespace quirewell::html_dom
