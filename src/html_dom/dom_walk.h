#pragma once

// Lazy walks over the DOM, one node per call of next(): the descendants of a node in document order, and a node
// with its ancestors. Each walk holds its own handles (dropping it releases them) and reads the tree on the
// thread that owns the document.

#include <cstddef>
#include <vector>

#include "html_dom/dom.h"

namespace quirewell::html_dom {

// The descendants of a start node in pre-order: a node before its children, children in document order, a whole
// subtree before the next sibling. The start node itself is not yielded. A node's children are captured when the
// node is yielded, so changes the caller makes to the children of a node it already received do not change what
// the walk visits.
class DomPreorder {
public:
    explicit DomPreorder(const DomHandle& start);
    // The next descendant, or null at the end.
    DomHandle next();

private:
    void push_children_of(const DomHandle& node);
    std::vector<DomHandle> stack_;  // the top (last element) is the next node
};

// The start node, then its parent, and so on up to a node without a parent (or whose parent has been released).
class DomAncestors {
public:
    explicit DomAncestors(DomHandle start) : current_(std::move(start)) {}
    // The next node, or null at the end.
    DomHandle next();

private:
    DomHandle current_;
};

// Takes up to n steps of an ancestor walk; the number of steps still missing when the walk ended first, else 0.
std::size_t skip_dom_ancestors(DomAncestors& walk, std::size_t n);

}  // namespace quirewell::html_dom
