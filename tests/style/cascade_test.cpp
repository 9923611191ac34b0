/*
 * Runs the style cascade end to end: HTML and CSS text are parsed, one element is picked by id,
 * its matching declaration blocks are collected, and one field is read back as text. The fixture
 * owns the document, the sheet and the tree, and the helper that reads a field replays the blocks
 * in order, so a later block overrides an earlier one. Custom properties reach a child only when a
 * test passes on the map computed for the parent, so the parent must be cascaded first. Other
 * tests call the selector prefilter and matcher, var() substitution and the depth-limited tree
 * builder directly. Expected lengths are in points, at 0.75pt to the CSS pixel.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "css_syntax/css_rules.h"
#include "css_syntax/limits.h"
#include "style/stylesheet.h"
#include "html_dom/html_parser.h"
#include "style/cascade.h"
#include "style/dom_match.h"
#include "style/property_describe.h"
#include "style/var_substitution.h"

namespace cq = quirewell::style;
namespace cn = quirewell::css_syntax;
namespace st = quirewell::style;

namespace {

// A document, its user-agent and author sheets, and the cascade of elements found by id.
struct Fixture {
    // ctx keeps a pointer to this member, so a Fixture must stay where it was built: a copy's ctx
    // would still point at the first one's sheet.
    cq::Stylesheet sheet;
    st::CascadeContext ctx;
    quirewell::html_dom::DomHandle document;  // the tree's records borrow its attribute values
    // Declared after document, so it is destroyed first, while the text it borrows still exists.
    st::ElementTree tree;

    Fixture(std::string_view html, std::string_view css, std::string_view agent_css = {}) {
        cq::BuildContext build;
        cq::build_stylesheet(cn::parse_stylesheet_recovering(agent_css, {}), sheet, build);
        // Read between the two builds, so that rules numbered below it count as user-agent rules
        // and those from it upwards as author rules. Building the author sheet first would swap
        // the two origins.
        ctx.author_order_threshold = sheet.next_source_order;
        cq::build_stylesheet(cn::parse_stylesheet_recovering(css, {}), sheet, build);
        // Comes after both builds so that the index covers the rules of both sheets.
        cq::index_stylesheet(sheet);
        ctx.sheet = &sheet;
        document = quirewell::html_dom::parse_html_document(html);
        tree = st::build_element_match_tree(document);
    }

    // Scans in tree order and returns the first record with this id. A missing id fails the test
    // but still yields a valid reference, the first record, so the caller can run on; that needs a
    // tree with at least one element.
    const st::ElementMatchInfo& element(std::string_view id) const {
        for (const auto& e : tree.elements)
            if (e.id && *e.id == id) return e;
        ADD_FAILURE() << "no element #" << id;
        return tree.elements.front();
    }

    // An empty result for a pseudo-element means that the element has no such box. parent is the
    // map of custom properties to inherit, and null means nothing is inherited.
    std::optional<st::CascadeResult> cascade(std::string_view id, st::PseudoElement target = st::PseudoElement::None,
                                             st::SharedCustomProperties parent = nullptr) const {
        const auto& e = element(id);
        std::optional<std::string_view> inline_style;
        if (const std::string_view* s = e.attribute("style")) inline_style = *s;
        // A style attribute declares for its element, not for the boxes generated inside it, so it
        // must not reach their cascade.
        if (target != st::PseudoElement::None) inline_style.reset();
        return st::cascade_element(ctx, e, parent, inline_style, target);
    }
};

// The value a field has after every block applied (the last block that stores it wins), or "".
std::string winning(const st::CascadeResult& r, std::string_view field) {
    std::string value;
    for (const auto& b : r.blocks) {
        // The description holds one field=value entry per line, which the loop below splits by
        // hand.
        const std::string fields = st::describe_specified_style(*b.block);
        std::size_t pos = 0;
        while (pos < fields.size()) {
            std::size_t end = fields.find('\n', pos);
            // The last line may have no newline after it.
            if (end == std::string::npos) end = fields.size();
            const std::string_view line(fields.data() + pos, end - pos);
            // The '=' must follow the name directly, or a field would also match longer names that
            // begin with it. For "width" and the line "width=1.5pt", the character at index 5 is
            // '=' and the value is what follows, "1.5pt". The size check comes first so that this
            // index is in range.
            if (line.size() > field.size() && line.substr(0, field.size()) == field && line[field.size()] == '=')
                value = std::string(line.substr(field.size() + 1));
            pos = end + 1;
        }
    }
    return value;
}

// #t is a bare table cell, #c lies under .a > .b > .b and has an inline colour, and #plain has
// neither class nor style.
constexpr std::string_view kPage =
    "<!DOCTYPE html><html><body><table><tr><td id=t>x</td></tr></table>"
    "<div class=a><div class=b><div class=b><p id=c class=c style='color: blue'>x</p></div></div></div>"
    "<p id=plain>y</p></body></html>";

}  // namespace

TEST(Cascade, AuthorRulesBeatTheUserAgentWhateverTheirSpecificity) {
    // The second argument is the author sheet and the third the user-agent one. The author's * has
    // no specificity, yet its padding of 0 must beat the 1px of the user-agent's td rule, so 0pt
    // shows that origin is compared before specificity.
    Fixture f(kPage, "* { padding: 0 } td { font-weight: 300 }", "td { padding: 1px; font-weight: bold }");
    const auto r = f.cascade("t");
    ASSERT_TRUE(r);
    EXPECT_EQ(winning(*r, "padding-top"), "0pt");
    // One user-agent rule and two author rules match #t. Blocks come in the order they apply, so
    // the user-agent one has to be first for the others to override it.
    ASSERT_EQ(r->blocks.size(), 3u);
    EXPECT_EQ(r->blocks[0].origin, st::CascadeOrigin::UserAgent);
    EXPECT_EQ(r->font_weight_from_author, true);

    // The flag has three states: true when an author rule decides the weight, false when only a
    // user-agent rule sets it, and empty when no rule does, as for #plain.
    Fixture agent_only(kPage, "* { padding: 0 }", "td { font-weight: bold }");
    EXPECT_EQ(agent_only.cascade("t")->font_weight_from_author, false);
    EXPECT_EQ(agent_only.cascade("plain")->font_weight_from_author, std::nullopt);
}

TEST(Cascade, LayersSpecificityImportanceAndTheStyleAttribute) {
    struct Case {
        const char* css;
        const char* field;
        const char* expected;
    };
    // The competing lengths are 1px and 2px, which read back as 0.75pt and 1.5pt, so the expected
    // text tells which rule won. The colour cases play against the inline blue of #c.
    const Case cases[] = {
        // Equal specificity in one layer: the later rule.
        {"p { width: 1px } p { width: 2px }", "width", "1.5pt"},
        // A layered rule of higher specificity loses to an unlayered one; with !important it wins.
        {"@layer l { #c { width: 1px } } p { width: 2px }", "width", "1.5pt"},
        {"@layer l { #c { width: 1px !important } } p { width: 2px !important }", "width", "0.75pt"},
        // Layer 1 beats layer 0 for normal declarations; layer 0 wins among !important ones.
        {"@layer a, b; @layer b { p { height: 2px } } @layer a { p { height: 1px } }", "height", "1.5pt"},
        {"@layer a, b; @layer b { p { height: 2px !important } } @layer a { p { height: 1px !important } }",
         "height", "0.75pt"},
        // Author !important beats author normal of any specificity; the style attribute beats normal rules and
        // loses to !important rules.
        {"#c.c.c { min-width: 1px } p { min-width: 2px !important }", "min-width", "1.5pt"},
        {"#c.c.c { color: red }", "color", "rgba(0,0,1,1)"},
        {"p { color: red !important }", "color", "rgba(1,0,0,1)"},
    };
    // Each case gets its own fixture, so layers and rules declared by one cannot affect the next.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.css);
        Fixture f(kPage, c.css);
        const auto r = f.cascade("c");
        ASSERT_TRUE(r);
        EXPECT_EQ(winning(*r, c.field), c.expected);
    }
}

TEST(Cascade, InlineImportantBeatsImportantRulesAndUserAgentImportantBeatsAll) {
    // The user-agent rule of f sets only width, so the colour is decided between the style
    // attribute and the author rule.
    Fixture f("<p id=x style='color: green !important'>x</p>", "p { color: red !important }",
              "p { width: 1px !important }");
    // Here all three sources claim width with !important: 3px inline, 2px from the author and 1px
    // from the user agent. Importance reverses the order of origins, so the user agent's 1px wins
    // and reads back as 0.75pt.
    Fixture g("<p id=x style='width: 3px !important'>x</p>", "p { width: 2px !important }",
              "p { width: 1px !important }");
    // The keyword green is 128 of 255 in its channel, hence 0.5019608.
    EXPECT_EQ(winning(*f.cascade("x"), "color"), "rgba(0,0.5019608,0,1)");
    EXPECT_EQ(winning(*g.cascade("x"), "width"), "0.75pt");
}

TEST(Cascade, LayerGroupsMarkWhereRevertLayerRollsBackTo) {
    Fixture f(kPage, "@layer a { p { width: 1px } .c { width: 2px } } p { height: 1px } #c { height: 2px }");
    // Four rules match #c in two groups: p and .c inside layer a, then the unlayered p and #c.
    // Layered rules apply first and specificity sorts each group, so the flag is expected on the
    // first block of each pair.
    const auto r = f.cascade("c");
    ASSERT_TRUE(r);
    std::vector<bool> groups;
    // The style attribute of #c adds a block without selector text, which is skipped so that only
    // the sheet's rules are compared.
    for (const auto& b : r->blocks)
        if (b.selector_text) groups.push_back(b.starts_layer_group);
    EXPECT_EQ(groups, (std::vector<bool>{true, false, true, false}));
}

TEST(Cascade, PrefilterNeverDropsARuleTheMatcherMatches) {
    // The nearest .b ancestor of #c has a .b parent, not a .a one; the farther .b has the .a parent.
    Fixture f(kPage, ".a > .b .c { width: 1px } .x > .b .c { height: 1px }");
    const auto r = f.cascade("c");
    ASSERT_TRUE(r);
    // The match exists only through the outer .b, so the matcher has to go on searching upwards
    // after the nearest .b fails the child step.
    EXPECT_EQ(winning(*r, "width"), "0.75pt");
    // Nothing on the page has class x, so a selector of the same shape applies no block.
    EXPECT_EQ(winning(*r, "height"), "");
    const auto& c = f.element("c");
    // Each of these matches #c. The prefilter may let through a rule that the matcher later
    // refuses, but a refusal here is final, so it has to accept all of them.
    for (const char* text : {".a > .b .c", ".b > .c", "div > p", ".b .c", "p"}) {
        SCOPED_TRACE(text);
        auto sel = st::parse_complex_selector(text);
        ASSERT_TRUE(sel);
        EXPECT_TRUE(st::rule_prefilter_matches(*sel, c, st::PseudoElement::None));
        EXPECT_TRUE(st::match_complex_selector(*sel, c));
    }
    // These can be ruled out early: the subject has the wrong tag, the parent of #c is a .b rather
    // than an .a, and p::before styles a generated box when the element itself was asked for.
    for (const char* text : {"span", ".a > .c", "p::before"}) {
        auto sel = st::parse_complex_selector(text);
        ASSERT_TRUE(sel);
        EXPECT_FALSE(st::rule_prefilter_matches(*sel, c, st::PseudoElement::None)) << text;
    }
    // A default-constructed selector is refused rather than passed on as a candidate.
    EXPECT_FALSE(st::rule_prefilter_matches(st::ComplexSelector{}, c, st::PseudoElement::None));
}

TEST(Cascade, GeneratedBoxes) {
    Fixture f("<p id=a>x</p><p id=b>y</p><div id=d>z</div>",
              "#a::before { content: 'x'; color: blue; color: red !important } #a::after { color: blue } "
              "#b::before { content: none } #b::after { content: '' } #d::first-line { color: red }");
    const auto before = f.cascade("a", st::PseudoElement::Before);
    ASSERT_TRUE(before);
    EXPECT_EQ(winning(*before, "color"), "rgba(1,0,0,1)");  // the !important declaration applies
    EXPECT_FALSE(f.cascade("a", st::PseudoElement::After));  // no content: no box
    EXPECT_FALSE(f.cascade("b", st::PseudoElement::Before));  // content: none
    EXPECT_TRUE(f.cascade("b", st::PseudoElement::After));    // an empty string is a box
    // ::first-line styles text that is already there, so unlike ::before and ::after it needs no
    // content declaration.
    EXPECT_TRUE(f.cascade("d", st::PseudoElement::FirstLine));
    EXPECT_FALSE(f.cascade("d", st::PseudoElement::Before));
    // Rules for a pseudo-element never apply to the element itself.
    EXPECT_EQ(winning(*f.cascade("a"), "color"), "");
}

// Generated boxes are looked for only on elements some rule's subject could be: the rules for one pseudo-element
// keyed by tag, by class, by id, or by nothing, normal or !important, and past the short list of tags.
TEST(Cascade, GeneratedBoxesFoundWhateverTheirRulesAreKeyedBy) {
    std::string many_tags;
    // Forty different tag names, x0 to x39, none of them on the page. They crowd the short list of
    // tags, and the span rule that follows them must still be found.
    for (int i = 0; i < 40; ++i) many_tags += "x" + std::to_string(i) + "::after { content: 'm' } ";
    struct Case {
        std::string css;
        std::vector<std::pair<std::string, bool>> before;  // element id, whether it has a ::before box
    };
    // Being the subject of a ::before rule is not enough for a box. Where q::before sets only a
    // colour, q has no content and is expected to have none, while span gets one from its
    // !important content. A rule for ::after gives no ::before box either.
    const Case cases[] = {
        {"q::before { content: 'q' }", {{"q", true}, {"p", false}, {"s", false}}},
        {"q::before { content: 'q' } span::before { content: 's' }", {{"q", true}, {"p", false}, {"s", true}}},
        {".c::before { content: 'c' }", {{"q", false}, {"p", true}, {"s", false}}},
        {"#s::before { content: 's' }", {{"q", false}, {"p", false}, {"s", true}}},
        {"*::before { content: 'a' }", {{"q", true}, {"p", true}, {"s", true}}},
        {"::before { content: 'a' }", {{"q", true}, {"p", true}, {"s", true}}},
        {"q::before { color: red } span::before { content: 'i' !important }", {{"q", false}, {"p", false}, {"s", true}}},
        {"p::after { content: 'a' }", {{"q", false}, {"p", false}, {"s", false}}},
        {"q::before { content: 'q'; color: red !important }", {{"q", true}, {"p", false}, {"s", false}}},
        {many_tags + "span::before { content: 's' }", {{"q", false}, {"p", false}, {"s", true}}},
    };
    for (const Case& c : cases) {
        // Cut to 80 characters because the case with forty tags would flood the failure message.
        SCOPED_TRACE(c.css.substr(0, 80));
        Fixture f("<p id=p class=c><q id=q>a</q><span id=s>b</span></p>", c.css);
        // Each case lists q, p and s, so both a missing box and one that appears on the wrong
        // element fail.
        for (const auto& [id, expected] : c.before) {
            SCOPED_TRACE(id);
            EXPECT_EQ(f.cascade(id, st::PseudoElement::Before).has_value(), expected);
        }
    }
    // A user-agent rule for one tag leaves an author rule for another tag in force.
    Fixture f("<p id=p><q id=q>a</q><span id=s>b</span></p>", "span::after { content: 'x' }",
              "q::after { content: close-quote }");
    EXPECT_TRUE(f.cascade("q", st::PseudoElement::After));
    EXPECT_TRUE(f.cascade("s", st::PseudoElement::After));
    // p contains both elements but is the subject of neither rule.
    EXPECT_FALSE(f.cascade("p", st::PseudoElement::After));
}

TEST(Cascade, CustomPropertyNamesAreCaseSensitive) {
    Fixture f("<div id=p><p id=c style='color: var(--Brand); width: VAR(--brand)'>x</p></div>",
              "#p { --Brand: blue; --brand: 10px }");
    // Cascaded first because the child inherits from the computed map. Without that map neither
    // reference in the style attribute could be resolved, as they have no fallback.
    const auto parent = f.cascade("p");
    ASSERT_TRUE(parent);
    EXPECT_EQ(parent->custom_properties->at("--Brand"), "blue");
    EXPECT_EQ(parent->custom_properties->at("--brand"), "10px");
    const auto r = f.cascade("c", st::PseudoElement::None, parent->custom_properties);
    ASSERT_TRUE(r);
    EXPECT_EQ(winning(*r, "color"), "rgba(0,0,1,1)");
    // The function name is matched without regard to case, so VAR() works, while --Brand and
    // --brand remain two properties. 10px reads back as 7.5pt.
    EXPECT_EQ(winning(*r, "width"), "7.5pt");
    EXPECT_TRUE(r->vars_unresolved.empty());
}

TEST(Cascade, VarSubstitutionInheritanceFallbacksCyclesAndShorthands) {
    Fixture f("<div id=p><p id=c>x</p></div>",
              "#p { --m: 10px; --a: var(--b); --b: var(--a); --ok: var(--m) } "
              "#c { --m: 2px; margin: var(--m) 0; padding: var(--nope, 4px); width: var(--a, 3px); "
              "height: var(--gone); font: italic var(--m) serif; --self: var(--self) }");
    const auto parent = f.cascade("p");
    ASSERT_TRUE(parent);
    // Borrowed from the parent's result, which has to stay alive while pc is used.
    const auto& pc = *parent->custom_properties;
    EXPECT_EQ(pc.count("--a") + pc.count("--b"), 0u);  // a cycle makes both invalid
    // Resolved with the parent's own --m. The child later sets --m to 2px, but that must not
    // change the value of --ok it inherits.
    EXPECT_EQ(pc.at("--ok"), "10px");
    const auto r = f.cascade("c", st::PseudoElement::None, parent->custom_properties);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->custom_properties->at("--ok"), "10px");  // inherited as computed at the parent
    EXPECT_EQ(r->custom_properties->at("--m"), "2px");
    // A property that refers to itself is a cycle of one and is left out of the map like the
    // longer ones.
    EXPECT_EQ(r->custom_properties->count("--self"), 0u);
    // margin: var(--m) 0 becomes 2px 0 with the child's own --m, which gives 1.5pt at the top and
    // 0pt at the left. The sides cannot be known before substitution, since one reference could
    // stand for several of them.
    EXPECT_EQ(winning(*r, "margin-top"), "1.5pt");  // the shorthand read again after substitution
    EXPECT_EQ(winning(*r, "margin-left"), "0pt");
    EXPECT_EQ(winning(*r, "padding-top"), "3pt");
    EXPECT_EQ(winning(*r, "width"), "2.25pt");        // --a is invalid: its fallback
    EXPECT_EQ(winning(*r, "height"), "initial");     // invalid at computed-value time: unset
    EXPECT_NE(winning(*r, "font-size"), "");         // the font shorthand re-read with the size
    // Only the reference with neither a value nor a fallback is listed. --nope and --a were
    // covered by their fallbacks, and the cyclic --self does not appear.
    EXPECT_EQ(r->vars_unresolved, (std::vector<std::string>{"var(--gone)"}));
}

TEST(Cascade, PaintValuesHoldingVarAreReadAgainAfterSubstitution) {
    Fixture f("<p id=c>x</p>",
              "#c { --c: rgba(255, 0, 0, 0.5); --r: 2px 4px; --s: 1px 1px blue; "
              "text-decoration: underline var(--c); border-radius: var(--r); text-shadow: var(--s); "
              "box-shadow: 1px 1px var(--c); transform: rotate(var(--a, 10deg)) }");
    // --a is declared nowhere, so rotate() takes its 10deg fallback; the other references use
    // properties declared in the same rule.
    const auto r = f.cascade("c");
    ASSERT_TRUE(r);
    EXPECT_EQ(winning(*r, "text-decoration-line"), "underline");
    EXPECT_EQ(winning(*r, "text-decoration-color"), "rgba(1,0,0,0.5)");  // the alpha survives substitution
    // Two values cover four corners as 2px 4px 2px 4px, and the list appears twice, once for
    // horizontal and once for vertical radii.
    EXPECT_EQ(winning(*r, "border-radius"), "1.5pt 3pt 1.5pt 3pt 1.5pt 3pt 1.5pt 3pt");
    // The rule gives only two lengths. The omitted ones read back as 0pt, ahead of the colour.
    EXPECT_EQ(winning(*r, "text-shadow"), "0.75pt 0.75pt 0pt 0pt rgba(0,0,1,1)");
    EXPECT_EQ(winning(*r, "box-shadow"), "0.75pt 0.75pt 0pt 0pt rgba(1,0,0,0.5)");
    // Only the number of functions is printed, so this shows that the transform was parsed after
    // substitution but says nothing of the angle.
    EXPECT_EQ(winning(*r, "transform"), "1 functions");
}

TEST(Cascade, DoublingReferenceChainsStayBounded) {
    // Each property doubles the previous one: 2^40 bytes unbounded; the budget makes the far ones invalid.
    std::string css = "#c { --v0: xxxxxxxxxxxxxxxx;";
    // --v0 is 16 characters, and each later value is the previous one twice with a space between:
    // 33 for --v1, 67 for --v2 and 543 for --v5.
    for (int i = 1; i <= 40; ++i)
        css += " --v" + std::to_string(i) + ": var(--v" + std::to_string(i - 1) + ") var(--v" +
               std::to_string(i - 1) + ");";
    css += " width: var(--v40, 1px) }";
    Fixture f("<p id=c>x</p>", css);
    const auto r = f.cascade("c");
    ASSERT_TRUE(r);
    // A value that goes over the budget is dropped from the map, not cut short, which is why width
    // below falls back to 1px, or 0.75pt.
    EXPECT_EQ(r->custom_properties->count("--v40"), 0u);
    // The limit must cost only the values that exceed it; the short ones early in the chain stay
    // usable.
    EXPECT_EQ(r->custom_properties->count("--v5"), 1u);
    // The bound is checked on the sum of all stored values, since many values of modest size could
    // add up to just as much memory.
    std::size_t total = 0;
    for (const auto& [name, value] : *r->custom_properties) total += value.size();
    EXPECT_LE(total, st::kMaxVarSubstitutionBytes);
    EXPECT_EQ(winning(*r, "width"), "0.75pt");
}

TEST(Cascade, StyleAttributeLimitsAndErrors) {
    Fixture f("<p id=c>x</p>", "p { width: 1px }");
    const auto& e = f.element("c");
    // One byte more than the accepted length.
    const std::string huge(quirewell::css_syntax::kMaxCssTextBytes + 1, ' ');
    // Neither text may make the cascade fail: a result still comes back, with the 1px of the p
    // rule in force. The unclosed comment costs the whole attribute, even the complete width: 2px
    // in front of it.
    for (std::string_view text : {std::string_view(huge), std::string_view("width: 2px; /* open")}) {
        auto r = st::cascade_element(f.ctx, e, nullptr, text);
        ASSERT_TRUE(r);
        EXPECT_EQ(winning(*r, "width"), "0.75pt");
    }
    // The same declaration without the open comment does win, so the refusals above come from the
    // text and not from the way the call is made.
    auto r = st::cascade_element(f.ctx, e, nullptr, std::string_view("width: 2px"));
    EXPECT_EQ(winning(*r, "width"), "1.5pt");
}

TEST(Cascade, DeepDocumentsAndDeepSelectors) {
    // 20,000 nested divs: :has() walks and ancestor combinators run without recursion on the native stack.
    std::string html = "<!DOCTYPE html><html><body>";
    // The tags are left open on purpose, so the paragraph ends up as the innermost element.
    for (int i = 0; i < 20000; ++i) html += "<div>";
    html += "<p id=c class=x>x</p>";
    std::string deep = "p";
    // An even number of negations cancels out, so with no limit on nesting this selector would
    // match p and turn it red. The empty colour expected below therefore proves that the limit
    // took effect.
    for (int i = 0; i < 200; ++i) deep = ":not(" + deep + ")";
    Fixture f(html, "div:has(.x) .x { width: 1px } body div div p { height: 1px } " + deep + " { color: red }");
    const auto r = f.cascade("c");
    ASSERT_TRUE(r);
    EXPECT_EQ(winning(*r, "width"), "0.75pt");
    EXPECT_EQ(winning(*r, "height"), "0.75pt");
    EXPECT_EQ(winning(*r, "color"), "");  // nested past the bound: a pseudo-class that never matches
}

TEST(VarSubstitution, References) {
    // Knows two names that differ only in case, so a lookup that folded case would give the wrong
    // length.
    const st::VarLookup lookup = [](std::string_view name) -> std::optional<std::string_view> {
        if (name == "--a") return std::string_view("1px");
        if (name == "--A") return std::string_view("2px");
        return std::nullopt;
    };
    struct Case {
        const char* text;
        std::optional<std::string> expected;
    };
    // Everything after the first comma is the fallback, further commas included, so var(--x, a, b)
    // gives "a, b". Quoted text and functions whose names merely end in var are copied unchanged.
    // No value at all means the whole text is invalid: an unknown name without fallback, a name
    // without leading dashes, or a missing parenthesis.
    const Case cases[] = {
        {"var(--a)", "1px"},
        {"VAR( --A )", "2px"},
        {"calc(var(--a) + var(--A))", "calc(1px + 2px)"},
        {"var(--x, var(--a))", "1px"},
        {"var(--x, )", ""},
        {"var(--x, a, b)", "a, b"},
        {"'var(--a)' var(--a)", "'var(--a)' 1px"},
        {"myvar(--a)", "myvar(--a)"},
        {"var(--x)", std::nullopt},
        {"var(a)", std::nullopt},
        {"var(--a", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(st::substitute_var_references(c.text, lookup), c.expected);
    }
    std::string nested = "1px";
    // --x is never defined, so every level relies on its fallback and unlimited nesting would end
    // in 1px. Past the bound the whole text is refused instead of being partly replaced.
    for (int i = 0; i < 100; ++i) nested = "var(--x, " + nested + ")";
    EXPECT_EQ(st::substitute_var_references(nested, lookup), std::nullopt);  // past the nesting bound
}

// The top levels of a document's records are the records the whole tree gives those elements: positions, counts,
// flags, languages and directions, with no children below the last level, whose :empty flag still reads the
// content under it (an element child, a text, a comment alone).
TEST(ElementMatchTreeTop, TopRecordsEqualTheWholeTreesOnes) {
    const char* documents[] = {
        "<html lang=de dir=rtl class=a><head><title>t</title></head><body id=b><p>x</p></body></html>",
        "<html><head></head><body><!-- only a comment --></body></html>",
        "<html><body>text alone</body></html>",
        "<html><body><div><span>deep</span></div></body></html><!-- after -->",
    };
    for (const char* html : documents) {
        SCOPED_TRACE(html);
        const auto document = quirewell::html_dom::parse_html_document(html);
        const st::ElementTree whole = st::build_element_match_tree(document);
        // One level keeps only the root, two add head and body, and three add their children.
        for (std::uint32_t levels : {1u, 2u, 3u}) {
            SCOPED_TRACE(levels);
            const st::ElementTree top = st::build_element_match_tree_top(*document, levels);
            std::vector<std::pair<const st::ElementMatchInfo*, std::uint32_t>> expected;  // record, level
            for (const st::ElementMatchInfo& e : whole.elements) {
                std::uint32_t level = 0;
                // The level is the number of ancestors, so the root is at 0 and a record belongs
                // to the top when its level is below the limit.
                for (const st::ElementMatchInfo* p = e.parent; p != nullptr; p = p->parent) ++level;
                if (level < levels) expected.emplace_back(&e, level);
            }
            // Records are then compared index by index, so the shortened tree must also keep the
            // order of the whole one.
            ASSERT_EQ(top.elements.size(), expected.size());
            for (std::size_t i = 0; i < expected.size(); ++i) {
                const st::ElementMatchInfo& a = top.elements[i];
                const st::ElementMatchInfo& b = *expected[i].first;
                SCOPED_TRACE(b.tag);
                EXPECT_EQ(a.tag, b.tag);
                EXPECT_EQ(a.id, b.id);
                EXPECT_TRUE(a.classes == b.classes);
                EXPECT_TRUE(a.attributes == b.attributes);
                // Compared as text, with a dash for an element that has no language or direction.
                EXPECT_EQ(a.lang ? *a.lang : "-", b.lang ? *b.lang : "-");
                EXPECT_EQ(a.dir ? *a.dir : "-", b.dir ? *b.dir : "-");
                EXPECT_EQ(std::vector<std::uint32_t>({a.child_index, a.sibling_count, a.type_index, a.type_count}),
                          std::vector<std::uint32_t>({b.child_index, b.sibling_count, b.type_index, b.type_count}));
                EXPECT_EQ(a.is_root, b.is_root);
                EXPECT_EQ(a.is_empty, b.is_empty);
                // The parents belong to two different trees, so their addresses differ by nature;
                // presence and tag are compared instead.
                EXPECT_EQ(a.parent == nullptr, b.parent == nullptr);
                if (a.parent && b.parent) {
                    EXPECT_EQ(a.parent->tag, b.parent->tag);
                }
                // Children are listed only if their own level was built. With two levels, html at
                // level 0 keeps its children, while body at level 1 must list none even where the
                // whole tree has some.
                EXPECT_EQ(a.children.size(), expected[i].second + 1 < levels ? b.children.size() : 0u);
            }
        }
    }
    // Zero levels gives an empty tree, without even the root. The parsed document is a temporary
    // that lives until the end of this statement, which is long enough for the check.
    EXPECT_TRUE(st::build_element_match_tree_top(*quirewell::html_dom::parse_html_document("<p>x"), 0).elements.empty());
}
