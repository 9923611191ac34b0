#include "html_dom/dom.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <variant>
#include <vector>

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

// Child lists against a vector model: parsed lists (arrays from the parse's arena) and built ones (heap arrays),
// changed through every operation that changes them, across the inline, arena and heap sizes.
TEST(Dom, ChildListsAgreeWithAVectorModel) {
    struct Case {
        const char* name;
        bool parsed;       // the parent comes from a parse, so its list was built in the arena
        int parsed_children;  // 3: an array in the arena; 300: past the longest list kept there, a heap array
        int operations;
    };
    const Case cases[] = {{"built", false, 0, 2000}, {"parsed-long", true, 300, 2000}, {"parsed-short", true, 3, 40}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DomHandle document;
        DomHandle parent;
        if (c.parsed) {
            std::string html = "<div id=p>";
            for (int i = 0; i < c.parsed_children; ++i) html += "<i></i>";
            document = parse_html_document(html);
            parent = document->children()[0]->children()[1]->children()[0];
        } else {
            parent = create_element_node("div", kXhtmlNamespace, {});
        }
        std::vector<DomHandle> model = node_children(parent);
        std::mt19937 rng(7);
        for (int step = 0; step < c.operations; ++step) {
            const std::size_t size = model.size();
            const unsigned op = rng() % 4;
            if (op == 0 || size == 0) {
                auto child = create_element_node("a", kXhtmlNamespace, {});
                append_child(parent, child);
                model.push_back(child);
            } else if (op == 1) {
                const std::size_t index = rng() % (size + 2);  // past the end: clamped
                auto child = DomNode::make_text("t");
                insert_at(parent, index, child);
                model.insert(model.begin() + static_cast<std::ptrdiff_t>(std::min(index, size)), child);
            } else if (op == 2) {
                const std::size_t index = rng() % size;
                auto child = DomNode::make_comment("c");
                insert_before(parent, child, model[index]);
                model.insert(model.begin() + static_cast<std::ptrdiff_t>(index), child);
            } else {
                const std::size_t index = rng() % size;
                DomHandle removed = model[index];
                remove_child(parent, removed.get());
                model.erase(model.begin() + static_cast<std::ptrdiff_t>(index));
                EXPECT_EQ(removed->parent(), nullptr);
            }
            const auto& children = parent->children();
            ASSERT_EQ(children.size(), model.size()) << step;
            ASSERT_TRUE(std::equal(children.begin(), children.end(), model.begin(), model.end())) << step;
            ASSERT_TRUE(std::equal(children.rbegin(), children.rend(), model.rbegin(), model.rend())) << step;
            if (!model.empty()) {
                EXPECT_EQ(children.front(), model.front());
                EXPECT_EQ(children.back(), model.back());
                EXPECT_EQ(children[model.size() / 2], model[model.size() / 2]);
                EXPECT_EQ(model.back()->parent(), parent);
            }
        }
    }
}

// A node kept after its tree is released keeps its own subtree, and loses its parent and its siblings.
TEST(Dom, KeptNodesOutliveTheirParsedTree) {
    auto document = parse_html_document("<div><p>a<b>b</b>c</p><p>d</p><ul><li>e<li>f</ul></div>");
    DomHandle div = document->children()[0]->children()[1]->children()[0];
    DomHandle first_p = div->children()[0];
    DomHandle li = div->children()[2]->children()[1];
    div.reset();
    document.reset();
    EXPECT_EQ(first_p->parent(), nullptr);
    EXPECT_EQ(text_content(*first_p), "abc");
    ASSERT_EQ(first_p->children().size(), 3u);
    EXPECT_EQ(first_p->children()[1]->parent(), first_p);
    EXPECT_EQ(li->parent(), nullptr);
    EXPECT_EQ(text_content(*li), "f");
    // Still an ordinary node: it takes new children.
    append_child(first_p, DomNode::make_text("z"));
    EXPECT_EQ(text_content(*first_p), "abcz");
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

TEST(HtmlParser, ElementsOfOneNameShareTheirNameRecord) {
    // Two p elements, a b re-created in the second paragraph, an abc element in two namespaces.
    auto doc = parse_html_document("<p><b class=x>1<p>2<abc></abc><svg><abc/></svg>");
    std::vector<const DomNode*> elements;
    std::vector<const DomNode*> stack{doc.get()};
    while (!stack.empty()) {
        const DomNode* n = stack.back();
        stack.pop_back();
        if (n->is_element()) elements.push_back(n);
        const auto& children = n->children();
        for (auto it = children.rbegin(); it != children.rend(); ++it) stack.push_back(it->get());
    }
    std::vector<std::string> names;
    for (const DomNode* e : elements) names.push_back(e->local_name() + "@" + e->namespace_uri());
    const std::string x(kXhtmlNamespace), svg(kSvgNamespace);
    ASSERT_EQ(names, (std::vector<std::string>{"html@" + x, "head@" + x, "body@" + x, "p@" + x, "b@" + x, "p@" + x,
                                               "b@" + x, "abc@" + x, "svg@" + svg, "abc@" + svg}));
    auto name_of = [](const DomNode* e) { return std::get<ElementData>(e->data()).name; };
    auto attributes_of = [](const DomNode* e) { return std::get<ElementData>(e->data()).attributes.get(); };
    EXPECT_EQ(name_of(elements[3]), name_of(elements[5]));
    EXPECT_EQ(name_of(elements[4]), name_of(elements[6]));
    EXPECT_EQ(attributes_of(elements[4]), attributes_of(elements[6]));
    EXPECT_NE(name_of(elements[7]), name_of(elements[9]));
    // Elements made one by one get their own record.
    EXPECT_NE(name_of(create_element_node("p", kXhtmlNamespace, {}).get()),
              name_of(create_element_node("p", kXhtmlNamespace, {}).get()));
}

TEST(Dom, TextNodesTakeAppendedText) {
    auto parent = create_element_node("div", kXhtmlNamespace, {});
    append_text(parent, "a");
    append_text(parent, "");
    append_text(parent, "b");
    ASSERT_EQ(parent->children().size(), 1u);
    append_to_text_node(*parent->children()[0], "c");
    append_to_text_node(*parent, "ignored");  // not a Text node
    EXPECT_EQ(parent->children()[0]->text(), "abc");
    EXPECT_EQ(text_content(*parent), "abc");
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
    // A truncated sequence is not white space, even when the byte after it is: the ASCII space stays behind it.
    EXPECT_EQ(trim_unicode_whitespace("\xE2\x80 x"), "\xE2\x80 x");
    EXPECT_EQ(trim_unicode_whitespace("\xC0\xA0x\xC0\xA0"), "\xC0\xA0x\xC0\xA0");  // nor is an overlong space
}

}  // namespace
}  // namespace quirewell::html_dom
