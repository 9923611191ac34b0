/*
 * Steps down a subtree with an explicit stack of handles, and up a parent chain with one current
 * handle, without recursion.
 */
#include "html_dom/dom_walk.h"

#include <utility>

namespace quirewell::html_dom {

DomPreorder::DomPreorder(const DomHandle& start) { push_children_of(start); }

void DomPreorder::push_children_of(const DomHandle& node) {
    std::vector<DomHandle> children = node_children(node);
    // Pushed in reverse so that the first child ends on top: children a, b, c are stacked c, b, a
    // and a is popped first.
    for (auto it = children.rbegin(); it != children.rend(); ++it) stack_.push_back(std::move(*it));
}

DomHandle DomPreorder::next() {
    if (stack_.empty()) return nullptr;
    DomHandle node = std::move(stack_.back());
    stack_.pop_back();
    push_children_of(node);
    return node;
}

DomHandle DomAncestors::next() {
    DomHandle taken = std::move(current_);
    if (taken) current_ = taken->parent();
    return taken;
}

std::size_t skip_dom_ancestors(DomAncestors& walk, std::size_t n) {
    for (std::size_t taken = 0; taken < n; ++taken) {
        if (walk.next() == nullptr) return n - taken;
    }
    return 0;
}

}  // namespace quirewell::html_dom
