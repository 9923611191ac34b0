/*
 * Pins down how selector text becomes a ComplexSelector and how that selector is tested against an
 * element tree. The parsing cases compare structure, payloads and specificity with tables of
 * expected values. The matching cases build a small tree with make_tree(), parse a selector with
 * parse() and ask whether one chosen element matches. The larger cases ask the same question with
 * and without a MatchCache, or use trees big enough that repeated walking would be slow. A cache
 * is used while its selectors are alive, because its entries are keyed by selector address.
 */
#include <gtest/gtest.h>

#include <memory>

#include <string>
#include <vector>

#include "style/selector.h"
#include "style/selector_match.h"

namespace st = quirewell::style;
using st::ComponentKind;

namespace {

// A failed parse is recorded with the text that caused it and yields an empty selector, so the
// caller carries on. EXPECT is used because gtest's ASSERT macros return without a value and
// cannot stand in a function that returns one.
st::ComplexSelector parse(std::string_view text) {
    auto s = st::parse_complex_selector(text);
    EXPECT_TRUE(s.has_value()) << text;
    return s ? *s : st::ComplexSelector{};
}

// A small element tree: each node is "parent-index tag.class#id[attr=value]", parents before children.
struct Node {
    // Position of the parent in the same list, or -1 for the root.
    int parent;
    std::string tag;
    std::vector<std::string> classes = {};
    std::string id = {};
    std::vector<std::pair<std::string, std::string>> attrs = {};
};

// Keeps elements and parents index-aligned and links them at the end, so a node's position in the
// list is also its index in tree.elements. The tests rely on this when they pick elements by
// number.
st::ElementTree make_tree(const std::vector<Node>& nodes) {
    st::ElementTree tree;
    std::vector<std::int64_t> parents;
    for (const auto& n : nodes) {
        st::ElementMatchInfo e;
        // Each string gets its own heap allocation, so its address stays put when texts grows or
        // the tree is returned. Strings held directly in the vector could move and leave the
        // borrowed tag or value dangling.
        tree.texts.push_back(std::make_unique<const std::string>(n.tag));  // the tree borrows names too
        e.tag = st::MatchTag::borrow(*tree.texts.back());
        e.classes = n.classes;
        // A node without an id leaves the optional unset instead of giving the element an empty
        // id.
        if (!n.id.empty()) e.id = n.id;
        for (const auto& [name, value] : n.attrs) {
            tree.texts.push_back(std::make_unique<const std::string>(value));  // the tree borrows values
            e.attributes.emplace_back(name, *tree.texts.back());
        }
        tree.elements.push_back(std::move(e));
        parents.push_back(n.parent);
    }
    // Linking waits until the loop is done, since it takes the full list: parents[i] belongs to
    // elements[i], and the flag vector has one entry per node.
    st::finish_element_tree(tree, parents, std::vector<bool>(nodes.size(), false));
    return tree;
}

}  // namespace

