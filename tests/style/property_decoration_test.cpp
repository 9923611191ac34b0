/*
 * Checks text decoration, shadow and emphasis properties, mainly through tables that pair a
 * property and value with the description of the resulting record, or with "rejected". Keywords
 * appear as numbers whose meaning differs by property, with the CSS-wide keywords placed after the
 * ordinary ones. Two tests instead run several declarations on one record, to show what a
 * shorthand resets, what it leaves alone, and that a refused value changes nothing.
 */
#include <gtest/gtest.h>

#include <string>

#include "property_test_util.h"
#include "style/property_decoration.h"
#include "style/specified_style.h"

namespace st = quirewell::style;
using property_test::check_cases;
using property_test::declare;

TEST(PropertyDecoration, Longhands) {
    // "blink" is dropped from a line list, so alone it leaves nothing and is refused; "none" wins
    // wherever it stands, and repeats collapse. A calc() thickness is kept as a sum of points,
    // percent, em and rem, so 1px - 2em becomes 0.75pt and -2em. The underline position prints two
    // numbers: first auto 0, from-font 1 or under 2, then left 0, right 1 or 2 when no side is
    // named. The CSS-wide keywords use 3 and 4 in the first number and leave the second at 2.
    check_cases({
        {"text-decoration-line", "underline blink overline", "text-decoration-line=underline overline"},
        {"text-decoration-line", "blink", "rejected"},
        {"text-decoration-line", "", "rejected"},
        {"text-decoration-line", "underline none", "text-decoration-line=none"},
        {"text-decoration-line", "none underline", "text-decoration-line=none"},
        {"text-decoration-line", "line-through LINE-THROUGH", "text-decoration-line=line-through"},
        {"text-decoration-line", "UNSET", "text-decoration-line=initial"},
        {"text-decoration-line", "inherit", "text-decoration-line=inherit"},
        {"text-decoration-line", "Revert-Layer", "revert-layer=text-decoration-line"},
        {"text-decoration-line", "var(--l)", "rejected"},
        // Colours keep their alpha: transparent stays transparent, a half-transparent black stays so.
        {"text-decoration-color", "rgba(0, 0, 0, 0.5)", "text-decoration-color=rgba(0,0,0,0.5)"},
        {"text-decoration-color", "transparent", "text-decoration-color=rgba(0,0,0,0)"},
        {"text-decoration-color", "Red", "text-decoration-color=rgba(1,0,0,1)"},
        {"text-decoration-color", "CurrentColor", "text-decoration-color=currentcolor"},
        {"text-decoration-color", "revert", "text-decoration-color=initial"},
        {"text-decoration-color", "var(--Accent)", "text-decoration-color=deferred:var(--accent)"},
        {"text-decoration-color", "color-mix(in srgb, var(--a), red)",
         "text-decoration-color=deferred:color-mix(in srgb, var(--a), red)"},
        {"text-decoration-color", "bogus", "rejected"},
        {"text-decoration-style", "WAVY", "text-decoration-style=4"},
        {"text-decoration-style", "unset", "text-decoration-style=6"},
        {"text-decoration-style", "inherit", "text-decoration-style=5"},
        {"text-decoration-style", "groove", "rejected"},
        {"text-decoration-thickness", "thin", "text-decoration-thickness=0.75pt"},
        {"text-decoration-thickness", "hairline", "text-decoration-thickness=0.5pt"},
        {"text-decoration-thickness", "thick", "text-decoration-thickness=3.75pt"},
        {"text-decoration-thickness", "From-Font", "text-decoration-thickness=from-font"},
        {"text-decoration-thickness", "10%", "text-decoration-thickness=10%"},
        {"text-decoration-thickness", "-1px", "rejected"},
        {"text-decoration-thickness", "-10%", "rejected"},
        {"text-decoration-thickness", "calc(1px - 2em)", "text-decoration-thickness=calc(0.75pt + 0% + -2em + 0rem)"},
        {"text-decoration-thickness", "2ex", "rejected"},
        {"text-decoration-thickness", "var(--t)", "text-decoration-thickness=deferred:var(--t)"},
        {"text-decoration-thickness", "revert", "text-decoration-thickness=initial"},
        {"text-underline-position", "left under", "text-underline-position=2 0"},
        {"text-underline-position", "from-font", "text-underline-position=1 2"},
        {"text-underline-position", "right", "text-underline-position=0 1"},
        {"text-underline-position", "AUTO", "text-underline-position=0 2"},
        {"text-underline-position", "under from-font", "rejected"},
        {"text-underline-position", "left right", "rejected"},
        {"text-underline-position", "auto under", "rejected"},
        {"text-underline-position", "unset", "text-underline-position=3 2"},
        {"text-underline-position", "initial", "text-underline-position=4 2"},
        {"text-underline-position", "var(--p)", "text-underline-position=deferred:var(--p)"},
        {"text-decoration-skip-ink", "ALL", "text-decoration-skip-ink=2"},
        {"text-decoration-skip-ink", "revert", "text-decoration-skip-ink=3"},
        {"text-decoration-skip-ink", "initial", "text-decoration-skip-ink=4"},
        {"text-decoration-skip-ink", "", "rejected"},
        {"text-decoration-skip-ink", "var(--s)", "rejected"},
    });
}

