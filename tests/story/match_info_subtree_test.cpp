/*
 * Parses small HTML documents and checks that the match records built from a DOM node mirror its
 * element tree: nesting, order and id, with text and comments left out. find() picks the start
 * node out of the parsed document, and shape() turns the records into a string such as "div(a(i)
 * b)", so that a mismatch prints as two readable trees. One test covers a node with its
 * descendants, one covers its children alone. The deep test avoids shape(), which recurses, and
 * compares record counts instead.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "html_dom/html_parser.h"
#include "story/match_info_subtree.h"

namespace quirewell::story {
namespace {

// The first element named `tag` under `node`, depth first (an explicit stack: the deep fixture is 100,000 deep).
const html_dom::DomNode* find(const html_dom::DomNode& node, std::string_view tag) {
    std::vector<const html_dom::DomNode*> stack{&node};
    while (!stack.empty()) {
        const html_dom::DomNode* n = stack.back();
        stack.pop_back();
        if (n->is_element() && n->local_name() == tag) return n;
        // Pushed last to first, so that the first child is popped first and the walk follows
        // document order. Pushed forwards, a later sibling's match would win over an earlier one.
        for (auto it = n->children().rbegin(); it != n->children().rend(); ++it) stack.push_back(it->get());
    }
    return nullptr;
}

// The record as "tag(child child ...)", descending through the children lists.
std::string shape(const style::ElementMatchInfo& e) {
    std::string out = e.tag;
    if (e.children.empty()) return out;
    out += "(";
    // One native call per nesting level, so this suits only shallow fixtures. The separator goes
    // before each child except the first.
    for (std::size_t i = 0; i < e.children.size(); ++i) out += (i ? " " : "") + shape(*e.children[i]);
    return out + ")";
}

TEST(MatchInfoSubtree, ElementWithItsDescendants) {
    struct Case {
        const char* html;
        const char* shape;
    };
    const Case cases[] = {
        {"<div id=t>only text</div>", "div"},
        {"<div id=t><a><i></i></a>text<b></b><!-- c --><em>x<u></u></em></div>", "div(a(i) b em(u))"},
        {"<section id=t><div><p><span></span></p></div></section>", "section(div(p(span)))"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.html);
        const html_dom::DomHandle document = html_dom::parse_html_document(c.html);
        const html_dom::DomNode* body = find(*document, "body");
        ASSERT_NE(body, nullptr);
        const html_dom::DomNode* target = nullptr;
        // Each fixture puts a single element in the body, so keeping the last element child found
        // is the same as keeping the only one.
        for (const html_dom::DomHandle& child : body->children())
            if (child->is_element()) target = child.get();
        ASSERT_NE(target, nullptr);
        const style::ElementTree tree = element_match_info_subtree(*target);
        // Stops here on an empty tree, because front() on an empty vector is undefined.
        ASSERT_FALSE(tree.elements.empty());
        EXPECT_EQ(shape(tree.elements.front()), c.shape);
        EXPECT_EQ(tree.elements.front().previous_sibling(), nullptr);
        EXPECT_EQ(tree.elements.front().id.to_optional(), std::optional<std::string>("t"));
    }
    // A start node that is not an element yields no records at all, not a record without a tag.
    const html_dom::DomHandle document = html_dom::parse_html_document("<p>text</p>");
    const html_dom::DomNode* p = find(*document, "p");
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(element_match_info_subtree(*p->children().front()).elements.empty());  // a text node
}

TEST(MatchInfoSubtree, ChildrenOfANodeInDocumentOrder) {
    const html_dom::DomHandle document =
        html_dom::parse_html_document("<div><a><i></i></a> text <b></b><!-- c --><em><u></u></em></div><p>t</p>");
    // Here the div itself gets no root record: the list starts at its element children, each with
    // its own descendants.
    const style::ElementTree tree = element_children_match_info(*find(*document, "div"));
    std::vector<std::string> shapes;
    for (const style::ElementMatchInfo* e : tree.root_list) shapes.push_back(shape(*e));
    EXPECT_EQ(shapes, (std::vector<std::string>{"a(i)", "b", "em(u)"}));
    EXPECT_TRUE(element_children_match_info(*find(*document, "p")).root_list.empty());
}

TEST(MatchInfoSubtree, DeepTreesNeedNoNativeStack) {
    constexpr int kDepth = 100000;
    std::string html;
    // The divs are never closed. The parser closes them at the end of the input, which leaves the
    // span inside the innermost one.
    for (int i = 0; i < kDepth; ++i) html += "<div>";
    html += "<span></span>";
    const html_dom::DomHandle document = html_dom::parse_html_document(html);
    const html_dom::DomNode* body = find(*document, "body");
    ASSERT_NE(body, nullptr);
    const style::ElementTree tree = element_match_info_subtree(*body);
    // The parser may cap nesting; every element it kept is described exactly once.
    std::size_t elements = 0;
    // The count starts at the body itself, as the tree does. Order is irrelevant to a count, so
    // children are pushed forwards here.
    std::vector<const html_dom::DomNode*> stack{body};
    while (!stack.empty()) {
        const html_dom::DomNode* n = stack.back();
        stack.pop_back();
        if (n->is_element()) ++elements;
        for (const html_dom::DomHandle& c : n->children()) stack.push_back(c.get());
    }
    EXPECT_EQ(tree.elements.size(), elements);
    // The span is the last element in document order, so finding it at the back shows that its
    // ancestors were stored before it.
    EXPECT_EQ(tree.elements.back().tag, "span");
}

}  // namespace
}  // namespace quirewell::story
