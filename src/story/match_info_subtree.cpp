/*
 * Forwards to the style tree builders: one starts its records at the element itself, the other at
 * the children of the node.
 */
#include "story/match_info_subtree.h"

#include "style/dom_match.h"

namespace quirewell::story {

style::ElementTree element_match_info_subtree(const html_dom::DomNode& element) {
    return style::build_element_subtree_match_tree(element);
}

style::ElementTree element_children_match_info(const html_dom::DomNode& parent) {
    return style::build_element_match_tree(parent);
}

}  // namespace quirewell::story