// The shorthand sets four longhands together, and a value without a line is refused.
TEST(PropertyDecoration, Shorthand) {
    // Parts left out are reset: colour to currentcolor, style to 6 and thickness to initial. A
    // component goes to each longhand that can take it, so in "underline inherit" the colour,
    // style and thickness all inherit while the line stays underline. For the same reason
    // "underline var(--c)" stores the var() as both colour and thickness, though not as style,
    // which cannot be deferred. A lone "Inherit" reaches the line only, and the other three get
    // their defaults.
    check_cases({
        {"text-decoration", "none",
         "text-decoration-line=none\ntext-decoration-color=currentcolor\ntext-decoration-style=6\n"
         "text-decoration-thickness=initial"},
        {"text-decoration", "red wavy", "rejected"},
        {"text-decoration", "var(--d)", "rejected"},
        {"text-decoration", "underline 2px dotted red",
         "text-decoration-line=underline\ntext-decoration-color=rgba(1,0,0,1)\ntext-decoration-style=2\n"
         "text-decoration-thickness=1.5pt"},
        // Each longhand handler accepts "inherit" as a component.
        {"text-decoration", "underline inherit",
         "text-decoration-line=underline\ntext-decoration-color=inherit\ntext-decoration-style=5\n"
         "text-decoration-thickness=inherit"},
        {"text-decoration", "underline var(--c)",
         "text-decoration-line=underline\ntext-decoration-color=deferred:var(--c)\ntext-decoration-style=6\n"
         "text-decoration-thickness=deferred:var(--c)"},
        {"text-decoration", "Inherit",
         "text-decoration-line=inherit\ntext-decoration-color=currentcolor\ntext-decoration-style=6\n"
         "text-decoration-thickness=initial"},
        {"text-decoration", "revert-layer",
         "revert-layer=text-decoration-line\nrevert-layer=text-decoration-color\n"
         "revert-layer=text-decoration-thickness\nrevert-layer=text-decoration-style"},
    });
}

TEST(PropertyDecoration, ShorthandLeavesPositionAndSkipInkAndClearsFlags) {
    st::SpecifiedStyle s;
    ASSERT_TRUE(st::dispatch_property("text-underline-position", "under", s));
    ASSERT_TRUE(st::dispatch_property("text-decoration-skip-ink", "none", s));
    // Sets the revert flags of the four longhands, which the valid shorthand below has to clear
    // again.
    ASSERT_TRUE(st::dispatch_property("text-decoration", "revert-layer", s));
    // Leaves a deferred colour behind, so that both the refused and the accepted shorthand have
    // something to preserve or replace.
    ASSERT_TRUE(st::dispatch_property("text-decoration-color", "var(--x)", s));
    // An invalid shorthand changes nothing; a valid one replaces the deferred colour and clears the flags.
    EXPECT_FALSE(st::dispatch_property("text-decoration", "blue", s));
    EXPECT_EQ(s.text_decoration_color_deferred, "var(--x)");
    ASSERT_TRUE(st::dispatch_property("text-decoration", "overline blue", s));
    // The resolved colour and the deferred text are separate fields, so storing blue must also
    // empty the text, or the record would hold two colours.
    EXPECT_FALSE(s.text_decoration_color_deferred);
    EXPECT_EQ(s.text_decoration_color->kind, st::BorderColorValue::Kind::Opaque);
    EXPECT_EQ(s.flag(st::RevertFlag::TextDecorationLine), 0);
    // "overline blue" names no style, yet the style flag is cleared, because the shorthand resets
    // the parts it does not mention.
    EXPECT_EQ(s.flag(st::RevertFlag::TextDecorationStyle), 0);
    // Vertical 2 is "under" and skip-ink 1 is "none", both set before the shorthands and belonging
    // to neither of them.
    EXPECT_EQ(s.text_underline_position->vertical, 2);
    EXPECT_EQ(s.text_decoration_skip_ink, 1);
}

