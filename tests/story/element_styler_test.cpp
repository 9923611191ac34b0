#include "story/element_styler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "story_fixture.h"
#include "style/dom_match.h"

namespace quirewell::story::testing {
namespace {

// The styler shares finished styles between elements whose parent style and matched rules are the same. Every
// element of documents whose siblings differ in what selectors, attributes, custom properties and the style
// attribute can see must get the style an unshared computation gives it.
TEST(ElementStyler, SharedStylesEqualUnsharedOnes) {
    struct Case {
        std::string html;
        std::string css;
    };
    const Case cases[] = {
        {"<p id=r><b>a</b> <i>b</i> <b>c</b> <b class=k>d</b> <b id=x>e</b> <b title=t>f</b> <b style='color: red'>g"
         "</b> <b>h</b></p><p><b>i</b><b lang=fr>j</b><b dir=rtl>k</b></p>",
         "b { color: blue } .k { font-size: 20px } #x { margin: 3px } [title] { font-style: italic } "
         "b:first-child { font-weight: 100 } b:last-child { letter-spacing: 2px } b:nth-child(3n) { color: green } "
         ":lang(fr) { text-transform: uppercase } b:empty { display: none } p:has(> b.k) b { word-spacing: 4px }"},
        {"<div id=r><section><p>a</p><p>b</p></section><section class=v><p>c</p><p>d</p></section></div>",
         ":root { --w: 10px } .v { --w: 30px } p { margin-left: var(--w) } p + p { padding: var(--w) } "
         "section ~ section p { text-indent: 5px }"},
        {"<div id=r><p class=a><b>x</b></p><p><b>y</b></p><p class=a><b>z</b></p></div>",
         ".a { font-size: 30px; color: red } b { margin: 1em }"},
        {"<div id=r><div class=c><span>a</span><span>b</span></div><div><span>c</span><span>d</span></div></div>",
         ".c { container-type: inline-size; width: 100pt } @container (width < 200pt) { span { color: red } } "
         "span::before { content: attr(class) }"},
        // Sheets without structural pseudo-classes or sibling combinators: siblings of equal keys take the style
        // of the one before without matching, so every key of an element's own must still tell siblings apart.
        {"<div id=r><p>a</p><p title=b>b</p><p title=c>c</p><p title=c>d</p><p class=k>e</p><p class=k>f</p>"
         "<p id=x>g</p><p>h</p><p lang=de>i</p><p lang=de>j</p><p dir=rtl>k</p><p></p><p></p><p>l</p>"
         "<p style='color: red'>m</p><p style='color: blue'>n</p><p style='color: blue'>o</p><p>p</p>"
         "<span>q</span><p data-n=1>r</p><p data-n=2>s</p><p data-n=2>t</p></div>",
         "p { color: gray } [title=c] { font-size: 20px } .k { margin: 2px } #x { padding: 3px } "
         "p:lang(de) { text-transform: uppercase } p:dir(rtl) { letter-spacing: 1px } p:empty { height: 5px } "
         "[data-n='2'] { word-spacing: 3px } p[style] { font-weight: bold }"},
        // Structural tests only inside :not(), :is() and the "of" list, and a :has() looking at the next sibling:
        // siblings must not share.
        {"<div id=r><p>a</p><p>b</p><p class=k>c</p><p>d</p><p class=k>e</p><p>f</p></div>",
         "p:not(:is(:nth-child(2))) { color: red } p:nth-child(2 of .k) { font-size: 20px } "
         "p:has(+ .k) { margin: 4px }"},
        {"<div id=r><section><p>a</p><p>b</p></section><section><p>c</p></section></div>",
         "@scope (section) to (p) { p { color: red } } p { --v: 1 } section p { margin: 1px }"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.css);
        StyledHtml doc(c.html, c.css);
        style::StyleContext unshared = doc.context;
        unshared.sharing = nullptr;
        // Styles every element in document order, as the walk does, and checks each against the unshared style.
        struct Open {
            const html_dom::DomNode* node;
            std::optional<style::ElementStyle> style;
        };
        std::vector<std::pair<const html_dom::DomNode*, std::size_t>> stack;  // node, depth of its parent
        std::vector<Open> open;                                               // styled ancestors, root first
        style::AncestorRecords records;
        for (auto it = doc.document->children().rbegin(); it != doc.document->children().rend(); ++it)
            stack.push_back({it->get(), 0});
        std::size_t checked = 0;
        while (!stack.empty()) {
            const auto [node, depth] = stack.back();
            stack.pop_back();
            if (!node->is_element()) continue;
            open.resize(depth);
            records.resize(depth);
            const style::ElementStyle* parent = depth == 0 ? nullptr : &*open.back().style;
            std::optional<style::ElementStyle> shared = doc.styler->style_of(*node, parent, records);
            ASSERT_TRUE(shared);
            const style::ElementMatchInfo* info = doc.styler->match_info(*node);
            std::optional<std::string_view> inline_style;
            if (const std::string_view* s = info->attribute("style")) inline_style = *s;
            const style::ElementStyle alone =
                style::compute_element_style(unshared, *info, parent, inline_style, records);
            EXPECT_TRUE(*shared->style == *alone.style) << "element " << info->tag << " #" << checked;
            ++checked;
            doc.styler->record_container_facts(*node, *shared->style);
            open.push_back({node, std::move(shared)});
            records.push_back(info);
            for (auto it = node->children().rbegin(); it != node->children().rend(); ++it)
                stack.push_back({it->get(), depth + 1});
        }
        EXPECT_GT(checked, 5u);
    }
}

// The elements of `document` in document order.
std::vector<const html_dom::DomNode*> elements_in_order_of(const html_dom::DomNode& document) {
    std::vector<const html_dom::DomNode*> elements;
    std::vector<const html_dom::DomNode*> stack{&document};
    while (!stack.empty()) {
        const html_dom::DomNode* node = stack.back();
        stack.pop_back();
        if (node->is_element()) elements.push_back(node);
        for (auto it = node->children().rbegin(); it != node->children().rend(); ++it) stack.push_back(it->get());
    }
    return elements;
}

// The keys of a record selectors read, its positions among its siblings and its ancestors' tags, as one text.
std::string record_keys(const style::ElementMatchInfo& e) {
    std::string out = e.tag.str();
    if (e.id) out += " #" + *e.id;
    for (const std::string& c : e.classes) out += " ." + c;
    for (const auto& [name, value] : e.attributes) out += " [" + name + "=" + std::string(value) + "]";
    out += " lang=" + (e.lang ? *e.lang : std::string("-")) + " dir=" + (e.dir ? *e.dir : std::string("-"));
    out += " " + std::to_string(e.child_index) + "/" + std::to_string(e.sibling_count) + " " +
           std::to_string(e.type_index) + "/" + std::to_string(e.type_count);
    out += std::string(e.is_root ? " root" : "") + (e.is_empty ? " empty" : "") + (e.is_defined ? "" : " undefined");
    for (const style::ElementMatchInfo* up = e.parent; up != nullptr; up = up->parent) out += " < " + up->tag.str();
    return out;
}

// With a sheet whose selectors read no siblings, children or containers, the styler makes each record when it is
// asked for and gives back those the walk has left: every record it hands out, in the walk's order, looking back
// past records given back, or in reverse, holds what the whole tree's record of that element holds (inherited
// language and direction, mixed-case names lowered, positions among siblings and among those of one tag,
// emptiness, the root), while it keeps a bounded number of records for a long run of siblings.
TEST(ElementStyler, RecordsMadePerElementEqualTheWholeTreesAndStayBounded) {
    std::string html = "<html lang=en><body><div id=top dir=rtl class='A b'>";
    for (int i = 0; i < 10'000; ++i) {
        html += i % 3 == 0 ? "<p title=t" + std::to_string(i % 4) + ">x</p>" : i % 3 == 1 ? "<span></span>" : "<p>y";
        if (i % 500 == 7) html += "<section lang=de><p dir=ltr>z<b>w</b></p><svg><foreignObject></svg></section>";
        if (i % 3 == 2) html += "</p>";
    }
    html += "</div><p id=last></p></body></html>";
    StyledHtml doc(html, "p { color: red } .b span { margin: 1px } [title] { padding: 1px }");
    ASSERT_TRUE(doc.styler->records_per_element());
    const std::vector<const html_dom::DomNode*> elements = elements_in_order_of(*doc.document);
    const style::ElementTree tree = style::build_element_match_tree(doc.document);
    ASSERT_EQ(elements.size(), tree.elements.size());
    ASSERT_GT(elements.size(), 2 * ElementStyler::kLazyKeep);
    std::size_t most_kept = 0;
    auto check = [&](std::size_t i) {
        const style::ElementMatchInfo* info = doc.styler->match_info(*elements[i]);
        ASSERT_NE(info, nullptr);
        EXPECT_EQ(record_keys(*info), record_keys(tree.elements[i])) << "element " << i;
        most_kept = std::max(most_kept, doc.styler->records_kept());
    };
    for (std::size_t i = 0; i < elements.size(); ++i) check(i);
    for (std::size_t i = 0; i < elements.size(); i += 97) check(i);  // back past records given back
    for (std::size_t i = elements.size(); i-- > 0;) check(i);
    // The open chain (html, body, the div) and the records left recently, not one per element.
    EXPECT_LE(most_kept, ElementStyler::kLazyKeep + 16);
    EXPECT_EQ(doc.styler->match_info(doc.element("top")), doc.styler->match_info(doc.element("top")));
}

// Every element finds its own record whatever order it is asked in: the walk's document order, a jump past a long
// subtree it does not style, looks back at earlier elements, the reverse order, and again in order after those;
// a node of another document has none.
TEST(ElementStyler, EveryElementFindsItsRecordInAnyOrder) {
    std::string html = "<html><head><title>t</title></head><body>";
    for (int i = 0; i < 40; ++i) html += "<p id=a" + std::to_string(i) + ">a</p>";
    html += "<div id=skipped>";
    for (int i = 0; i < 300; ++i) html += "<span id=s" + std::to_string(i) + ">s</span>";
    html += "</div>";
    for (int i = 0; i < 40; ++i) html += "<p id=b" + std::to_string(i) + "><b id=c" + std::to_string(i) + ">b</b></p>";
    html += "</body></html>";
    StyledHtml doc(html, "");
    std::vector<const html_dom::DomNode*> elements;  // in document order
    std::vector<const html_dom::DomNode*> stack{doc.document.get()};
    while (!stack.empty()) {
        const html_dom::DomNode* node = stack.back();
        stack.pop_back();
        if (node->is_element()) elements.push_back(node);
        for (auto it = node->children().rbegin(); it != node->children().rend(); ++it) stack.push_back(it->get());
    }
    ASSERT_GT(elements.size(), 420u);
    auto expect_own_record = [&](const html_dom::DomNode* node) {
        const style::ElementMatchInfo* info = doc.styler->match_info(*node);
        ASSERT_NE(info, nullptr);
        EXPECT_EQ(info->tag, node->local_name());
        const std::optional<std::string_view> id = node->attribute("id");
        EXPECT_EQ(bool(info->id), id.has_value()) << node->local_name();
        if (id && info->id) {
            EXPECT_EQ(*info->id, *id);
        }
    };
    std::vector<const html_dom::DomNode*> order;
    for (const html_dom::DomNode* node : elements) {
        // The walk skips the spans of the hidden div, and asks for an element's parent again after its children.
        if (node->local_name() == "span") continue;
        order.push_back(node);
        if (node->local_name() == "b") order.push_back(order[order.size() - 2]);
    }
    order.insert(order.end(), elements.rbegin(), elements.rend());
    order.insert(order.end(), elements.begin(), elements.end());
    for (const html_dom::DomNode* node : order) expect_own_record(node);
    const html_dom::DomHandle other = html_dom::parse_html_document("<p id=a0>a</p>");
    const html_dom::DomNode* foreign = other.get();
    while (!foreign->is_element() || foreign->local_name() != "p") foreign = foreign->children().back().get();
    EXPECT_EQ(doc.styler->match_info(*foreign), nullptr);
}

}  // namespace
}  // namespace quirewell::story::testing
