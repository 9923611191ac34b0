/*
 * Checks the helpers that turn computed styles and HTML attributes into story values: baseline
 * shifts, lengths, flags, counters and plain text. Most tests walk a table of cases, and where
 * HTML is involved they parse and style it through StyledHtml, then ask it for an element by id.
 * Expected lengths are written in thousandths of a point, so results compare exactly as integers.
 * Tests that need a style call ancestors first, which fills in the element's own style and returns
 * the records that the subtree and counter functions take next. The story items under test own
 * their flowables, so they are moved into a function and read back from its result.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "flowable/spacer.h"
#include "story/element_text.h"
#include "story/story_values.h"
#include "story_fixture.h"

namespace quirewell::story {
namespace {

using core::CssLength;
using core::Pt;
using style::VerticalAlign;
using Kind = InlineVerticalAlign::Kind;

Pt milli(std::int64_t m) { return core::pt_from_milli(m); }

TEST(ResolveInlineVerticalAlign, KeywordsScriptsAndLengths) {
    struct Case {
        VerticalAlign value;
        Pt font_size;
        InlineVerticalAlign expected;
    };
    auto shift = [](std::int64_t m) { return InlineVerticalAlign::baseline_shift(milli(m)); };
    const Case cases[] = {
        {{VerticalAlign::Kind::Baseline, {}}, Pt::from_int(12), InlineVerticalAlign::baseline()},
        {{VerticalAlign::Kind::Sub, {}}, Pt::from_int(12), shift(3141)},
        {{VerticalAlign::Kind::Super, {}}, Pt::from_int(12), shift(-4746)},
        {{VerticalAlign::Kind::Sub, {}}, Pt::from_int(10), shift(2742)},
        {{VerticalAlign::Kind::Super, {}}, Pt::from_int(10), shift(-4078)},
        {{VerticalAlign::Kind::Sub, {}}, Pt::from_int(15), shift(3750)},
        {{VerticalAlign::Kind::Sub, {}}, milli(7500), shift(2250)},
        {{VerticalAlign::Kind::Super, {}}, milli(7500), shift(-3246)},
        {{VerticalAlign::Kind::Length, CssLength::absolute(Pt::from_int(3))}, Pt::from_int(12), shift(-3000)},
        {{VerticalAlign::Kind::Top, {}}, Pt::from_int(12), InlineVerticalAlign::of(Kind::Top)},
        {{VerticalAlign::Kind::TextTop, {}}, Pt::from_int(12), InlineVerticalAlign::of(Kind::TextTop)},
        {{VerticalAlign::Kind::Middle, {}}, Pt::from_int(12), InlineVerticalAlign::of(Kind::Middle)},
        {{VerticalAlign::Kind::TextBottom, {}}, Pt::from_int(12), InlineVerticalAlign::of(Kind::TextBottom)},
        {{VerticalAlign::Kind::Bottom, {}}, Pt::from_int(12), InlineVerticalAlign::of(Kind::Bottom)},
    };
    for (const Case& c : cases) {
        // The trace shows the kind as a bare number. The four Sub rows therefore share one trace,
        // and their expected shift tells them apart.
        SCOPED_TRACE(int(c.value.kind));
        style::ComputedStyle s;
        s.vertical_align = c.value;
        EXPECT_EQ(resolve_inline_vertical_align(s, c.font_size), c.expected);
    }
    // A percentage refers to the line height: 50% of 14.4 pt raises by 7.2 pt.
    style::ComputedStyle s;
    // The line height is an absolute length that differs from the font size, so a percentage
    // wrongly taken from the font size would give 6 pt instead of 7.2 pt and be caught.
    s.font_size = Pt::from_int(12);
    s.line_height = core::LineHeight{core::LineHeight::Length{milli(14400)}};
    s.vertical_align = {VerticalAlign::Kind::Length, CssLength::percent(0.5f)};
    EXPECT_EQ(resolve_inline_vertical_align(s, Pt::from_int(12)), shift(-7200));
}

// One block item and one inline item go in, and both must come out inline with the new alignment.
// The Top alignment of the second item is replaced, while the flex grow and order of the first
// survive the change of form.
TEST(SetItemsVerticalAlign, BlockItemsBecomeInlineWithTheirFields) {
    std::vector<StoryItem> items;
    items.push_back(StoryItem::block(std::make_unique<flowable::Spacer>(Pt::from_int(3), flowable::BreakProperties{})));
    // Both values are set through back() before the second push_back, so they belong to items[0],
    // where the end of the test looks for them.
    items.back().set_flex_grow(2.0f);
    items.back().order = 4;
    items.push_back(StoryItem::inline_item(
        std::make_unique<flowable::Spacer>(Pt::from_int(3), flowable::BreakProperties{}),
        InlineVerticalAlign::of(Kind::Top)));
    const InlineVerticalAlign up = InlineVerticalAlign::baseline_shift(milli(-4746));
    items = set_items_vertical_align(std::move(items), up);
    // A wrong size has to stop the test here, because the checks below index into the vector.
    ASSERT_EQ(items.size(), 2u);
    for (const StoryItem& item : items) {
        EXPECT_EQ(item.form, StoryItem::Form::Inline);
        EXPECT_EQ(item.align, up);
    }
    EXPECT_EQ(items[0].flex_grow(), 2.0f);
    EXPECT_EQ(items[0].order, 4);
}

// A CSS pixel is 0.75 pt, so cellpadding=4 gives 3000 thousandths. Blanks around the number and
// exponents are accepted (1e3 is 750 pt), whereas a unit, a negative number, a word, an empty
// value or an absent attribute gives no value.
TEST(NumericAttribute, CssPixelsAsPoints) {
    const testing::StyledHtml doc(
        "<table id=t cellpadding=4 a='4px' b=' 0 ' c=-2 d=word e='' f=1e3 g=' 10 '></table>", "");
    const html_dom::DomNode& t = doc.element("t");
    struct Case {
        const char* name;
        std::optional<std::int64_t> milli;
    };
    // Zero is a real result and differs from nullopt: b=' 0 ' must give a length of 0, while e=''
    // gives nothing.
    const Case cases[] = {{"cellpadding", 3000}, {"a", std::nullopt}, {"b", 0},     {"c", std::nullopt},
                          {"d", std::nullopt},   {"e", std::nullopt}, {"f", 750000}, {"g", 7500},
                          {"missing", std::nullopt}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<Pt> got = numeric_attribute(t, c.name);
        // Presence is compared first and stops the test on a mismatch, so the expected optional is
        // dereferenced below only when it holds a number.
        ASSERT_EQ(got.has_value(), c.milli.has_value());
        if (got) {
            EXPECT_EQ(got->thousandths(), *c.milli);
        }
    }
}

TEST(ParseTruthyAttribute, Values) {
    // An empty or blank text counts as yes, as an HTML attribute written without a value does.
    // Case and outer blanks are ignored, and of the digits tried only 1 is accepted: 2 is a no.
    for (const char* yes : {"", "  ", " Yes ", "on", "TRUE", "1"}) EXPECT_TRUE(parse_truthy_attribute(yes)) << yes;
    for (const char* no : {"no", "false", "2", "0", "off"}) EXPECT_FALSE(parse_truthy_attribute(no)) << no;
}

// A child whose text style equals its parent's can be treated as having no box of its own.
// Properties that do not inherit, such as padding, position or opacity, make the styles differ as
// surely as a change of font weight.
TEST(TextStylesEqual, ChildWithoutABoxOfItsOwn) {
    struct Case {
        const char* css;
        bool equal;
    };
    // The comparison looks at computed values and not at whether a rule exists: color: inherit
    // declares a property and still leaves the styles equal.
    const Case cases[] = {
        {"", true},
        {"#c { padding: 1px }", false},
        {"#c { background-color: yellow }", false},
        {"#c { position: relative }", false},
        {"#c { font-weight: bold }", false},
        {"#c { vertical-align: super }", false},
        {"#c { opacity: 0.5 }", false},
        {"#c { color: inherit }", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.css);
        const testing::StyledHtml doc("<p id=p>a <span id=c>b</span></p>", c.css);
        style::ElementStyle p;
        style::ElementStyle child;
        // The result is wanted through the second argument, which receives the element's own
        // style. The returned ancestor records are not needed for this comparison.
        doc.ancestors(doc.element("p"), p);
        doc.ancestors(doc.element("c"), child);
        EXPECT_EQ(text_styles_equal(*child.style, *p.style), c.equal);
    }
}

// The answer is true when the element has content and all of it is inline. Blank text, comments
// and display: none children neither count as content nor rule it out, so an empty or blank div
// gives false. A br alone is content enough. An element with display: contents is looked through,
// so the display of the img inside it decides.
TEST(StyleElementSubtree, InlineContentOnly) {
    struct Case {
        const char* html;
        const char* css;
        bool inline_only;
    };
    const Case cases[] = {
        {"<div id=e> <!-- c --><span>x</span></div>", "", true},
        {"<div id=e>text<div>block</div></div>", "", false},
        {"<div id=e><i style='display:contents'><img src=x.png></i></div>", "", true},
        {"<div id=e><i style='display:contents'><img src=x.png style='display:block'></i></div>", "", false},
        {"<div id=e>   \n  </div>", "", false},
        {"<div id=e></div>", "", false},
        {"<div id=e><br></div>", "", true},
        {"<div id=e>a<hr></div>", "", false},
        {"<div id=e>a<video></video></div>", "video { display: inline }", false},
        {"<div id=e>a<p style='display:none'>x</p></div>", "", true},
        {"<div id=e><span style='display:inline-block'>x</span></div>", "", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.html);
        // The case's own CSS comes after the shared rule, so it can override it. Without the
        // shared rule the nested div of the second case would have no block display from this
        // stylesheet.
        const testing::StyledHtml doc(c.html, std::string("p, div { display: block } ") + c.css);
        style::ElementStyle e;
        const auto ancestors = doc.ancestors(doc.element("e"), e);
        // The style and the ancestor records both come from the call above, so that call has to
        // run first.
        EXPECT_EQ(style_element_subtree(doc.element("e"), *doc.styler, e, ancestors), c.inline_only);
    }
}

// The values counter c shows in each element with class "v", in document order, after the walk's counter step
// (applied per element, popped at its end).
std::vector<std::int32_t> reversed_values(const char* html, const char* css) {
    const testing::StyledHtml doc(html, css);
    GeneratedContentState state;
    std::vector<std::int32_t> shown;
    struct Walk {
        const testing::StyledHtml& doc;
        GeneratedContentState& state;
        std::vector<std::int32_t>& shown;
        style::AncestorRecords ancestors;
        // Styles one element, applies its counters, and then visits its children with this
        // element's style as their parent style. The style is a local of this call and stays alive
        // until the recursion below it returns.
        void element(const html_dom::DomNode& node, const style::ElementStyle* parent) {
            const auto own = doc.styler->style_of(node, parent, ancestors);
            // Container facts depend on the element's finished style and are recorded before any
            // child is styled, so that container queries in the children can use them.
            doc.styler->record_container_facts(node, *own->style);
            const auto names = apply_element_counters(node, *doc.styler, *own, ancestors, state);
            // Read after the element's own counter step and before its children, so the value
            // includes this element's increment but none from its subtree.
            if (node.attribute("class") == "v") shown.push_back(state.counters.value("c"));
            // Pushed only after the element itself has been styled and counted, so its list holds
            // strict ancestors. The pop below undoes this for the next sibling.
            ancestors.push_back(doc.styler->match_info(node));
            for (const auto& child : node.children())
                if (child->is_element()) element(*child, &*own);
            ancestors.pop_back();
            // Counters opened by this element end with it. If they stayed, the paragraph after the
            // section with its own reset would go on from -2 instead of showing 1.
            state.counters.remove(names);
        }
    };
    Walk walk{doc, state, shown, {}};
    // The walk starts with no parent style and no ancestor records, so the stylesheets used here
    // select by #root and .v and do not rely on anything above the root.
    walk.element(doc.element("root"), nullptr);
    return shown;
}

TEST(ReversedCounters, StartFromTheCountOfIncrements) {
    const char* css = "#root { counter-reset: reversed(c) } .v { counter-increment: c -1 }";
    // Five increments of -1 negate to 5, and one more step makes the start 6. The first item then
    // shows 6 - 1 = 5 and the last shows 1.
    EXPECT_EQ(reversed_values("<ol id=root><li class=v><li class=v><li class=v><li class=v><li class=v></ol>", css),
              (std::vector<std::int32_t>{5, 4, 3, 2, 1}));
    // A child that resets c itself starts a counter of its own: it and its subtree add nothing.
    EXPECT_EQ(reversed_values("<div id=root><p class=v></p><section style='counter-reset: c'><p class=v></p>"
                              "<p class=v></p></section><p class=v></p></div>",
                              css),
              (std::vector<std::int32_t>{2, -1, -2, 1}));
    // A counter-set ends the count: the start is the increments before it plus the set value, plus one step.
    EXPECT_EQ(reversed_values("<div id=root><p class=v></p><p class=v style='counter-set: c 10'></p>"
                              "<p class=v></p></div>",
                              css),
              (std::vector<std::int32_t>{11, 10, 9}));
}

// Two paragraphs add 2 each and their ::after boxes 3 each, so the negated sum is -(2 + 3 + 2 + 3)
// = -10. This shows that generated content is counted too.
TEST(ReversedCounterStart, WalkResult) {
    const testing::StyledHtml doc("<div id=root><p class=v></p><p class=v></p></div>",
                                  ".v { counter-increment: c 2 } .v::after { content: 'x'; counter-increment: c 3 }");
    style::ElementStyle root;
    const auto ancestors = doc.ancestors(doc.element("root"), root);
    const ReversedCounterWalk walk = reversed_counter_start("c", doc.element("root"), *doc.styler, root, ancestors, true);
    EXPECT_EQ(walk.value, -10);
    // Holds the negated 3 of the closing ::after, the last increment met, and not the 2 of the
    // first paragraph. No counter-set occurs, so ended stays false.
    EXPECT_EQ(walk.first, -3);
    EXPECT_FALSE(walk.ended);
}

TEST(JsonStringArray, EscapesEachText) {
    EXPECT_EQ(json_string_array({}), "[]");
    // The expected text holds a backslash followed by n, two characters, where the input has a
    // real line feed.
    EXPECT_EQ(json_string_array({"a", "b\"c", "\n"}), "[\"a\",\"b\\\"c\",\"\\n\"]");
    EXPECT_TRUE(word_list_contains({"crop", "cross"}, "cross"));
    // Words are matched with their case, unlike the truthy values and attribute names tested
    // elsewhere here.
    EXPECT_FALSE(word_list_contains({"Cross"}, "cross"));
}

}  // namespace
}  // namespace quirewell::story

namespace quirewell::story {
namespace {

TEST(ElementText, BrAsLineSeparatorWithoutStyleOrScript) {
    const testing::StyledHtml doc("<div id=d>x<script>y</script><!-- c -->w<p id=p>a<br>b</p><STYLE>s</STYLE></div>",
                                  "");
    std::string text;
    append_element_text(doc.element("d"), text);
    // The three bytes are U+2028 in UTF-8, which stands for the br. The literal is split before b
    // because b is a hex digit and would otherwise be read as part of the last escape.
    EXPECT_EQ(text, "xwa\xE2\x80\xA8" "b");
    // Normalizing turns the separator into a line feed, so a forced break stays distinct from
    // source line feeds, which collapse under Normal.
    EXPECT_EQ(normalized_element_text(doc.element("p"), style::WhiteSpace::Normal), "a\nb");
    const testing::StyledHtml spaced("<p id=p>  a\t\n b  </p>", "");
    // Under Normal the inner run of blank, tab and line feed becomes one space and the ends are
    // trimmed; under Pre the text comes back untouched.
    EXPECT_EQ(normalized_element_text(spaced.element("p"), style::WhiteSpace::Normal), "a b");
    EXPECT_EQ(normalized_element_text(spaced.element("p"), style::WhiteSpace::Pre), "  a\t\n b  ");
}

// An attribute present with an empty value gives an empty text, and an absent one gives nullopt,
// so callers can tell the two apart.
TEST(ElementAttribute, NameIgnoresAsciiCase) {
    const testing::StyledHtml doc("<p id=p Title='T' data-x=''>x</p>", "");
    EXPECT_EQ(element_attribute(doc.element("p"), "TITLE"), "T");
    EXPECT_EQ(element_attribute(doc.element("p"), "data-x"), "");
    EXPECT_EQ(element_attribute(doc.element("p"), "missing"), std::nullopt);
    EXPECT_EQ(element_attribute(*doc.element("p").children()[0], "title"), std::nullopt);  // a text node
}

TEST(HtmlLengthAttributes, CssPixelsAsPoints) {
    struct Case {
        std::optional<std::string_view> value;
        std::optional<std::int64_t> milli;
    };
    // Unlike numeric_attribute, a px suffix is accepted, even repeated: 12pxpx is 12 pixels, or
    // 9000. It has to stand at the very end, so the blank after 12px makes that text invalid
    // although blanks around a bare number are fine.
    const Case cases[] = {{"100px", 75000}, {" 12.5 ", 9375}, {"12pxpx", 9000}, {"50%", std::nullopt},
                          {"12px ", std::nullopt}, {std::nullopt, std::nullopt}, {"word", std::nullopt}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.value.value_or("(none)")));
        const std::optional<Pt> got = parse_html_length_attribute(c.value);
        ASSERT_EQ(got.has_value(), c.milli.has_value());
        if (got) {
            EXPECT_EQ(got->thousandths(), *c.milli);
        }
    }
    // The default is in pixels as well, so 2 gives 1500. It replaces a missing attribute only; a
    // text that is no finite number gives nullopt and not the default.
    EXPECT_EQ(parse_px_number_or_default(std::nullopt, 2.0f), milli(1500));
    EXPECT_EQ(parse_px_number_or_default(" 4 ", 2.0f), milli(3000));
    EXPECT_EQ(parse_px_number_or_default("x", 2.0f), std::nullopt);
    EXPECT_EQ(parse_px_number_or_default("inf", 2.0f), std::nullopt);
}

// The item keeps its place and its alignment while its flowable is replaced by one of another
// type. A block item is refused with an InternalFault.
TEST(WrapInlineBackgrounds, InlineItemsOnly) {
    std::vector<StoryItem> items;
    items.push_back(StoryItem::inline_item(
        std::make_unique<flowable::Spacer>(Pt::from_int(3), flowable::BreakProperties{}),
        InlineVerticalAlign::of(Kind::Middle)));
    InlineBackgroundBand band;
    // A content height slightly below zero does not stop the item from being wrapped.
    band.content_height = milli(-5);
    items = wrap_inline_backgrounds(std::move(items), band);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].align, InlineVerticalAlign::of(Kind::Middle));
    EXPECT_NE(items[0].flowable->type_name(), flowable::Spacer::kTypeName);
    std::vector<StoryItem> block;
    block.push_back(StoryItem::block(std::make_unique<flowable::Spacer>(Pt::from_int(3), flowable::BreakProperties{})));
    EXPECT_THROW(wrap_inline_backgrounds(std::move(block), band), core::InternalFault);
}

}  // namespace
}  // namespace quirewell::story