TEST(PropertyShadows, Lists) {
    // Two to three lengths are offsets and blur, and box-shadow allows a fourth, the spread. Blur
    // may not be negative, while offsets and spread may. So calc(1px - 2px) fails as a blur of
    // -1px, but calc(1em - 2px) is kept because its sign depends on the font size. The colour may
    // come before or after the lengths, and an explicit currentcolor counts as one, so a second
    // colour is refused. A trailing comma is ignored, but a list of commas holds no shadow. A
    // whole-value var() is deferred for text-shadow only.
    check_cases({
        {"box-shadow", "NONE", "box-shadow=none"},
        {"text-shadow", "none", "text-shadow=none"},
        {"text-shadow", "", "rejected"},
        {"box-shadow", "", "rejected"},
        {"text-shadow", "2px 2px", "text-shadow=1.5pt 1.5pt 0pt 0pt currentcolor"},
        {"text-shadow", "red 1px 2px 3px", "text-shadow=0.75pt 1.5pt 2.25pt 0pt rgba(1,0,0,1)"},
        {"text-shadow", "1px 2px 3px red", "text-shadow=0.75pt 1.5pt 2.25pt 0pt rgba(1,0,0,1)"},
        {"text-shadow", "1px 2px -3px red", "rejected"},
        {"text-shadow", "-1px -2px red", "text-shadow=-0.75pt -1.5pt 0pt 0pt rgba(1,0,0,1)"},
        {"text-shadow", "1px 1px 1px 1px red", "rejected"},
        {"box-shadow", "1px 1px 1px 1px red",
         "box-shadow=0.75pt 0.75pt 0.75pt 0.75pt rgba(1,0,0,1)\nbox-shadow-first=0.75pt 0.75pt 0.75pt 0.75pt rgba(1,0,0,1)"},
        {"box-shadow", "1px 1px 1px -1px red",
         "box-shadow=0.75pt 0.75pt 0.75pt -0.75pt rgba(1,0,0,1)\n"
         "box-shadow-first=0.75pt 0.75pt 0.75pt -0.75pt rgba(1,0,0,1)"},
        {"box-shadow", "INSET 1px 1px red",
         "box-shadow=0.75pt 0.75pt 0pt 0pt rgba(1,0,0,1) inset\nbox-shadow-first=0.75pt 0.75pt 0pt 0pt rgba(1,0,0,1) inset"},
        {"box-shadow", "inset outset 1px 1px", "rejected"},
        {"text-shadow", "inset 1px 1px", "rejected"},
        {"text-shadow", "1px 1px red blue", "rejected"},
        {"text-shadow", "1px 1px currentcolor red", "rejected"},
        {"text-shadow", "1px 1px rgba(0, 0, 255, 0.25)", "text-shadow=0.75pt 0.75pt 0pt 0pt rgba(0,0,1,0.25)"},
        {"text-shadow", "1px 1px VAR(--C)", "text-shadow=0.75pt 0.75pt 0pt 0pt var(--c)"},
        {"text-shadow", "var(--s)", "text-shadow=deferred:var(--s)"},
        {"box-shadow", "var(--s)", "rejected"},
        {"text-shadow", "1px 10% red", "rejected"},
        {"text-shadow", "1px 0 red", "text-shadow=0.75pt 0pt 0pt 0pt rgba(1,0,0,1)"},
        {"text-shadow", "1px 2 red", "rejected"},
        {"text-shadow", "1px 1px 1em", "text-shadow=0.75pt 0.75pt 1em 0pt currentcolor"},
        {"text-shadow", "1px 1px calc(1px - 2px)", "rejected"},
        {"text-shadow", "1px 1px calc(1em - 2px)",
         "text-shadow=0.75pt 0.75pt calc(-1.5pt + 0% + 1em + 0rem) 0pt currentcolor"},
        {"text-shadow", "1px 1px red, 2px 2px blue",
         "text-shadow=0.75pt 0.75pt 0pt 0pt rgba(1,0,0,1), 1.5pt 1.5pt 0pt 0pt rgba(0,0,1,1)"},
        {"text-shadow", "1px 1px red,", "text-shadow=0.75pt 0.75pt 0pt 0pt rgba(1,0,0,1)"},
        {"text-shadow", ",,", "rejected"},
        {"text-shadow", "unset", "text-shadow=inherit"},
        {"text-shadow", "initial", "text-shadow=initial"},
        {"text-shadow", "revert-layer", "revert-layer=text-shadow"},
        {"box-shadow", "inherit", "rejected"},
        {"box-shadow", "revert-layer", "revert-layer=box-shadow"},
    });
}

