/*
 * Checks the computed style from its initial record up to full documents. Some tests call the
 * single steps themselves: the initial values, cloning, the start of a child's style, the matching
 * of container queries and the finishing step. The others let a styled document run parsing,
 * cascade and inheritance, and then read the style of an element by its id. Generated boxes are
 * computed on request from the finished style of their element, and container queries depend on
 * facts that have to be stored in the ancestors' records beforehand.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "computed_test_util.h"
#include "style/computed_build.h"
#include "style/computed_container.h"
#include "style/computed_style.h"
#include "style/computed_text.h"

namespace st = quirewell::style;
namespace core = quirewell::core;
using computed_test::StyledDocument;
using core::CssLength;
using core::Pt;

namespace {

Pt pt(double v) { return core::pt_from_f64(v); }
CssLength abs_pt(double v) { return CssLength::absolute(pt(v)); }

TEST(ComputedStyleRecord, InitialValues) {
    const st::ComputedStyle s = st::initial_computed_style(Pt::from_int(12));
    EXPECT_EQ(s.display, st::Display::Inline);
    // The numeric values of this and the other enumerators cast below are pinned, so inserting or
    // reordering an enumerator shows up here.
    EXPECT_EQ(std::uint8_t(s.display), 2);
    EXPECT_EQ(s.outline_width, abs_pt(1.5));
    EXPECT_EQ(s.rare().column_rule_width, abs_pt(2.25));
    // A border starts at zero width, unlike the outline and the column rule above, which start
    // with widths of their own.
    EXPECT_EQ(s.border_width[0], abs_pt(0));
    EXPECT_EQ(s.font_stretch, 1000);
    EXPECT_EQ(s.font_weight, 400);
    EXPECT_EQ(s.orphans, 2u);
    EXPECT_EQ(s.widows, 2u);
    EXPECT_EQ(s.flex_shrink, 1.0f);
    EXPECT_EQ(s.opacity, 1.0f);
    EXPECT_EQ(s.column_count, 1u);
    EXPECT_TRUE(s.z_index_auto);
    EXPECT_EQ(s.border_collapse, st::BorderCollapse::Separate);
    EXPECT_EQ(std::uint8_t(st::BorderLineStyle::None), 8);
    EXPECT_EQ(std::uint8_t(st::JustifyContent::SafeCenter), 3);
    EXPECT_EQ(s.rare_inherited().quotes, st::default_quotes());
    const st::ComputedStyle big = st::initial_computed_style(Pt::from_int(10));
    // A normal line is 1.2 times the font size, so 10 pt gives 12.
    EXPECT_EQ(big.root_line_height, Pt::from_int(12));
}

// Cloning replaces the destination with the source except for a few values that belong to the
// element: its custom properties, its direction and the root values. Both sides get different
// settings first, so that for each checked field it is visible which side it came from.
TEST(ComputedStyleRecord, CloneKeepsCustomPropertiesDirectionAndRootValues) {
    st::ComputedStyle dest = st::initial_computed_style(Pt::from_int(12));
    st::set_custom_property(dest, "--a", "1px");
    dest.direction = st::Direction::Rtl;
    dest.root_font_size = Pt::from_int(20);
    // Set so that the return to Inline proves that ordinary fields are overwritten.
    dest.display = st::Display::Block;
    st::ComputedStyle source = st::initial_computed_style(Pt::from_int(12));
    source.margin[0] = abs_pt(5);
    source.rare_inherited().quotes.clear();
    st::set_custom_property(source, "--b", "red");
    st::clone_computed_style(dest, source);
    EXPECT_EQ(dest.display, st::Display::Inline);
    EXPECT_EQ(dest.margin[0], abs_pt(5));
    EXPECT_TRUE(dest.rare_inherited().quotes.empty());
    EXPECT_EQ(dest.direction, st::Direction::Rtl);
    EXPECT_EQ(dest.root_font_size, Pt::from_int(20));
    EXPECT_NE(dest.custom_property_lengths.find("--a"), nullptr);
    // The source's own custom property must not come across either; the destination's set is kept
    // and not merged.
    EXPECT_EQ(dest.custom_property_colors.find("--b"), nullptr);
}

// A child takes over the parent's decoration marked as propagated, together with its colour.
// vertical-align is not inherited and starts at Baseline, but the parent's value is recorded
// beside it.
TEST(ComputedStyleStart, DecorationAndVerticalAlign) {
    const st::ComputedStyle initial = st::initial_computed_style(Pt::from_int(12));
    st::ComputedStyle underlined = initial;
    underlined.text_decoration.underline = true;
    underlined.text_decoration_color = core::Color{0, 0, 1};
    underlined.text_decoration_color_is_current = false;
    // Green text under a blue line: were the decoration colour taken from color, the check for
    // blue would fail.
    underlined.color = core::Color{0, 1, 0};
    underlined.vertical_align.kind = st::VerticalAlign::Kind::Middle;
    const st::ComputedStyle c = st::start_element_style(underlined, initial, false);
    EXPECT_TRUE(c.text_decoration.underline);
    EXPECT_TRUE(c.text_decoration.propagated);
    EXPECT_EQ(c.text_decoration_color, (core::Color{0, 0, 1}));
    EXPECT_FALSE(c.text_decoration_color_is_current);
    EXPECT_EQ(c.vertical_align.kind, st::VerticalAlign::Kind::Baseline);
    EXPECT_EQ(c.parent_vertical_align.kind, st::VerticalAlign::Kind::Middle);
    // An undecorated parent hands down its colour as the current decoration colour, which then follows color.
    StyledDocument d(R"(<div id=n><span id=d>y</span></div>)", "#n { color: #00f } #d { color: red }");
    const auto& dd = d.style("d");
    EXPECT_FALSE(dd.text_decoration.propagated);
    EXPECT_TRUE(dd.text_decoration_color_is_current);
    EXPECT_EQ(dd.text_decoration_color, (core::Color{1, 0, 0}));
}

// Relative sizes count from the parent's 12 pt and rem from the root's 16. calc(2pt - 1em) comes
// to -10 pt; a negative size is not used and the parent's 12 stays. The keywords are fixed sizes
// that depend on neither.
TEST(ComputedStyleFonts, FontSizeForms) {
    struct Case {
        const char* value;
        double expected;
    };
    // Parent 12 pt, root 16 pt.
    const Case cases[] = {{"2em", 24},  {"150%", 18}, {"1rem", 16},           {"initial", 16},
                          {"inherit", 12}, {"calc(2pt - 1em)", 12}, {"0", 0}, {"xx-small", 6.75}, {"xxx-large", 36}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        StyledDocument d("<div id=p><span id=x>t</span></div>",
                         std::string("html { font-size: 16pt } #p { font-size: 12pt } #x { font-size: ") + c.value + "}");
        EXPECT_EQ(d.style("x").font_size, pt(c.expected));
    }
    StyledDocument smaller("<div id=p><span id=x>t</span></div>", "#p { font-size: 12pt } #x { font-size: smaller }");
    // The factor 0.8 is a float, and widened to double it is 0.800000011920929. The expectation
    // uses that number, with a small tolerance for the rounding of points.
    EXPECT_NEAR(core::pt_to_f64(smaller.style("x").font_size), 12 * 0.800000011920929, 1e-6);
}

TEST(ComputedStyleFonts, BolderAndLighter) {
    struct Case {
        int parent;
        const char* value;
        int expected;
    };
    // The rows sit on both sides of the steps at 350, 550 and 750. A parent of 549 goes to 700 for
    // bolder and to 100 for lighter, while 550 goes to 900 and 400.
    const Case cases[] = {{349, "bolder", 400}, {350, "bolder", 700}, {549, "bolder", 700}, {550, "bolder", 900},
                          {549, "lighter", 100}, {550, "lighter", 400}, {749, "lighter", 400}, {750, "lighter", 700}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.parent) + " " + c.value);
        StyledDocument d("<div id=p><span id=x>t</span></div>",
                         "#p { font-weight: " + std::to_string(c.parent) + "} #x { font-weight: " + c.value + "}");
        EXPECT_EQ(d.style("x").font_weight, c.expected);
    }
}

TEST(ComputedStyleFonts, FamilyAndColour) {
    StyledDocument d("<div id=p><span id=x>t</span><b id=y>u</b></div>",
                     "#p { font-family: Georgia, serif } #x { font-family: initial; color: rgba(0, 0, 0, 0.5) } "
                     "#y { color: rgba(255, 0, 0, 2) }");
    // Initial drops the whole inherited list, Georgia and serif, and leaves one default family.
    ASSERT_EQ(d.style("x").font_families.size(), 1u);
    EXPECT_EQ(d.style("x").font_name.view(), "Helvetica");
    EXPECT_EQ(d.style("p").font_name.view(), "Georgia");
    // Alpha is blended with white into an opaque colour, so black at 0.5 becomes mid grey. For the
    // second element an alpha of 2 is limited to 1, which leaves pure red.
    EXPECT_EQ(d.style("x").color, (core::Color{0.5f, 0.5f, 0.5f}));
    EXPECT_EQ(d.style("y").color, (core::Color{1, 0, 0}));
}

TEST(ComputedStyleCascade, LaterPlainValueWinsOverEarlierVar) {
    // The higher-priority declaration is plain; the earlier one waits for var(). The plain one must win.
    StyledDocument d(R"(<div id=x class=c>t</div>)",
                     ":root { --c: blue; --w: 3pt } div { color: var(--c); background-color: var(--c); "
                     "border-color: var(--c) } #x { color: red; background-color: red; border-color: red }");
    // If waiting var() values were simply filled in after the plain ones, blue would overwrite red
    // in all three properties.
    const auto& s = d.style("x");
    EXPECT_EQ(s.color, (core::Color{1, 0, 0}));
    EXPECT_EQ(s.background, (core::Color{1, 0, 0}));
    EXPECT_EQ(s.border_top_color, (core::Color{1, 0, 0}));
}

// The rule using var() has lower priority than the one declaring the custom properties, so the
// substitution has to wait until the custom properties of the whole cascade are known. Both
// shorthands have to be split into their sides after that.
TEST(ComputedStyleCascade, VarInSidesSeesLaterCustomProperties) {
    StyledDocument d(R"(<div id=x class=c>t</div>)",
                     "div { margin: var(--m); border: var(--w) solid } #x { --m: 4pt; --w: 2pt }");
    const auto& s = d.style("x");
    EXPECT_EQ(s.margin[0], abs_pt(4));
    EXPECT_EQ(s.margin[3], abs_pt(4));
    EXPECT_EQ(s.border_width[1], abs_pt(2));
    EXPECT_EQ(s.border_style[1], st::BorderLineStyle::Solid);
}

// The position of all in the block matters: display and color set before it are lost, while color:
// red after it holds. Custom properties are not touched by it, neither the element's own --k nor
// the inherited --z.
TEST(ComputedStyleCascade, AllShorthand) {
    StyledDocument d(R"(<div id=p><p id=x style="--k: 1pt">t</p><p id=y>u</p></div>)",
                     "#p { margin: 3pt; display: block; --z: 2pt } "
                     "#x { display: block; color: blue; direction: rtl; all: initial; color: red } "
                     "#y { all: inherit }");
    const auto& x = d.style("x");
    EXPECT_EQ(x.display, st::Display::Inline);
    EXPECT_EQ(x.color, (core::Color{1, 0, 0}));
    EXPECT_EQ(x.direction, st::Direction::Rtl);  // all never resets direction
    EXPECT_NE(x.custom_property_lengths.find("--k"), nullptr);
    EXPECT_NE(x.custom_property_lengths.find("--z"), nullptr);
    // With inherit, even properties that normally do not inherit, such as display and margin, come
    // from the parent.
    const auto& y = d.style("y");
    EXPECT_EQ(y.display, st::Display::Block);
    EXPECT_EQ(y.margin[0], abs_pt(3));
}

// In each case the later layer takes back its own declaration and the value of layer a shows
// again: green for the first div, the margin of one side for the second, the border style for the
// third.
TEST(ComputedStyleCascade, RevertLayer) {
    StyledDocument d(R"(<div id=x>t</div><div id=y>u</div><div id=z>v</div>)",
                     "@layer a, b; @layer a { div { color: green; margin-left: 5pt; border-top: 2pt none } } "
                     "@layer b { #x { color: revert-layer; text-decoration-line: underline } "
                     "#y { writing-mode: vertical-rl; direction: rtl; margin: 1pt; margin-inline-start: revert-layer } "
                     "#z { border-top-style: solid; border-top-style: revert-layer } }");
    EXPECT_EQ(d.style("x").color, (core::Color{0, 128 / 255.0f, 0}));
    EXPECT_EQ(d.style("x").text_decoration_color, d.style("x").color);
    // vertical-rl with rtl: inline-start is the bottom side, which layer a left at 0.
    EXPECT_EQ(d.style("y").margin[2], abs_pt(0));
    // The shorthand's 1pt still holds on the other sides; just the side that inline-start maps to
    // is reverted.
    EXPECT_EQ(d.style("y").margin[0], abs_pt(1));
    EXPECT_EQ(d.style("z").border_style[0], st::BorderLineStyle::None);
    // Layer a does declare a width of 2pt, but with the style back at none the computed width is
    // zero.
    EXPECT_EQ(d.style("z").border_width[0], abs_pt(0));
}

// A generated box is returned as an optional: content creates it, while content: none leaves it
// out.
TEST(ComputedStyleCascade, GeneratedBoxes) {
    StyledDocument d(R"(<ul><li id=a title="T">x</li><li id=b>y</li></ul>)",
                     "li::before { content: attr(title) \"!\"; color: blue } #b::after { content: none } "
                     "li::marker { color: red }");
    auto before = d.derived("a", st::PseudoElement::Before);
    ASSERT_TRUE(before);
    ASSERT_TRUE(before->style->rare().content_items);
    // attr() and the string stay separate items, and the attribute is already replaced by its
    // text, here the title "T".
    ASSERT_EQ(before->style->rare().content_items->size(), 2u);
    EXPECT_EQ((*before->style->rare().content_items)[0].text, "T");
    EXPECT_EQ(before->style->color, (core::Color{0, 0, 1}));
    EXPECT_FALSE(d.derived("b", st::PseudoElement::After));
    // A marker with only a colour exists when the caller keeps it; with content it always does.
    EXPECT_FALSE(d.derived("b", st::PseudoElement::Marker));
    // The third argument asks to keep a marker that has no content of its own. The flag checked
    // below tells the caller that the content did not come from rules.
    auto marker = d.derived("b", st::PseudoElement::Marker, true);
    ASSERT_TRUE(marker);
    EXPECT_EQ(marker->style->color, (core::Color{1, 0, 0}));
    EXPECT_FALSE(marker->style->marker_content_from_rules);
}

// Two conditions are checked apart from each other: whether the rules give the marker content, and
// whether the element is a list item at all. The argument that keeps a marker can make up for
// missing content, but not for the wrong display.
TEST(ComputedStyleCascade, MarkerBoxes) {
    StyledDocument d(R"(<ul><li id=a>x</li><li id=b class=n>y</li></ul><div id=c>z</div><div id=e class=l>w</div>)",
                     "li::marker { content: \"*\" } li.n::marker { content: normal } div::marker { content: \"-\" } "
                     ".l { display: list-item }");
    auto a = d.derived("a", st::PseudoElement::Marker);
    ASSERT_TRUE(a);
    EXPECT_TRUE(a->style->marker_content_from_rules);
    // The later rule says normal: no content from the rules, so the box exists only when kept.
    EXPECT_FALSE(d.derived("b", st::PseudoElement::Marker));
    EXPECT_TRUE(d.derived("b", st::PseudoElement::Marker, true));
    // Markers belong to list items: a block div has none, whatever its rules; a list-item div has one.
    EXPECT_FALSE(d.derived("c", st::PseudoElement::Marker, true));
    EXPECT_TRUE(d.derived("e", st::PseudoElement::Marker));
}

TEST(ComputedStyleCascade, DebugRecords) {
    StyledDocument d(R"(<p id=x>t</p>)", "p { color: var(--missing) }");
    ASSERT_FALSE(d.log.empty());
    const std::string& line = d.log.back();
    // rfind with position 0 can match just at the start, so this is a prefix test. The paragraph's
    // record is the last one in the log.
    EXPECT_EQ(line.rfind("{\"type\":\"css.computed\",\"node\":\"p\",\"style\":{\"display\":", 0), 0u) << line;
    EXPECT_NE(line.find("\"vars_unresolved\":["), std::string::npos);
}

TEST(ComputedContainerQueries, Table) {
    namespace cq = quirewell::style;
    // Type 1 answers for the inline size and type 2 for both axes. Sizes are given in points and
    // the queries in pixels: 400 pt are about 533 px, more than 500, and 225 pt are exactly 300
    // px.
    auto facts = [](std::uint8_t type, std::optional<double> w, std::optional<double> h) {
        st::ContainerFacts f;
        f.container_type = type;
        if (w) f.width = f.inline_size = pt(*w);
        if (h) f.height = f.block_size = pt(*h);
        return f;
    };
    auto query = [](std::string_view text, std::optional<std::string> name = std::nullopt) {
        cq::ContainerQuery q;
        q.name = std::move(name);
        // With an empty text the condition stays unset, which gives a query by name alone.
        if (!text.empty()) q.condition = cq::parse_container_condition(text, 0);
        return std::vector<cq::ContainerQuery>{q};
    };
    struct Case {
        const char* label;
        std::vector<cq::ContainerQuery> queries;
        std::vector<st::ContainerFacts> ancestors;
        bool expected;
    };
    // Ancestors are listed from the outermost inwards. In the row where the outer container
    // decides, the nearer one knows nothing about its height and is passed over, so the search
    // goes on outwards. The equality rows allow no tolerance: 225.001 pt is no longer 300 px.
    const Case cases[] = {
        {"no ancestors", query("(width > 500px)"), {}, false},
        {"wide inline-size", query("(width > 500px)"), {facts(1, 400, std::nullopt)}, true},
        {"height on inline-size", query("(height > 10px)"), {facts(1, 400, 100)}, false},
        {"exact 300px", query("(width: 300px)"), {facts(2, 225, 10)}, true},
        {"just over 300px", query("(width: 300px)"), {facts(2, 225.001, 10)}, false},
        {"bare feature", query("(width)"), {facts(2, 225, 10)}, false},
        {"orientation square", query("(orientation: landscape)"), {facts(2, 10, 10)}, true},
        {"outer container decides", query("(height > 10px)"), {facts(2, 400, 400), facts(1, 400, std::nullopt)}, true},
        {"named, no condition", query("", "card"), {[&] { auto f = facts(0, std::nullopt, std::nullopt); f.names = {"card"}; return f; }()}, true},
        {"unnamed, no condition", query(""), {facts(2, 1, 1)}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // Sized in full before any address is taken. The chain stores pointers to these records,
        // and growing the vector inside the loop would leave them dangling.
        std::vector<st::ElementMatchInfo> records(c.ancestors.size());
        st::AncestorRecords chain;
        for (std::size_t i = 0; i < records.size(); ++i) {
            records[i].container = c.ancestors[i];
            chain.push_back(&records[i]);
        }
        EXPECT_EQ(st::match_container_queries(c.queries, chain), c.expected);
    }
}

// A size becomes a fact only if it can be given in points: 10em at 20 pt is 200, 5rem at a root of
// 12 pt is 60, and calc(10pt + 2em) at 10 pt is 30. A percentage, alone or inside a calc, leaves
// the fact unset. In vertical-rl the inline size is the height, so 100 by 40 gives an inline size
// of 40.
TEST(ComputedContainerQueries, FactsOfAStyle) {
    struct Case {
        const char* css;
        std::optional<double> width, height, inline_size, block_size;
    };
    const Case cases[] = {
        {"width: 200pt; height: 50pt", 200, 50, 200, 50},
        {"font-size: 20pt; width: 10em", 200, std::nullopt, 200, std::nullopt},
        {"width: 5rem", 60, std::nullopt, 60, std::nullopt},
        {"font-size: 10pt; width: calc(10pt + 2em)", 30, std::nullopt, 30, std::nullopt},
        {"width: 50%; height: auto", std::nullopt, std::nullopt, std::nullopt, std::nullopt},
        {"width: calc(50% + 10pt)", std::nullopt, std::nullopt, std::nullopt, std::nullopt},
        {"writing-mode: vertical-rl; width: 100pt; height: 40pt", 100, 40, 40, 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.css);
        StyledDocument d(R"(<div id=c>t</div>)", std::string("html { font-size: 12pt } #c { container: card / size; ") +
                                                     c.css + " }");
        const st::ContainerFacts f = st::container_facts(d.style("c"));
        auto same = [](std::optional<Pt> got, std::optional<double> want) {
            // No expected value means that the fact has to be absent; a fact of zero would fail.
            return want ? got == std::optional<Pt>(pt(*want)) : !got.has_value();
        };
        EXPECT_TRUE(same(f.width, c.width));
        EXPECT_TRUE(same(f.height, c.height));
        EXPECT_TRUE(same(f.inline_size, c.inline_size));
        EXPECT_TRUE(same(f.block_size, c.block_size));
        EXPECT_EQ(f.names, std::vector<std::string>{"card"});
        EXPECT_EQ(f.container_type, 2);
    }
}

TEST(ComputedContainerQueries, GeneratedBoxesAskTheOriginatingElementsAncestors) {
    StyledDocument d(R"(<div id=c><p id=x>t</p></div>)",
                     "#c { container-type: inline-size; width: 400pt } p::before { content: 'a'; color: blue }"
                     " @container (width > 500px) { p::before { color: red } }");
    // The originating element is passed with its own computed style as the one to derive from. The
    // container is its parent, found through the ancestors and not through that style.
    const auto before = st::compute_derived_box_style(d.context, d.tree.elements[d.index_of("x")],
                                                      d.styles[d.index_of("x")], st::PseudoElement::Before);
    ASSERT_TRUE(before.has_value());
    EXPECT_EQ(before->style->color, (core::Color{1, 0, 0}));
}

TEST(ComputedContainerQueries, ARecordWithoutFactsIsNoContainer) {
    // The facts are what the ancestors' records hold, not what their styles say: a record whose facts were never
    // written does not answer a query.
    StyledDocument d(R"(<div id=c><p id=x>t</p></div>)",
                     "#c { container-type: inline-size; width: 400pt } @container (width > 500px) { p { color: red } }");
    auto& record = d.tree.elements[d.index_of("c")];
    // Clears the facts but leaves the style of the div as it was, so the style alone would still
    // describe a container 400 pt wide.
    record.container = st::ContainerFacts{};
    const auto& p = d.tree.elements[d.index_of("x")];
    // The last argument is the chain of ancestor records. It points at the record changed above,
    // so writing the facts back later changes the answer without any other input changing.
    const auto again = st::compute_element_style(d.context, p, &d.styles[d.index_of("c")], std::nullopt, {&record});
    EXPECT_NE(again.style->color, (core::Color{1, 0, 0}));
    record.container = st::container_facts(d.style("c"));
    const auto with_facts = st::compute_element_style(d.context, p, &d.styles[d.index_of("c")], std::nullopt, {&record});
    EXPECT_EQ(with_facts.style->color, (core::Color{1, 0, 0}));
}

TEST(ComputedContainerQueries, RuleAppliesThroughParentStyle) {
    StyledDocument d(R"(<div id=c><p id=x>t</p></div>)",
                     "#c { container-type: inline-size; width: 400pt } @container (width > 500px) { p { color: red } }");
    EXPECT_EQ(d.style("x").color, (core::Color{1, 0, 0}));
}

}  // namespace

namespace {

// The second paragraph differs from the first just in its id, which no rule uses, so both may have
// one record. The third has a style attribute and must get a record of its own.
TEST(ComputedStyleSharing, SiblingsWithTheSameRulesShareOneRecord) {
    StyledDocument d(R"(<div id=p><p id=a class=k>1</p><p id=b class=k>2</p><p id=c class=k style="color: red">3</p>
                        <p id=e class=k title=x>4</p></div>)",
                     ".k { margin: 2pt } #e::before { content: attr(title) }");
    st::StyleSharingCache cache;
    d.context.sharing = &cache;
    d.context.debug_log = nullptr;
    const auto& tree = d.tree;
    auto compute = [&](std::string_view id) {
        const std::size_t i = d.index_of(id);
        std::optional<std::string_view> inline_style;
        if (const std::string_view* s = tree.elements[i].attribute("style")) inline_style = *s;
        return st::compute_element_style(d.context, tree.elements[i], &d.styles[d.index_of("p")], inline_style);
    };
    const auto a = compute("a");
    const auto b = compute("b");
    const auto c = compute("c");
    // Compares addresses and not contents, since equal but separate records would mean that
    // nothing was shared.
    EXPECT_EQ(a.style.get(), b.style.get());
    EXPECT_NE(a.style.get(), c.style.get());
    EXPECT_EQ(c.style->color, (core::Color{1, 0, 0}));
    // The shared record also has to equal, by value, the one that the document computed for the
    // same element earlier.
    EXPECT_EQ(*a.style, *d.styles[d.index_of("a")].style);
}

}  // namespace

namespace {

// Counter items name their counter style as text. The finishing step looks the name up in the
// stylesheet and puts the symbols in its place, so later code needs no stylesheet.
TEST(ComputedStyleFinish, CounterStyleReferencesOfContentItems) {
    quirewell::style::Stylesheet sheet;
    st::AnonymousListStyleSymbols thumbs;
    thumbs.symbols = {"A", "B"};
    sheet.counter_styles.emplace("thumbs", thumbs);
    auto item = [](st::ContentItem::Kind kind, const char* style_name) {
        st::ContentItem i;
        i.kind = kind;
        i.name = "item";
        i.style = st::ListStyleType{st::ListStyleKind::CustomCounterStyleName, style_name, {}};
        return i;
    };
    st::ComputedStyle s = st::initial_computed_style(Pt::from_int(12));
    s.rare().content_items = std::vector<st::ContentItem>{
        item(st::ContentItem::Kind::Counter, "thumbs"), item(st::ContentItem::Kind::Counters, "thumbs"),
        item(st::ContentItem::Kind::TargetCounter, "thumbs"), item(st::ContentItem::Kind::Counter, "nosuch")};
    // Works on the items in place, so order and number stay the same and the checks below can go
    // by index.
    st::finish_computed_style(s, &sheet);
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ((*s.rare().content_items)[i].style.kind, st::ListStyleKind::AnonymousSymbols);
        // Asserted before the dereference on the next line; the kind alone does not prove that
        // symbols are there.
        ASSERT_TRUE((*s.rare().content_items)[i].style.symbols);
        EXPECT_EQ((*s.rare().content_items)[i].style.symbols->symbols, thumbs.symbols);
    }
    // A name without a rule stays as it was written.
    EXPECT_EQ((*s.rare().content_items)[3].style.kind, st::ListStyleKind::CustomCounterStyleName);
    EXPECT_EQ((*s.rare().content_items)[3].style.text, "nosuch");
}

}  // namespace
