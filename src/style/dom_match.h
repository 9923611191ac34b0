#pragma once

// Builds the selector-matching records of a parsed HTML document: one ElementMatchInfo per element, in document
// pre-order, with links, sibling and type positions, inherited language and direction, and the :empty flag.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "html_dom/dom.h"
#include "style/selector_match.h"

namespace quirewell::style {

// The texts records borrow besides the document's own: languages, directions and lower-cased tag names, kept in
// `store` (which outlives every record that borrows them).
class MatchTexts {
public:
    explicit MatchTexts(std::vector<std::unique_ptr<const std::string>>& store) : store_(store) {}
    const std::string* keep(std::string text);
    // The lower-case form of an element's local name: the name itself when it is lower case already (borrowed from
    // the document), otherwise one kept copy per distinct name.
    MatchTag tag(const std::string& local_name);

private:
    std::vector<std::unique_ptr<const std::string>>& store_;
    std::unordered_map<std::string_view, const std::string*> lowered_;
};

// Fills `record`'s tag, id, classes, attributes, language and direction from the element `node`, which sets its
// own language or direction or inherits `lang` and `dir` (null for none).
void read_element_keys(const html_dom::DomNode& node, MatchTexts& texts, const std::string* lang,
                       const std::string* dir, ElementMatchInfo& record);

// Whether `node` holds an element or a text that is not empty: what keeps it from matching :empty.
bool has_element_or_text(const html_dom::DomNode& node);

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