// The first shadow is stored a second time in its own field, which has to follow each change of
// the list.
TEST(PropertyShadows, BoxShadowKeepsItsFirstEntry) {
    st::SpecifiedStyle s;
    ASSERT_TRUE(st::dispatch_property("box-shadow", "1px 1px red, 2px 2px blue", s));
    // Has to stop the test on failure, since front() on an empty list is undefined.
    ASSERT_EQ(s.box_shadow->size(), 2u);
    EXPECT_EQ(s.box_shadow_first, s.box_shadow->front());
    ASSERT_TRUE(st::dispatch_property("box-shadow", "none", s));
    // "none" is stored as a list that is present but empty, which differs from a property never
    // declared.
    EXPECT_TRUE(s.box_shadow->empty());
    // The red shadow from the earlier declaration must not linger here once the list is empty.
    EXPECT_FALSE(s.box_shadow_first);
    // An invalid list leaves the earlier one.
    EXPECT_FALSE(st::dispatch_property("box-shadow", "1px", s));
    EXPECT_TRUE(s.box_shadow->empty());
}

TEST(PropertyEmphasis, StylesColoursAndPositions) {
    // A fill word alone is refused, since it names no shape, but "filled" may accompany "dot" and
    // a repeated shape is harmless. For the position the last vertical word wins, so "over left
    // under" gives 1, and a side alone is not enough. The shorthand needs a style and uses
    // currentcolor when no colour is given. It keeps the first of two colours, so "dot red blue"
    // is red where a shadow would be refused, and the colour may stand between the style words, as
    // in "filled blue dot".
    check_cases({
        {"text-emphasis-style", "Filled Dot", "text-emphasis-style=1"},
        {"text-emphasis-style", "dot dot", "text-emphasis-style=1"},
        {"text-emphasis-style", "filled", "rejected"},
        {"text-emphasis-style", "triangle", "rejected"},
        {"text-emphasis-style", "'x'", "rejected"},
        {"text-emphasis-style", "none", "text-emphasis-style=0"},
        {"text-emphasis-style", "unset", "text-emphasis-style=2"},
        {"text-emphasis-style", "revert", "text-emphasis-style=3"},
        {"text-emphasis-style", "revert-layer", "revert-layer=text-emphasis-style"},
        {"text-emphasis-position", "under right", "text-emphasis-position=1"},
        {"text-emphasis-position", "over left under", "text-emphasis-position=1"},
        {"text-emphasis-position", "OVER", "text-emphasis-position=0"},
        {"text-emphasis-position", "right", "rejected"},
        {"text-emphasis-position", "inherit", "text-emphasis-position=2"},
        {"text-emphasis-color", "rgba(255, 0, 0, 0.5)", "text-emphasis-color=rgba(1,0,0,0.5)"},
        {"text-emphasis-color", "currentColor", "text-emphasis-color=currentcolor"},
        {"text-emphasis-color", "var(--c)", "rejected"},
        {"text-emphasis-color", "unset", "text-emphasis-color=inherit"},
        {"text-emphasis", "dot red", "text-emphasis-style=1\ntext-emphasis-color=rgba(1,0,0,1)"},
        {"text-emphasis", "red", "rejected"},
        {"text-emphasis", "none", "text-emphasis-style=0\ntext-emphasis-color=currentcolor"},
        {"text-emphasis", "dot red blue", "text-emphasis-style=1\ntext-emphasis-color=rgba(1,0,0,1)"},
        {"text-emphasis", "filled blue dot", "text-emphasis-style=1\ntext-emphasis-color=rgba(0,0,1,1)"},
        {"text-emphasis", "open dot", "rejected"},
        {"text-emphasis", "initial", "text-emphasis-style=3\ntext-emphasis-color=initial"},
        {"text-emphasis", "revert-layer", "revert-layer=text-emphasis-style\nrevert-layer=text-emphasis-color"},
    });
}
