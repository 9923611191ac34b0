#pragma once

// Builds the selector-matching records of a parsed HTML document: one ElementMatchInfo per element, in document
// pre-order, with links, sibling and type positions, inherited language and direction, and the :empty flag.

#include <cstdint>

#include "html_dom/dom.h"
#include "style/selector_match.h"

namespace quirewell::style {

// The records of every element under `document`, in pre-order. Walks the tree with an explicit stack. The records
// borrow the document's attribute values: the document must outlive the tree (a temporary one is refused).
ElementTree build_element_match_tree(const html_dom::DomHandle& document);
ElementTree build_element_match_tree(html_dom::DomHandle&& document) = delete;
ElementTree build_element_match_tree(const html_dom::DomNode& document);
// The records of the top `levels` levels of nodes under `document` (1: the document's element children, 2: theirs
// too, ...), in pre-order: each the record build_element_match_tree gives it, except that the elements of the last
// level have no children (their :empty flag still reads their content). For styling the top elements alone, when
// no selector looks at descendants (:has()).
ElementTree build_element_match_tree_top(const html_dom::DomNode& document, std::uint32_t levels);
// The records of `element` and every element below it, the element first (a root, without the siblings and the
// inherited language or direction it has in its document), its descendants after it in pre-order. Empty for a
// node that is not an element. Walks the tree with an explicit stack.
ElementTree build_element_subtree_match_tree(const html_dom::DomNode& element);

}  // namespace quirewell::style
