/*
 * Checks which element contents count as plain inline content, and how a page property becomes a
 * break record. Fixture does the work that both tests share: it parses a stylesheet and a page,
 * computes the element styles from the root down and keeps the first div with what
 * is_plain_inline_content takes. The first test puts body fragments into a page and compares the
 * verdicts with a table. The second reads the div's computed style alone and turns it into break
 * properties.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "story/box_style.h"
#include "story/plain_inline.h"
#include "css_syntax/css_rules.h"
#include "style/stylesheet.h"
#include "html_dom/html_parser.h"
#include "style/dom_match.h"

namespace quirewell::story {
namespace {

namespace cq = style;

// The document's first `div` with its match record, computed style and its ancestors' styles, computed down the
// element path under `css`.
struct Fixture {
    cq::Stylesheet sheet;
    style::StyleContext context;
    html_dom::DomHandle document;
    style::ElementTree tree;
    const html_dom::DomNode* p = nullptr;
    const style::ElementMatchInfo* info = nullptr;
    style::ElementStyle own;
    style::AncestorRecords ancestors;

    // The sheet is built and indexed before context points at it. context.sheet and info point
    // into members of this very object, so a copied Fixture would still look into the one it came
    // from.
    Fixture(std::string_view html, std::string_view css) {
        cq::BuildContext build;
        // The base rules come first, so a case's own rule wins where specificity is equal. Spans
        // are left out of them, so a case has to make a span a block itself.
        const std::string all = std::string("html, body, p, div { display: block } ") + std::string(css);
        cq::build_stylesheet(css_syntax::parse_stylesheet_recovering(all, {}), sheet, build);
        cq::index_stylesheet(sheet);
        context.sheet = &sheet;
        document = html_dom::parse_html_document(html);
        tree = style::build_element_match_tree(*document);
        // Element nodes in document order match the records one to one.
        std::vector<const html_dom::DomNode*> nodes;
        std::vector<const html_dom::DomNode*> stack{document.get()};
        while (!stack.empty()) {
            const html_dom::DomNode* n = stack.back();
            stack.pop_back();
            if (n->is_element()) nodes.push_back(n);
            // The stack gives back the node pushed last, so children go on in reverse: of a div
            // followed by a p, the p is pushed first and the div comes off first, which is
            // document order.
            for (auto it = n->children().rbegin(); it != n->children().rend(); ++it) stack.push_back(it->get());
        }
        std::vector<style::ElementStyle> styles(tree.elements.size());
        for (std::size_t i = 0; i < tree.elements.size(); ++i) {
            const style::ElementMatchInfo& e = tree.elements[i];
            const style::ElementStyle* parent = nullptr;
            style::AncestorRecords path;
            for (const auto* a = e.parent; a != nullptr; a = a->parent) path.insert(path.begin(), a);
            // The parent's index is its record's distance from the start of tree.elements. A
            // parent precedes its children in document order, so its entry is already computed,
            // and styles never grows, so the pointer into it stays valid.
            if (e.parent != nullptr) parent = &styles[std::size_t(e.parent - tree.elements.data())];
            styles[i] = style::compute_element_style(context, e, parent, nodes[i]->attribute("style"), path);
            // The div's own style was computed with path alone, while the ancestors kept for the
            // test end with the div itself: html, body, div, the chain that its children see.
            if (e.tag == "div" && p == nullptr) {
                p = nodes[i];
                info = &e;
                own = styles[i];
                ancestors = path;
                ancestors.push_back(&e);
            }
        }
    }

    bool plain() const { return is_plain_inline_content(*p, context, *info, own, ancestors); }
};

TEST(PlainInlineContent, Cases) {
    struct Case {
        const char* name;
        const char* body;
        const char* css;
        bool plain;
    };
    // An img under display: none no longer counts, but a true data-qw-a11y-only refuses the
    // content even on a hidden span. Its value is read without regard to case or outer spaces: '
    // Yes ' and a bare attribute are true, 'no' is false.
    const Case cases[] = {
        {"empty", "<div></div>", "", true},
        {"text and comment", "<div>a<!-- c -->b</div>", "", true},
        {"br", "<div>a<br>b</div>", "", true},
        {"hr", "<div>a<hr>b</div>", "", false},
        {"same-style span", "<div>a <span>b</span> c</div>", "", true},
        {"bolder span", "<div>a <span>b</span></div>", "span { font-weight: bold }", false},
        {"coloured span", "<div>a <span>b</span></div>", "span { color: red }", false},
        {"span with padding", "<div>a <span>b</span></div>", "span { padding: 1px }", false},
        {"span with background", "<div>a <span>b</span></div>", "span { background-color: red }", false},
        {"relative span", "<div>a <span>b</span></div>", "span { position: relative }", false},
        {"contents span", "<div><span>b</span></div>", "span { display: contents }", true},
        {"contents span with a bold child", "<div><span><b>x</b></span></div>",
         "span { display: contents } b { font-weight: bold }", false},
        {"block span", "<div><span>b</span></div>", "span { display: block }", false},
        {"hidden img", "<div>a<img src='x.png'></div>", "img { display: none }", true},
        {"img", "<div>a<img src='x.png'></div>", "", false},
        {"upper-case IMG", "<div>a<IMG src='x.png'></div>", "", false},
        {"svg", "<div>a<svg></svg></div>", "", false},
        {"input", "<div>a<input></div>", "", false},
        {"a11y-only truthy", "<div>a<span data-qw-a11y-only=' Yes '>b</span></div>", "", false},
        {"a11y-only empty", "<div>a<span data-qw-a11y-only>b</span></div>", "", false},
        {"a11y-only hidden", "<div>a<span data-qw-a11y-only='on'>b</span></div>", "span { display: none }", false},
        {"a11y-only falsy", "<div>a<span data-qw-a11y-only='no'>b</span></div>", "", true},
        {"::before on a span", "<div>a<span>b</span></div>", "span::before { content: '' }", false},
        {"::after on a span", "<div>a<span>b</span></div>", "span::after { content: 'x' }", false},
        {"deep bold", "<div><span><span><b>x</b></span></span></div>", "b { font-weight: bold }", false},
        {"deep same", "<div><span><span><b>x</b></span></span></div>", "", true},
        {"first failing child ends it", "<div><span>x</span><img></div>", "span { color: red }", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Fixture f(std::string("<html><body>") + c.body + "</body></html>", c.css);
        ASSERT_NE(f.p, nullptr);
        EXPECT_EQ(f.plain(), c.plain);
    }
}

// The page property reaches the box's break record as the trimmed name with its FNV-1a 64 key.
TEST(NamedPage, FromTheStylesheetToTheBreakRecord) {
    // A missing key stands for two outcomes, told apart by name: with a name the record must not
    // hold the key of "cover", and with an empty name it must hold no page at all.
    struct Case {
        const char* css;
        std::optional<std::uint64_t> key;
        const char* name;
    };
    const Case cases[] = {
        {"div { page: cover }", 0xaa19a78e404dea20ull, "cover"},
        {"div { page:   cover  }", 0xaa19a78e404dea20ull, "cover"},
        {"div { page: Cover }", std::nullopt, "Cover"},  // names keep their case: another key
        {"div { page: auto }", std::nullopt, ""},
        {"", std::nullopt, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.css);
        const Fixture f("<html><body><div>x</div></body></html>", c.css);
        const flowable::BreakProperties b = break_properties_of(*f.own.style);
        EXPECT_EQ(b.page_name.view(), c.name);
        if (c.key) {
            EXPECT_EQ(b.page, c.key);
        } else if (std::string_view(c.name).empty()) {
            EXPECT_FALSE(b.page.has_value());
        } else {
            EXPECT_NE(b.page, 0xaa19a78e404dea20ull);
        }
    }
}

}  // namespace
}  // namespace quirewell::story
