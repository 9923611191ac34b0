#include "html_dom/dom.h"

#include <gtest/gtest.h>

#include "html_dom/html_parser.h"
#include "html_dom/query.h"

namespace quirewell::html_dom {
namespace {

TEST(Dom, AttributesIterateInNameOrderAndLookUpIgnoringCase) {
    AttributeMap attributes;
    add_attribute(attributes, "style", "s");
    add_attribute(attributes, "id", "i");
    add_attribute(attributes, "class", "c");
    add_attribute(attributes, "ID", "ignored");
    std::vector<std::string> names;
    for (const auto& [key, value] : attributes) names.push_back(key.local_name);
    EXPECT_EQ(names, (std::vector<std::string>{"class", "id", "style"}));
    EXPECT_EQ(get_attribute(attributes, "ID").value_or(""), "i");
    attributes.emplace(AttributeName{"urn:x", "lang"}, "x");
    EXPECT_FALSE(get_attribute(attributes, "lang").has_value());
}

TEST(Dom, LinksAndLifetime) {
    auto parent = create_element_node("div", kXhtmlNamespace, {});
    auto a = create_element_node("a", kXhtmlNamespace, {});
    auto b = create_element_node("b", kXhtmlNamespace, {});
    auto stranger = create_element_node("x", kXhtmlNamespace, {});
    append_child(parent, a);
    insert_before(parent, b, a);
    auto c = create_element_node("c", kXhtmlNamespace, {});
    insert_before(parent, c, stranger);  // not a child: appended
    auto kids = node_children(parent);
    ASSERT_EQ(kids.size(), 3u);
    EXPECT_EQ(kids[0], b);
    EXPECT_EQ(kids[1], a);
    EXPECT_EQ(kids[2], c);
    EXPECT_EQ(a->parent(), parent);

    // Re-appending elsewhere re-points the parent link and leaves the old parent's vector alone.
    auto other = create_element_node("p", kXhtmlNamespace, {});
    append_child(other, a);
    EXPECT_EQ(a->parent(), other);
    EXPECT_EQ(parent->children().size(), 3u);

    EXPECT_TRUE(node_children(b).empty());
    parent.reset();
    EXPECT_EQ(b->parent(), nullptr);  // the snapshot keeps children alive, the parent is gone
}

TEST(Dom, TextContentSkipsCommentsAndKeepsOrder) {
    auto doc = parse_html_document("<div>a<!--x--><span>b</span></div>");
    auto div = doc->children()[0]->children()[1]->children()[0];
    EXPECT_EQ(text_content(*div), "ab");
    auto comment = div->children()[1];
    EXPECT_EQ(text_content(*comment), "");
}

TEST(Dom, DeepTreesReleaseWithoutRecursion) {
    auto root = create_element_node("div", kXhtmlNamespace, {});
    DomHandle node = root;
    for (int i = 0; i < 1000000; ++i) {
        auto child = create_element_node("div", kXhtmlNamespace, {});
        append_child(node, child);
        node = child;
    }
    append_child(node, DomNode::make_text("x"));
    node.reset();
    EXPECT_EQ(text_content(*root), "x");
    root.reset();  // must not overflow the stack
}

TEST(Dom, PrecedingElementSiblings) {
    auto doc = parse_html_document("<div>t<a></a>u<b></b><c></c></div>");
    auto div = doc->children()[0]->children()[1]->children()[0];
    auto kids = node_children(div);
    EXPECT_TRUE(preceding_element_siblings(kids[1]).empty());  // a: only text before it
    auto before_c = preceding_element_siblings(kids[4]);
    ASSERT_EQ(before_c.size(), 2u);
    EXPECT_EQ(before_c[1], kids[3]);
    EXPECT_TRUE(preceding_element_siblings(div->parent()->parent()->parent()).empty());
}

TEST(HtmlParser, FormattingListKeepsThreeIdenticalEntries) {
    std::string html;
    for (int i = 0; i < 10000; ++i) html += "<b>";
    for (int i = 0; i < 10000; ++i) html += "<p>x";
    auto doc = parse_html_document(html);
    std::size_t elements = 0;
    std::vector<const DomNode*> stack{doc.get()};
    while (!stack.empty()) {
        const DomNode* n = stack.back();
        stack.pop_back();
        if (n->is_element()) ++elements;
        for (const auto& c : n->children()) stack.push_back(c.get());
    }
    EXPECT_LE(elements, 3u + 10000u + 10000u + 3u * 10000u);
}

TEST(HtmlParser, WhitespaceTrimUsesUnicodeWhiteSpace) {
    EXPECT_EQ(trim_unicode_whitespace("\xE3\x80\x80 a b\xC2\xA0\xE2\x80\xAF"), "a b");
    EXPECT_TRUE(is_whitespace_only("\t\x0B\xE2\x80\x8A"));
    EXPECT_FALSE(is_whitespace_only("\xE2\x80\x8B"));  // zero width space is not White_Space
}

}  // namespace
}  // namespace quirewell::html_dom
