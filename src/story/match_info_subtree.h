#pragma once
// The selector-matching records of a whole element subtree, for story steps that look below an element: the
// element with its element descendants, or every element child of a node with theirs. The records live in the
// returned tree; each record's children list links its element children in document order, and text, comments
// and other nodes have no record.
#include "html_dom/dom.h"
#include "style/selector_match.h"

namespace quirewell::story {

// `element` and its element descendants: elements[0] is the element itself (no preceding-sibling records), the
// rest follow in pre-order. Empty for a node that is not an element. Depth costs no native stack.
style::ElementTree element_match_info_subtree(const html_dom::DomNode& element);

// The element children of `parent`, each with its descendants: root_list holds one record per element child,
// in document order (empty when there is none).
style::ElementTree element_children_match_info(const html_dom::DomNode& parent);

}  // namespace quirewell::story