TEST(SelectorParse, Combinators) {
    struct Case { const char* text; std::vector<st::Combinator> combinators; std::size_t compounds; };
    // When combinators pile up, the last one wins: "a + ~ b" keeps SubsequentSibling. Leading and
    // trailing combinators are dropped, so "> a b +" is just a and b. A no-break space (C2 A0 in
    // UTF-8) separates compounds like a space; its literal is split because "\xA0b" would read the
    // b as another hex digit. The space inside ":not(a b)" belongs to the argument and does not
    // split the outer selector.
    const Case cases[] = {
        {"A > B", {st::Combinator::Child}, 2},
        {"a>b", {st::Combinator::Child}, 2},
        {"a  b", {st::Combinator::Descendant}, 2},
        {"a + ~ b", {st::Combinator::SubsequentSibling}, 2},
        {"> a b +", {st::Combinator::Descendant}, 2},
        {"a\xC2\xA0" "b", {st::Combinator::Descendant}, 2},
        {"div:not(a b) p", {st::Combinator::Descendant}, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto s = parse(c.text);
        EXPECT_EQ(s.combinators, c.combinators);
        EXPECT_EQ(s.compounds.size(), c.compounds);
    }
    // Blank text, a lone colon and an attribute without a name give no selector at all. In "a
    // [=x]" the valid first compound does not rescue the second.
    for (const char* bad : {"", "   ", ":", "a [=x]"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(st::parse_complex_selector(bad).has_value());
    }
}

TEST(SelectorParse, Compounds) {
    // Type, id and class names are all stored in lower case. A repeated id replaces the earlier
    // one, while classes accumulate in source order, as the "#a#b" and "p.a.b" checks show.
    const auto s = parse("DIV#Main.Note");
    const auto& c = s.compounds[0];
    EXPECT_EQ(c.type_name, "div");
    EXPECT_EQ(c.id, "main");
    EXPECT_EQ(c.classes, std::vector<std::string>{"note"});
    EXPECT_EQ(parse("#a#b").compounds[0].id, "b");
    EXPECT_EQ(parse("p.a.b").compounds[0].classes, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(parse("*").compounds[0].type_name, "*");
    // Simple selectors after a pseudo-class still belong to the compound.
    const auto after = parse("li:first-child.active#x[title]").compounds[0];
    EXPECT_EQ(after.classes, std::vector<std::string>{"active"});
    EXPECT_EQ(after.id, "x");
    EXPECT_EQ(after.attributes.size(), 1u);
    // ASSERT stops the test here, since the next line indexes the list.
    ASSERT_EQ(after.components.size(), 1u);
    EXPECT_EQ(after.components[0].kind, ComponentKind::FirstChild);
    EXPECT_EQ(parse("li:nth-child(2n+1).b").compounds[0].classes, std::vector<std::string>{"b"});
}

TEST(SelectorParse, PseudoClassTable) {
    struct Case { const char* text; std::vector<ComponentKind> kinds; };
    // An unreadable nth argument such as "foo" leaves no component, yet the selector still parses.
    // A plain positive integer becomes NthChildIndex, "+5" included, but 0 stays a general
    // NthChild, and the last-of-type form has no index kind here. A :not() whose every argument
    // fails to parse becomes Unsupported, as do unknown names and :dir(auto).
    const Case cases[] = {
        {"p::before", {ComponentKind::Before}},
        {"p:before", {ComponentKind::Before}},
        {"p:HOVER", {ComponentKind::Hover}},
        {"li:FIRST-CHILD", {ComponentKind::FirstChild}},
        {"li:NTH-CHILD(2)", {ComponentKind::NthChildIndex}},  // nth prefixes ignore ASCII case
        {"li:nth-child(foo)", {}},
        {"li:nth-child(0)", {ComponentKind::NthChild}},
        {"li:nth-child(+5)", {ComponentKind::NthChildIndex}},
        {"li:nth-child(-n+3)", {ComponentKind::NthChild}},
        {"li:nth-child(EVEN)", {ComponentKind::NthChildEven}},
        {"li:nth-of-type(odd)", {ComponentKind::NthOfTypeOdd}},
        {"li:nth-last-child(2n)", {ComponentKind::NthLastChild}},
        {"li:nth-last-of-type(1)", {ComponentKind::NthLastOfType}},
        {"li:nth-child(2n+1 OF .a)", {ComponentKind::NthChildOf}},
        {"p:root:empty:scope:defined", {ComponentKind::Root, ComponentKind::Empty, ComponentKind::Scope,
                                        ComponentKind::Defined}},
        {"p:not([=x])", {ComponentKind::Unsupported}},
        {"p:frobnicate", {ComponentKind::Unsupported}},
        {"div:dir(auto)", {ComponentKind::Unsupported}},
        {"a:has(> img, + p)", {ComponentKind::Has}},
        {"p::footnote-call::first-letter", {ComponentKind::FootnoteCall, ComponentKind::FirstLetter}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto s = parse(c.text);
        std::vector<ComponentKind> kinds;
        // Only the last compound, the subject of the selector, is compared.
        for (const auto& comp : s.compounds.back().components) kinds.push_back(comp.kind);
        EXPECT_EQ(kinds, c.kinds);
    }
}

TEST(SelectorParse, Payloads) {
    // Returns a copy, because the parsed selector is a temporary that ends with the statement.
    // at(0) throws when there is no component, which fails the test instead of reading past the
    // end.
    auto one = [](const char* text) { return parse(text).compounds.back().components.at(0); };
    // With a = -1 and b = 3 the formula gives 3, 2 and 1 for n = 0, 1 and 2, so it means the first
    // three children.
    EXPECT_EQ(one("li:nth-child(-n+3)").a, -1);
    EXPECT_EQ(one("li:nth-child(-n+3)").b, 3);
    EXPECT_EQ(one("li:nth-child(+5)").index, 5u);
    const auto of = one("li:nth-child(2n+1 OF .a)");
    EXPECT_EQ(of.a, 2);
    EXPECT_EQ(of.b, 1);
    ASSERT_EQ(of.list.size(), 1u);
    EXPECT_EQ(of.list[0].classes, std::vector<std::string>{"a"});
    // Only one closing parenthesis belongs to the nth argument, so the inner :not() keeps its own.
    const auto inner = one("li:nth-child(odd of :not(.a))");
    ASSERT_EQ(inner.kind, ComponentKind::NthChildOf);
    ASSERT_EQ(inner.list.size(), 1u);
    ASSERT_EQ(inner.list[0].components.size(), 1u);
    EXPECT_EQ(inner.list[0].components[0].kind, ComponentKind::Not);
    // The middle item does not parse and is left out, so two of the three selectors remain. One
    // bad item does not spoil the list.
    const auto n = one("p:not(.a, [=x], .b)");
    EXPECT_EQ(n.kind, ComponentKind::Not);
    EXPECT_EQ(n.selectors.size(), 2u);
    // An odd character is kept as a type name rather than dropped, so the list is not empty.
    EXPECT_EQ(one("p:not(?)").selectors.at(0).compounds.at(0).type_name, "?");
    // Each :has() argument carries its own leading combinator, which ties it to the element being
    // tested.
    const auto has = one("a:has(> img, + p)");
    ASSERT_EQ(has.relative.size(), 2u);
    EXPECT_EQ(has.relative[0].combinator, st::Combinator::Child);
    EXPECT_EQ(has.relative[1].combinator, st::Combinator::NextSibling);
    EXPECT_EQ(one("div:lang('en')").text, "en");
    EXPECT_EQ(one("div:dir(LTR)").text, "ltr");
}

TEST(SelectorParse, Attributes) {
    auto attr = [](const char* text) { return parse(text).compounds.back().attributes.at(0); };
    // The quotes are removed and the space inside them is kept; the trailing i becomes a flag and
    // not part of the value.
    const auto quoted = attr("[data-x='a b' i]");
    EXPECT_EQ(quoted.value, "a b");
    EXPECT_TRUE(quoted.case_insensitive);
    // Without quotes the value ends at the first space, and the leftover b is not taken for the
    // case flag.
    const auto words = attr("[data-x=a b]");
    EXPECT_EQ(words.value, "a");
    EXPECT_FALSE(words.case_insensitive);
    // Attribute names are lowered, as [HREF] shows below, but values keep their case, because
    // matching is case-sensitive unless the i flag is set.
    EXPECT_EQ(attr("[lang|=EN]").value, "EN");
    EXPECT_EQ(attr("[lang|=EN]").op, st::AttributeOperator::DashMatch);
    EXPECT_EQ(attr("[HREF]").name, "href");
    EXPECT_EQ(attr("[HREF]").op, st::AttributeOperator::Exists);
    // An unclosed quote still yields an attribute, but one with no value.
    EXPECT_EQ(attr("[a='open]").value, std::nullopt);
    // A colon inside an attribute value does not start a pseudo-class.
    const auto href = parse("a[href^=\"http:\"]");
    EXPECT_TRUE(href.compounds[0].components.empty());
    EXPECT_EQ(href.compounds[0].attributes.at(0).value, "http:");
    EXPECT_EQ(attr("a[title='x:y']").value, "x:y");
    EXPECT_FALSE(st::parse_complex_selector("[=x]").has_value());
}

TEST(SelectorParse, NthArguments) {
    using P = std::optional<std::pair<std::int32_t, std::int32_t>>;
    struct Case { const char* text; P ab; };
    // A bare integer means a = 0, and a bare n means a = 1 and b = 0. Spaces around the sign are
    // accepted but a tab is not, and a sign with no digits after it fails. 99999999999 does not
    // fit in 32 bits, so the result is nullopt and not a wrapped number.
    const Case cases[] = {{"2n+1", P{{2, 1}}},  {"-n+3", P{{-1, 3}}}, {"n", P{{1, 0}}},   {"3", P{{0, 3}}},
                          {"2n + 1", P{{2, 1}}}, {"2N-1", P{{2, -1}}}, {"+n", P{{1, 0}}}, {"2n+", std::nullopt},
                          {"2n\t+1", std::nullopt}, {"x", std::nullopt}, {"", std::nullopt},
                          {"99999999999n", std::nullopt}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(st::parse_an_plus_b(c.text), c.ab);
    }
    // This entry point also takes the keywords in any case: odd is 2n+1 and even is 2n+0.
    EXPECT_EQ(st::parse_nth_argument("ODD"), (P{{2, 1}}));
    EXPECT_EQ(st::parse_nth_argument("even"), (P{{2, 0}}));
    EXPECT_EQ(st::parse_nth_argument("-4"), (P{{0, -4}}));
}

TEST(SelectorParse, Specificity) {
    struct Case { const char* text; st::Specificity s; };
    // The three numbers count ids, then classes, attributes and pseudo-classes, then types. For
    // "p:is(.a, div.b)" the larger argument div.b gives {0,1,1}, and p adds one type for {0,1,2}.
    // :where() adds nothing. "li:nth-child(2n of .a.b)" counts one for the pseudo-class itself
    // plus two classes, hence 3. An unknown pseudo-class still counts as one.
    const Case cases[] = {
        {"*", {0, 0, 0}},
        {"div", {0, 0, 1}},
        {"div#main.note", {1, 1, 1}},
        {"ul li.item", {0, 1, 2}},
        {"a[href]:hover::before", {0, 3, 1}},
        {"p:not(#x, .y)", {1, 0, 1}},
        {"p:is(.a, div.b)", {0, 1, 2}},
        {"p:where(#x)", {0, 0, 1}},
        // Complex arguments count as the sum of their compounds; the largest argument wins.
        {"p:not(.a > p)", {0, 1, 2}},
        {":is(.a > p, #x)", {1, 0, 0}},
        {":where(.a > p) span", {0, 0, 1}},
        {"li:nth-child(2n of .a.b)", {0, 3, 1}},
        {"a:has(> #x)", {1, 0, 1}},
        {"p:frobnicate", {0, 1, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(st::selector_specificity(parse(c.text)), c.s);
    }
}

TEST(SelectorParse, HostileNestingIsBounded) {
    std::string deep;
    // The nested text is over 30,000 characters and must still parse to a value, without
    // exhausting the stack.
    for (int i = 0; i < 5000; ++i) deep += ":not(";
    deep += "a";
    for (int i = 0; i < 5000; ++i) deep += ")";
    auto s = st::parse_complex_selector("p" + deep);
    ASSERT_TRUE(s.has_value());
    std::string long_chain;
    // This chain is only 4,000 characters, shorter than the nested text accepted above, so it is
    // the number of compounds that gets it rejected and not the length.
    for (int i = 0; i < 2000; ++i) long_chain += "a ";
    EXPECT_FALSE(st::parse_complex_selector(long_chain).has_value());
}

TEST(SelectorMatch, CombinatorsBacktrack) {
    // div.x > div.y > div.y > div.z
    auto tree = make_tree({{-1, "div", {"x"}}, {0, "div", {"y"}}, {1, "div", {"y"}}, {2, "div", {"z"}}});
    const auto& z = tree.elements[3];
    // The nearest .y above z is element 2, whose parent is another .y, so that attempt fails. The
    // matcher has to go back and try element 1, whose parent is .x.
    EXPECT_TRUE(st::match_complex_selector(parse(".x > .y .z"), z));
    EXPECT_TRUE(st::match_complex_selector(parse(".x .z"), z));
    EXPECT_FALSE(st::match_complex_selector(parse(".x > .z"), z));
    EXPECT_FALSE(st::match_complex_selector(parse(".q .z"), z));
    // Siblings .a, .b, x, .b, .c under one parent.
    auto sib = make_tree({{-1, "ul"}, {0, "li", {"a"}}, {0, "li", {"b"}}, {0, "x"}, {0, "li", {"b"}}, {0, "li", {"c"}}});
    const auto& c = sib.elements[5];
    // The closest earlier .b is element 4, but x stands right before it. Only by going on to
    // element 2, preceded by .a, is the match found.
    EXPECT_TRUE(st::match_complex_selector(parse(".a + .b ~ .c"), c));
    EXPECT_TRUE(st::match_complex_selector(parse("ul > .a ~ .c"), c));
    EXPECT_FALSE(st::match_complex_selector(parse("x + .c"), c));
    EXPECT_TRUE(st::match_complex_selector(parse("x + .b + .c"), c));
    EXPECT_FALSE(st::match_complex_selector(parse(".a + .c"), c));
    // Edges of the tree: the first child has no previous sibling and the root has no parent, so
    // even * cannot match there.
    EXPECT_FALSE(st::match_complex_selector(parse("* + .a"), sib.elements[1]));
    EXPECT_FALSE(st::match_complex_selector(parse("* > ul"), sib.elements[0]));
}

TEST(SelectorMatch, ComponentsAndAttributes) {
    auto tree = make_tree({{-1, "html"},
                           {0, "body"},
                           {1, "p", {"a"}, "", {{"lang", "en-US"}, {"title", "x:y"}, {"href", "http://e"}}},
                           {1, "p", {}, "", {{"class", "a b"}}},
                           {1, "div"},
                           {1, "p"}});
    const auto& p1 = tree.elements[2];
    const auto& p3 = tree.elements[5];
    struct Case { const char* sel; const st::ElementMatchInfo* e; bool match; };
    // Positions count from 1 among the children of body: the div is third, and 3 = 2*1+1 fits
    // 2n+1. With "of p" only p siblings are counted, so the last p is number 3 there although it
    // is the fourth child. [class~=b] reads the attribute list, as that node's classes are empty.
    // "P.A" matches because the parser lowers both names. Nothing in the tree says an element is
    // hovered, so :hover fails.
    const Case cases[] = {
        {":root", &tree.elements[0], true},
        {":root", &p1, false},
        {"p:first-child", &p1, true},
        {"p:last-child", &p3, true},
        {"p:nth-of-type(3)", &p3, true},
        {"p:last-of-type", &p3, true},
        {"p:nth-last-child(1)", &p3, true},
        {":nth-child(2n+1)", &tree.elements[4], true},
        {":nth-child(odd of p)", &p3, true},      // third p among p siblings
        {":nth-child(2 of p)", &p3, false},
        {"[lang|=en]", &p1, true},
        {"[lang|=EN i]", &p1, true},
        {"[lang|=EN]", &p1, false},
        {"[title='x:y']", &p1, true},
        {"a[href^=\"http:\"]", &p1, false},
        {"[href^=\"http:\"]", &p1, true},
        {"[href$=e]", &p1, true},
        {"[href*='//']", &p1, true},
        {"[class~=b]", &tree.elements[3], true},
        {"p:not(.a)", &p1, false},
        {"p:is(.a, .b)", &p1, true},
        {"body:has(> div)", &tree.elements[1], true},
        {"html:has(div)", &tree.elements[0], true},
        {"p:has(+ p)", &p1, true},
        {"p:has(~ div)", &p1, true},
        {"p:hover", &p1, false},
        {"p::before", &p1, false},
        {"P.A", &p1, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sel);
        EXPECT_EQ(st::match_complex_selector(parse(c.sel), *c.e), c.match);
    }
    // A selector with a pseudo-element matches only when the caller asks for that pseudo-element;
    // the table's "p::before" case, without the argument, is false.
    EXPECT_TRUE(st::match_complex_selector(parse("p::before"), p1, st::PseudoElement::Before));
}

TEST(SelectorMatch, ComplexArgumentsOfIsNotWhere) {
    // html > body > (p.a, p, div > p.c, p)
    auto tree = make_tree({{-1, "html"}, {0, "body"}, {1, "p", {"a"}}, {1, "p"}, {1, "div"}, {4, "p", {"c"}},
                           {1, "p"}});
    const auto& pa = tree.elements[2];
    const auto& p2 = tree.elements[3];
    const auto& pc = tree.elements[5];
    const auto& p4 = tree.elements[6];
    struct Case { const char* sel; const st::ElementMatchInfo* e; bool match; };
    // A complex argument is matched with the tested element as its subject, and its ancestors are
    // looked up in the whole tree. So ":is(html > p)" fails on pa, whose parent is body, and "div
    // :is(body > p)" fails on pc, whose parent is the div. "p:is(.a + p)" fails on p4 because the
    // div comes right before it, while "~" reaches back to .a.
    const Case cases[] = {
        {"p:not(div > p)", &pa, true},
        {"p:not(div > p)", &pc, false},
        {":is(body > p)", &pa, true},
        {":is(body > p)", &pc, false},
        {":is(html > p)", &pa, false},
        {"p:is(.a + p)", &p2, true},
        {"p:is(.a + p)", &p4, false},
        {"p:is(.a ~ p)", &p4, true},
        {"p:not(.a ~ p)", &pa, true},
        {"p:not(.a ~ p)", &p4, false},
        {":where(body div .c)", &pc, true},
        {":where(html > div .c)", &pc, false},
        {"p:not(.x, div p)", &pc, false},
        {"p:not(.x, span p)", &pc, true},
        {":is(div) > :not(body > p)", &pc, true},
        {"div :is(body > p)", &pc, false},
        {"p:is([=x], .a)", &pa, true},  // the item that does not parse is dropped
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sel);
        const auto s = parse(c.sel);
        st::MatchCache cache;  // keyed by the selector's address, so it must not outlive `s`
        EXPECT_EQ(st::match_complex_selector(s, *c.e), c.match);
        // Same question with an empty cache: filling it must not change the answer.
        EXPECT_EQ(st::match_complex_selector(s, *c.e, st::PseudoElement::None, &cache), c.match);
    }
}

TEST(SelectorMatch, NestedComplexArgumentsStayPolynomial) {
    // A chain 400 deep of divs; each level of nesting walks the ancestors, so without the per-element memory
    // ten levels would take 400^10 steps.
    std::vector<Node> nodes{{-1, "div"}};
    for (int i = 1; i < 400; ++i) nodes.push_back({i - 1, "div"});
    auto tree = make_tree(nodes);
    std::string sel = "q";
    // Wraps outward: ":is(q div)", then ":is(:is(q div) div)", and so on. No element is a q, so
    // the answer is false only after every ancestor has been ruled out, which is the worst case
    // for backtracking.
    for (int i = 0; i < 10; ++i) sel = ":is(" + sel + " div)";
    st::MatchCache cache;
    // The parsed selector is a temporary that lives until the call is over, and the cache is not
    // consulted again after that.
    EXPECT_FALSE(st::match_complex_selector(parse(sel), tree.elements.back(), st::PseudoElement::None, &cache));
}

TEST(SelectorMatch, ScopeConditions) {
    // div.card > div.content > p ; div.card > p ; p
    auto tree = make_tree({{-1, "body"}, {0, "div", {"card"}}, {1, "div", {"content"}}, {2, "p"}, {1, "p"}, {0, "p"}});
    // The first list holds the scope roots and the second the limits. The root itself is in scope,
    // but a limit and everything below it are out.
    st::ScopeCondition scope{{parse(".card")}, {parse(".content")}};
    const std::vector<st::ScopeCondition> scopes{scope};
    // With no conditions, every element qualifies, even one outside any card.
    EXPECT_TRUE(st::match_scope_conditions({}, tree.elements[5]));
    EXPECT_TRUE(st::match_scope_conditions(scopes, tree.elements[4]));   // p inside .card
    EXPECT_FALSE(st::match_scope_conditions(scopes, tree.elements[3]));  // p inside .content
    EXPECT_FALSE(st::match_scope_conditions(scopes, tree.elements[2]));  // the limit itself
    EXPECT_TRUE(st::match_scope_conditions(scopes, tree.elements[1]));   // the root itself
    EXPECT_FALSE(st::match_scope_conditions(scopes, tree.elements[5]));  // outside any root
    // Several conditions must all hold: element 4 lies inside both body and .card.
    const std::vector<st::ScopeCondition> nested{st::ScopeCondition{{parse("body")}, {}}, scope};
    EXPECT_TRUE(st::match_scope_conditions(nested, tree.elements[4]));
    // A condition with no root selectors matches nothing, unlike an empty list of conditions.
    EXPECT_FALSE(st::match_scope_conditions({st::ScopeCondition{}}, tree.elements[4]));
}

TEST(SelectorMatch, NthOfCacheAgreesAndScales) {
    // 20,000 siblings: with the cache, ":nth-child(... of S)" costs one pass per sibling list.
    std::vector<Node> nodes{{-1, "ul"}};
    for (int i = 0; i < 20000; ++i)
        nodes.push_back({0, "li", i % 3 == 0 ? std::vector<std::string>{"a"} : std::vector<std::string>{}});
    auto tree = make_tree(nodes);
    const auto sel = parse("li:nth-child(2n+1 of .a)");
    st::MatchCache cache;
    std::size_t matched = 0;
    // Each bool adds 0 or 1. The ul is visited as well, but the li in the selector keeps it out of
    // the count.
    for (const auto& e : tree.elements) matched += st::match_complex_selector(sel, e, st::PseudoElement::None, &cache);
    // Items 0, 3, ..., 19998 carry .a, and the odd positions 1, 3, ..., 6667 among them number
    // 3,334.
    EXPECT_EQ(matched, 3334u);  // every other one of the 6,667 .a items
    // Only 199 items are checked without the cache, since each such call has to count siblings
    // afresh. The loop starts at 1 to skip the ul.
    for (std::size_t i = 1; i < 200; ++i)
        EXPECT_EQ(st::match_complex_selector(sel, tree.elements[i]),
                  st::match_complex_selector(sel, tree.elements[i], st::PseudoElement::None, &cache));
}

TEST(SelectorMatch, CacheAgreesWithPlainMatching) {
    // A fixed seed gives the same tree on every run, so a mismatch can be reproduced. Unsigned
    // arithmetic wraps by definition, and the shift drops the low bits, which repeat quickly in
    // this kind of generator.
    std::uint32_t state = 99;
    auto next = [&] {
        state = state * 1103515245u + 12345u;
        return (state >> 8) & 0xffff;
    };
    std::vector<Node> nodes{{-1, "div"}};
    const char* tags[] = {"div", "p", "li", "span"};
    for (int i = 1; i < 600; ++i) {
        // The remainder is below i, so a parent comes before its child. Starting the loop at 1
        // avoids a division by zero, and braces fix the order of the two draws.
        Node n{int(next() % i), tags[next() % 4]};
        if (next() % 2) n.classes.push_back(std::string(1, char('a' + next() % 4)));
        nodes.push_back(std::move(n));
    }
    auto tree = make_tree(nodes);
    // The list mixes sibling steps with child, descendant, nth and :has() steps. No node has the
    // class x, so ".x ~ li" covers a search that fails everywhere.
    const char* selectors[] = {".a ~ .b", ".a ~ .b ~ .c", "div > .a ~ p", ".a + .b ~ li", ".c ~ * > .a ~ .d",
                               "li:nth-child(odd of .a) ~ .b", ".x ~ li", "div .a ~ .b + .c", ".a ~ :has(> .b)",
                               "li:has(~ .c)", ".a:has(~ .b, + .c) ~ p"};
    for (const char* text : selectors) {
        SCOPED_TRACE(text);
        const auto sel = parse(text);
        // One cache serves the whole tree, so answers stored for one element are in use when its
        // siblings are tested.
        st::MatchCache cache;
        for (const auto& e : tree.elements)
            EXPECT_EQ(st::match_complex_selector(sel, e),
                      st::match_complex_selector(sel, e, st::PseudoElement::None, &cache));
    }
}

TEST(SelectorMatch, WideSiblingListsStayLinearWithTheCache) {
    std::vector<Node> nodes{{-1, "ul"}};
    // One .x sits late in the list, so ".x ~ li" fails for the 29,000 items before it. Rescanning
    // earlier siblings for every item would take about 30,000 * 30,000 / 2 = 450 million steps.
    for (int i = 0; i < 30000; ++i)
        nodes.push_back({0, "li", i == 29000 ? std::vector<std::string>{"x"} : std::vector<std::string>{}});
    auto tree = make_tree(nodes);
    const auto missing = parse(".nope ~ li");
    const auto late = parse(".x ~ li");
    // Both selectors share this cache; they live side by side, so their addresses differ and their
    // entries stay apart.
    st::MatchCache cache;
    std::size_t missing_matches = 0, late_matches = 0;
    for (const auto& e : tree.elements) {
        missing_matches += st::match_complex_selector(missing, e, st::PseudoElement::None, &cache);
        late_matches += st::match_complex_selector(late, e, st::PseudoElement::None, &cache);
    }
    EXPECT_EQ(missing_matches, 0u);
    // Items 29001 to 29999 come after the .x, which makes 999; the .x does not precede itself.
    EXPECT_EQ(late_matches, 999u);
}

TEST(SelectorParse, HasInsideHasIsInvalid) {
    for (const char* text : {":has(:has(a))", "div:has(p:has(a))", ":has(> :is(:has(a)))", "a:has(:not(:has(b)))",
                             "x :has(+ y:where(.c:has(d)))", ":is(:has(a:has(b)))"}) {
        // The nesting is found at any depth and through :is(), :not() and :where(). It fails the
        // whole selector, whereas an ordinary bad item in :is() is just dropped.
        EXPECT_FALSE(st::parse_complex_selector(text).has_value()) << text;
    }
    // :has() next to :has(), or inside other functional pseudo-classes, is fine.
    for (const char* text : {"a:has(b):has(c)", ":is(:has(a))", ":not(:has(a)) :has(b)", "a:has(:is(b, c))"}) {
        EXPECT_TRUE(st::parse_complex_selector(text).has_value()) << text;
    }
}
