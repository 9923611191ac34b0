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
