/*
 * Checks how page styles are worked out: margins resolved against a page size, one rule's style
 * laid over another, and whether a set of rules asks for more than plain page boxes. Some tests
 * fill the style structs by hand, while those on margin boxes and decorations parse CSS text
 * through a shared helper. Results are compared as values, so no page has to be built.
 */
#include "paginate/page_style.h"

#include <gtest/gtest.h>

#include "paginate_fakes.h"

namespace quirewell::paginate {
namespace {

using testing::pts;

style::PageMarginValue length(double v) {
    return style::PageMarginValue{style::PageMarginValue::Kind::Length, pts(v), 0};
}
// The number is a fraction of one, so 0.1 means ten percent.
style::PageMarginValue fraction(float f) { return style::PageMarginValue{style::PageMarginValue::Kind::Percent, {}, f}; }

style::PageRules rules_of(std::string_view css) { return style::collect_page_rules(css, std::nullopt, nullptr); }

TEST(PageBoxGeometry, Sides) {
    struct Case {
        const char* label;
        style::PageMarginValue top, right, bottom, left;
        double width, height;
        std::optional<PageMargins> expected;
    };
    // A default value marks a side as not declared; that side then keeps the margin passed in by
    // the loop below.
    const style::PageMarginValue unset;
    // Top and bottom percentages are taken of the height, left and right ones of the width: a
    // tenth of 600x800 gives 80 and 60. A third of 792 must come out as exactly 264 although the
    // fraction is a float. Negative fractions are kept, so -0.1 of 792 is -79.2. With no side
    // declared the result is empty, not a copy of the margins passed in.
    const Case cases[] = {
        {"absolute", length(10), length(20), length(30), length(40), 600, 800,
         PageMargins{pts(10), pts(20), pts(30), pts(40)}},
        {"ten percent", fraction(0.1f), fraction(0.1f), fraction(0.1f), fraction(0.1f), 600, 800,
         PageMargins{pts(80), pts(60), pts(80), pts(60)}},
        {"quarter of letter", fraction(0.25f), fraction(0.25f), unset, unset, 612, 792,
         PageMargins{pts(198), pts(153), pts(3), pts(4)}},
        {"a third", fraction(1.0f / 3.0f), unset, unset, unset, 612, 792,
         PageMargins{pts(264), pts(2), pts(3), pts(4)}},
        {"top only", length(10), unset, unset, unset, 600, 800, PageMargins{pts(10), pts(2), pts(3), pts(4)}},
        {"negative fraction", fraction(-0.1f), unset, unset, unset, 600, 792,
         PageMargins{pts(-79.2), pts(2), pts(3), pts(4)}},
        {"nothing", unset, unset, unset, unset, 600, 800, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        style::PageRuleStyle s;
        s.margin_top = c.top;
        s.margin_right = c.right;
        s.margin_bottom = c.bottom;
        s.margin_left = c.left;
        // The four margins passed in differ from each other, so a swapped side would show in the
        // result.
        EXPECT_EQ(resolve_page_box_geometry(s, PageMargins{pts(1), pts(2), pts(3), pts(4)}, pts(c.width),
                                            pts(c.height)),
                  c.expected);
    }
}

TEST(ResolvePageStyle, OverlayReplacesDeclaredFieldsOnly) {
    style::PageRuleStyle base;
    base.margin_top = length(20);
    base.margin_left = length(30);
    base.bleed = pts(3);
    base.color = core::Color{1, 0, 0};
    style::PageRuleStyle overlay;
    // Declared in both styles and of another kind: the percentage has to replace the length as a
    // whole.
    overlay.margin_top = fraction(0.05f);
    overlay.counter_reset_page = 4;
    const style::PageRuleStyle out = resolve_page_style(base, overlay);
    EXPECT_EQ(out.margin_top, fraction(0.05f));
    EXPECT_EQ(out.margin_left, length(30));
    EXPECT_EQ(out.bleed, pts(3));
    EXPECT_EQ(out.color, (core::Color{1, 0, 0}));
    EXPECT_EQ(out.counter_reset_page, 4);
}

TEST(ResolvePageStyle, MarginBoxesMergeByPosition) {
    const auto rules = rules_of(
        "@page { @top-left { content: 'a' } @bottom-center { content: 'b'; color: red } }"
        "@page :left { @bottom-center { content: 'c' } @top-right { content: 'd' } }");
    // Index 0 holds the plain @page rule and index 2 the :left rule. Boxes of the base keep their
    // places: bottom-center is merged where it stands, with the new content and the old colour,
    // and top-right, which the base lacks, is added at the end.
    const style::PageRuleStyle out = resolve_page_style(rules.groups[0], rules.groups[2]);
    ASSERT_EQ(out.margin_boxes.size(), 3u);
    EXPECT_EQ(out.margin_boxes[0].position, style::MarginBoxPosition::TopLeft);
    EXPECT_EQ(out.margin_boxes[1].position, style::MarginBoxPosition::BottomCenter);
    EXPECT_EQ(out.margin_boxes[1].content->at(0).text, "c");
    EXPECT_TRUE(out.margin_boxes[1].color.has_value());  // kept from the base box
    EXPECT_EQ(out.margin_boxes[2].position, style::MarginBoxPosition::TopRight);
}

TEST(PageStyleHasDecorations, WhatCounts) {
    struct Case {
        const char* css;
        bool expected;
    };
    // Size, margins, colours and the page counter on the plain rule do not count. Bleed, marks,
    // orientation and margin boxes do. A rule for :left, :first, :blank or a named page counts
    // whatever it declares, so even the empty chapter rule gives true.
    const Case cases[] = {
        {"", false},
        {"@page { size: A4; margin: 1in; background: red; color: blue; counter-reset: page 3 }", false},
        {"@page { bleed: 3pt }", true},
        {"@page { marks: crop }", true},
        {"@page { page-orientation: rotate-left }", true},
        {"@page { @top-center { content: 'x' } }", true},
        {"@page :left { size: A5 }", true},
        {"@page :first { @footnote { max-height: 10pt } }", true},
        {"@page :blank { color: red }", true},
        {"@page chapter { }", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.css);
        EXPECT_EQ(page_style_has_decorations(rules_of(c.css)), c.expected);
    }
}

}  // namespace
}  // namespace quirewell::paginate
