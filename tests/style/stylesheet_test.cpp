/*
 * Runs CSS text through the rule parser and the stylesheet builder and checks what comes out: rule
 * lists, layers, container and scope conditions, counter styles, properties, fonts and
 * diagnostics. build() does both steps for each test and can pass a Sink, which records counts and
 * log lines for later comparison. The last two tests take the finished rule lists, index them by
 * subject and check that the candidate lookup agrees with trying every rule.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "css_syntax/css_rules.h"
#include "style/stylesheet.h"

namespace cq = quirewell::style;
namespace cn = quirewell::css_syntax;
namespace st = quirewell::style;
using quirewell::core::Pt;

namespace {

// Collects diagnostics in memory. Both methods copy the text, since a string_view need not outlive
// the call. Reading a count that was not reported gives 0 through operator[], so a missing key
// shows up as a failed comparison.
struct Sink : quirewell::core::DiagnosticsSink {
    std::map<std::string, std::uint64_t> counts;
    std::vector<std::string> lines;
    void add_count(std::string_view key, std::uint64_t n) override { counts[std::string(key)] += n; }
    void write_line(std::string_view line) override { lines.emplace_back(line); }
};

// The default medium is 500 by 700 points. The log is null unless a test passes a Sink, and the
// caller must keep that Sink alive during the call.
cq::Stylesheet build(std::string_view css, quirewell::core::DiagnosticsSink* log = nullptr,
                     cq::MediaEnvironment media = {Pt::from_int(500), Pt::from_int(700)}) {
    cn::CssParseCounters counters;
    auto rules = cn::parse_stylesheet_rules(css, 0, 0, counters);
    EXPECT_TRUE(rules.ok()) << (rules.ok() ? "" : rules.error().message);
    cq::Stylesheet sheet;
    cq::BuildContext ctx;
    ctx.log = log;
    ctx.media = media;
    cq::build_stylesheet(rules.value(), sheet, ctx);
    return sheet;
}

}  // namespace

TEST(Stylesheet, RulesSourceOrderAndImportance) {
    // Each selector in a list becomes its own entry, and a block with both kinds of declaration is
    // split over the two lists. The first rule gives three normal entries (color) and three
    // important ones (margin), all with order 0; p adds only an important one. The empty a takes
    // 2, and b, with no known property, takes 3.
    const auto sheet = build("h1, h2, .x { color: red; margin: 0 !important } p { margin: 1px !important } a {} "
        "b { c: d }");
    ASSERT_EQ(sheet.normal_rules.size(), 3u);
    ASSERT_EQ(sheet.important_rules.size(), 4u);
    for (const auto& r : sheet.normal_rules) EXPECT_EQ(r.source_order, 0u);
    EXPECT_EQ(sheet.important_rules[3].source_order, 1u);
    EXPECT_EQ(sheet.important_rules[3].selector_text, "p");
    // Entry 2 is .x, so each entry carries the specificity of its own selector and not that of the
    // whole list.
    EXPECT_EQ(sheet.normal_rules[2].specificity, (st::Specificity{0, 1, 0}));
    EXPECT_EQ(sheet.next_source_order, 4u);  // the empty rules still take a number
}

TEST(Stylesheet, RootFallbackAndFlags) {
    // Three of these selectors contain [=x], which does not parse, yet exactly one block may land
    // in root_normal_blocks. One of the three is a :root rule inside @container and another does
    // not mention :root at all.
    const auto sheet = build(":ROOT [=x] { --x: 1 } @container (width > 1px) { :root [=x] { --y: 2 } } [=x] { "
        "color: red }"
                             " li:nth-child(2n+1) { color: red } h1 + p { color: red } :is(h1 + p) { color: red }");
    EXPECT_EQ(sheet.root_normal_blocks.size(), 1u);
    EXPECT_TRUE(sheet.has_positional_selectors);
    EXPECT_TRUE(sheet.has_sibling_selectors);
    // The two flags look at different depths: a sibling combinator inside :is() does not set its
    // flag, while a positional pseudo-class inside :not() does.
    const auto only_is = build(":is(h1 + p) { color: red } :not(:first-child) { color: red }");
    EXPECT_FALSE(only_is.has_sibling_selectors);
    EXPECT_TRUE(only_is.has_positional_selectors);
}

TEST(Stylesheet, MediaSupportsAndDebugCounts) {
    Sink sink;
    // One sheet covers the taken and the skipped branch of @media and @supports, and blocks that
    // yield no rules. The quoted brace inside @keyframes must not be counted as an opening brace,
    // or the rules after it would be lost.
    const auto sheet = build(
        "@media print { a { color: red } } @media tv { b { color: red } } @supports (display: grid) { c { color: "
            "red } }"
        " @supports (frobnicate: 1) { d { color: red } } @keyframes spin { from { a: '{' } 50% { } to { } }"
        " @starting-style { e { color: red } } @view-transition { navigation: auto } f { --brand: blue; color: red }"
        " [=y] { color: red }",
        &sink);
    std::vector<std::string> selectors;
    for (const auto& r : sheet.normal_rules) selectors.push_back(r.selector_text);
    EXPECT_EQ(selectors, (std::vector<std::string>{"a", "c", "f"}));
    EXPECT_EQ(sheet.normal_rules[1].source_order, 1u);  // the skipped @media block used no number
    EXPECT_EQ(sink.counts["css.media.rules"], 2u);
    EXPECT_EQ(sink.counts["css.media.rules_matched"], 1u);
    EXPECT_EQ(sink.counts["css.media.rules_skipped"], 1u);
    EXPECT_EQ(sink.counts["css.supports.rules_matched"], 1u);
    EXPECT_EQ(sink.counts["css.supports.rules_skipped"], 1u);
    // Three because from, 50% and to are counted one by one, even when their blocks are empty.
    EXPECT_EQ(sink.counts["css.keyframes.keyframes_skipped"], 3u);
    EXPECT_EQ(sink.counts["css.starting_style.rules_skipped"], 1u);
    EXPECT_EQ(sink.counts["css.view_transition.descriptors_skipped"], 1u);
    EXPECT_EQ(sink.counts["css.selector_unparsed"], 1u);
    // The search compares whole lines, so the order of the JSON fields and their spacing are part
    // of what is checked.
    EXPECT_NE(std::find(sink.lines.begin(), sink.lines.end(),
                        "{\"type\":\"css.custom\",\"name\":\"--brand\",\"value\":\"blue\",\"tokens\":\"blue\"}"),
              sink.lines.end());
    EXPECT_NE(std::find(sink.lines.begin(), sink.lines.end(), "{\"type\":\"css.rule\",\"selector\":\"f\",\"parsed\":true}"),
              sink.lines.end());
}

TEST(Stylesheet, HasInsideHasDropsTheRuleWithItsRecord) {
    Sink sink;
    // The first rule is dropped and the second kept, so a rejected selector does not affect its
    // neighbours.
    const auto sheet = build("a:has(b:has(c)) { color: red } a:has(b) { color: red }", &sink);
    ASSERT_EQ(sheet.normal_rules.size(), 1u);
    EXPECT_EQ(sheet.normal_rules[0].selector_text, "a:has(b)");
    EXPECT_EQ(sink.counts["css.selector_unparsed"], 1u);
    // The dropped rule still leaves a record, marked as not parsed.
    EXPECT_NE(std::find(sink.lines.begin(), sink.lines.end(),
                        "{\"type\":\"css.rule\",\"selector\":\"a:has(b:has(c))\",\"parsed\":false}"),
              sink.lines.end());
}

TEST(Stylesheet, Layers) {
    // Layers are numbered when they first appear: a is 0, a.b is 1, c is 2, the unnamed layer
    // around y is 3, the next unnamed one is 4 and d inside it is 5. Naming a.b again in the list
    // reuses number 1, so the total is 6. A rule takes the number of its innermost layer.
    const auto sheet = build(
        "@layer a { @layer b { x { color: red } } } @layer a.b, c; @layer { y { color: red } } @layer { @layer d "
            "{ z { color: red } } }");
    EXPECT_EQ(sheet.layer_names.at("a"), 0u);
    EXPECT_EQ(sheet.layer_names.at("a.b"), 1u);
    EXPECT_EQ(sheet.layer_names.at("c"), 2u);
    EXPECT_EQ(sheet.layer_names.at("d"), 5u);  // named layer inside an anonymous block: full name "d"
    EXPECT_EQ(sheet.layer_count, 6u);
    ASSERT_EQ(sheet.normal_rules.size(), 3u);
    EXPECT_EQ(sheet.normal_rules[0].layer, 1u);
    EXPECT_EQ(sheet.normal_rules[1].layer, 3u);
    EXPECT_EQ(sheet.normal_rules[2].layer, 5u);
}

TEST(Stylesheet, ContainerAndScope) {
    // Five entries come from six rules: "@scope .card", without parentheses, contributes nothing.
    // An empty or unreadable @container condition keeps its rule but marks it NeverMatches, while
    // a name alone leaves the condition unset.
    const auto sheet = build(
        "@container card (width > 400px) { a { color: red } } @container { b { color: red } } @container side { "
            "c { color: red } }"
        " @container (bogus) { d { color: red } } @scope (.card) to (.content) { e { color: red } } @scope .card "
            "{ f { color: red } }");
    ASSERT_EQ(sheet.normal_rules.size(), 5u);
    const auto& a = sheet.normal_rules[0].container_queries.at(0);
    EXPECT_EQ(a.name, "card");
    EXPECT_EQ(a.condition->kind, cq::ContainerCondition::Kind::Compare);
    EXPECT_EQ(sheet.normal_rules[1].container_queries.at(0).condition->kind, cq::ContainerCondition::Kind::NeverMatches);
    EXPECT_EQ(sheet.normal_rules[2].container_queries.at(0).name, "side");
    // Unset differs from NeverMatches: a query by name has nothing further to test.
    EXPECT_FALSE(sheet.normal_rules[2].container_queries.at(0).condition.has_value());
    EXPECT_EQ(sheet.normal_rules[3].container_queries.at(0).condition->kind, cq::ContainerCondition::Kind::NeverMatches);
    ASSERT_EQ(sheet.normal_rules[4].scopes.size(), 1u);
    EXPECT_EQ(sheet.normal_rules[4].scopes[0].end.size(), 1u);
}

TEST(Stylesheet, CounterStylesAndProperties) {
    // The style "bad" is dropped because a numeric system needs at least two symbols, and "weird"
    // because its system is unknown. "ext" is kept without symbols, since it extends decimal.
    // Names of counter styles keep their case.
    const auto sheet = build(
        "@counter-style Thumbs { system: cyclic; symbols: '👍' x; suffix: ' ' '!' }"
        "@counter-style bad { system: numeric; symbols: a }"
        "@counter-style ext { system: extends decimal }"
        "@counter-style fix { system: fixed -3; symbols: a b }"
        "@counter-style weird { system: magic; symbols: a }"
        "@property --Brand-Color { syntax: '<color>'; inherits: TRUE; initial-value: red }"
        "@property nodash { syntax: '*' }");
    ASSERT_TRUE(sheet.counter_styles.count("Thumbs"));
    const auto& thumbs = sheet.counter_styles.at("Thumbs");
    EXPECT_EQ(thumbs.system, st::CounterSystem::Cyclic);
    EXPECT_EQ(thumbs.symbols, (std::vector<std::string>{"👍", "x"}));
    // The suffix is written as two strings, ' ' and '!', which are joined.
    EXPECT_EQ(thumbs.suffix, " !");
    EXPECT_FALSE(sheet.counter_styles.count("bad"));
    EXPECT_EQ(sheet.counter_styles.at("ext").system, st::CounterSystem::ExtendsDecimal);
    EXPECT_EQ(sheet.counter_styles.at("fix").fixed_start, 1);
    EXPECT_FALSE(sheet.counter_styles.count("weird"));
    ASSERT_TRUE(sheet.registered_properties.count("--brand-color"));
    const auto& reg = sheet.registered_properties.at("--brand-color");
    EXPECT_TRUE(reg.inherits);
    // The value is kept as text, and inherits accepts TRUE in capitals.
    EXPECT_EQ(reg.initial_value, "red");
    EXPECT_EQ(reg.syntax, "'<color>'");
    EXPECT_EQ(sheet.registered_properties.size(), 1u);
}

TEST(Stylesheet, FontFaces) {
    Sink sink;
    // The quoted 'My Font' and the unquoted name with extra spaces fold to one key, "my font", in
    // lower case with single spaces, so both faces are listed there. The third face, with its
    // data: source, is counted as skipped and leaves no family entry.
    const auto sheet = build("@font-face { font-family: 'My Font'; src: url(a.woff2) } @font-face { font-family: "
        "My   Font;"
                             " src: local('B') } @font-face { font-family: X; src: url(data:font/woff2;base64,AA) }",
                             &sink);
    ASSERT_EQ(sheet.font_faces.size(), 1u);
    EXPECT_EQ(sheet.font_faces.at("my font").size(), 2u);
    EXPECT_EQ(sink.counts["css.font_face.rules"], 3u);
    EXPECT_EQ(sink.counts["css.font_face.aliases_skipped"], 1u);
}

TEST(RuleIndex, FilesRulesBySubjectKeys) {
    const auto sheet = build("div.note#main { color: red } .note { color: red } * { color: red } :hover { color: red }"
                             " *.note { color: red } ul li.item { color: red } .a.a { color: red } *#x { color: red }");
    const auto index = cq::build_rule_index(sheet.normal_rules);
    // Each rule is filed once, under its subject's id, else its first class, else its type.
    EXPECT_EQ(index.by_id.at("main"), (std::vector<std::uint32_t>{0}));
    EXPECT_EQ(index.by_class.at("note"), (std::vector<std::uint32_t>{1, 4}));
    // Rule 0 is already filed under its id. A second entry under div would offer it twice.
    EXPECT_FALSE(index.by_tag.count("div"));
    EXPECT_EQ(index.by_class.at("item"), (std::vector<std::uint32_t>{5}));
    EXPECT_FALSE(index.by_tag.count("li"));
    // In "ul li.item" the ul is not the subject, so it plays no part in the filing.
    EXPECT_FALSE(index.by_tag.count("ul"));
    // Neither * nor :hover offers an id, class or type to file under, so these rules are
    // candidates for every element.
    EXPECT_EQ(index.unkeyed, (std::vector<std::uint32_t>{2, 3}));
    EXPECT_EQ(index.by_class.at("a"), (std::vector<std::uint32_t>{6}));
    EXPECT_EQ(index.by_id.at("x"), (std::vector<std::uint32_t>{7}));
    EXPECT_EQ(index.pseudo_of_rule.size(), sheet.normal_rules.size());
    EXPECT_TRUE(cq::build_rule_index({}).unkeyed.empty());
    auto indexed = build("p { color: red } .q { margin: 0 !important }");
    cq::index_stylesheet(indexed);
    // Normal and important rules have separate indexes, and the numbers are positions within each
    // list, so both start at 0.
    EXPECT_EQ(indexed.normal_index.by_tag.at("p"), std::vector<std::uint32_t>{0});
    EXPECT_EQ(indexed.important_index.by_class.at("q"), std::vector<std::uint32_t>{0});

    st::ElementMatchInfo e;
    e.tag = "li";
    e.classes = {"note", "item"};
    std::vector<std::uint32_t> candidates;
    // The result merges note {1, 4}, item {5} and the unkeyed {2, 3} into one ascending list. The
    // same vector is passed again below without being cleared, so each call has to replace its
    // contents.
    cq::find_candidate_rules(index, e, candidates);
    EXPECT_EQ(candidates, (std::vector<std::uint32_t>{1, 2, 3, 4, 5}));  // rule 0 needs the id main
    // A class written twice, and an element with many classes: still each candidate once, ascending.
    e.classes = {"item", "note", "item"};
    // None of the classes c0 to c39 appears in a rule; they make the class list long without
    // adding candidates.
    for (int i = 0; i < 40; ++i) e.classes.push_back("c" + std::to_string(i));
    e.classes.push_back("note");
    e.id = "main";
    cq::find_candidate_rules(index, e, candidates);
    EXPECT_EQ(candidates, (std::vector<std::uint32_t>{0, 1, 2, 3, 4, 5}));
    // Now just a and note remain, repeated 20 times each. Rule 6 comes in through a, while 5 and 0
    // drop out along with the item class and the id.
    e.classes.clear();
    for (int i = 0; i < 40; ++i) e.classes.push_back(i % 2 ? "note" : "a");
    e.id.reset();
    cq::find_candidate_rules(index, e, candidates);
    EXPECT_EQ(candidates, (std::vector<std::uint32_t>{1, 2, 3, 4, 6}));
}

// The index never loses a rule: on a generated document, the rules that match through the candidate lists are
// exactly the rules that match when every rule is tried.
TEST(RuleIndex, CandidatesCoverEveryMatch) {
    std::uint32_t state = 7;
    auto next = [&] {
        state = state * 1103515245u + 12345u;
        return (state >> 8) & 0xffff;
    };
    const char* tags[] = {"div", "p", "span", "li"};
    st::ElementTree tree;
    std::vector<std::int64_t> parents;
    for (int i = 0; i < 400; ++i) {
        st::ElementMatchInfo e;
        e.tag = tags[next() % 4];
        if (next() % 2) e.classes.push_back("c" + std::to_string(next() % 6));
        if (next() % 3 == 0) e.classes.push_back("c" + std::to_string(next() % 6));
        if (next() % 10 == 0) e.id = "i" + std::to_string(next() % 4);
        // A string literal lasts for the whole program, so the value needs no storage in the
        // tree's texts.
        if (next() % 4 == 0) e.attributes.emplace_back("data-x", "1");
        tree.elements.push_back(std::move(e));
        // The root is handled first because a remainder by 0 is undefined; after that the parent
        // comes from an earlier element.
        parents.push_back(i == 0 ? -1 : std::int64_t(next() % i));
    }
    st::finish_element_tree(tree, parents, std::vector<bool>(tree.elements.size(), false));
    std::string css;
    // The pieces cover every place a rule can be filed: by id, by class, by type and unkeyed. The
    // names mostly fall within the generated classes c0 to c5 and ids i0 to i3, so real matches
    // occur.
    const char* pieces[] = {"div", ".c1", "p.c2", "#i1", "[data-x]", "*", ":first-child", "span .c3", "li > .c4",
                            "*.c5", "div#i2.c0", ".c1 + p", ":not(.c2)", "*:nth-child(2n)", ".c0.c1"};
    for (const char* p : pieces) css += std::string(p) + " { color: red }\n";
    auto sheet = build(css);
    cq::index_stylesheet(sheet);
    std::vector<std::uint32_t> candidates;
    for (const auto& e : tree.elements) {
        std::vector<std::uint32_t> brute, indexed;
        // Tries every rule in ascending order. Comparing the two lists directly therefore also
        // checks that matching candidates arrive in rule order and without repeats.
        for (std::uint32_t i = 0; i < sheet.normal_rules.size(); ++i)
            if (st::match_complex_selector(sheet.normal_rules[i].selector, e)) brute.push_back(i);
        cq::find_candidate_rules(sheet.normal_index, e, candidates);
        for (std::uint32_t i : candidates)
            if (st::match_complex_selector(sheet.normal_rules[i].selector, e)) indexed.push_back(i);
        EXPECT_EQ(indexed, brute);
    }
}
