/*
 * Runs text properties through the dispatcher with check_cases, then uses records of its own where
 * a second declaration must undo what the first one left. Enum properties list a number, lengths
 * are listed in points, and var() text is kept as deferred. CSS-wide keywords often have enum
 * numbers of their own, and these differ by property: inherit is 7 for white-space but 2 for
 * text-align.
 */
#include <gtest/gtest.h>

#include <string>

#include "property_test_util.h"
#include "style/property_text.h"
#include "style/specified_style.h"

namespace st = quirewell::style;
using property_test::check_cases;

// white-space writes two fields, the white-space number and the wrap mode. Its two halves combine
// in either order, so "preserve nowrap" and "nowrap preserve" both store 1 and 1, but pre and
// normal are complete values and take no partner. The number depends on the pair: preserve alone
// is 3, with nowrap it is 1.
TEST(PropertyText, WhiteSpaceAndWrapping) {
    // Deferred text from the shorthand goes into both fields with a marker in front, since each
    // field must later take just its own half of the resolved value. Text from a longhand such as
    // text-wrap-style has no marker. For text-wrap, the half left out is set to 0, and naming the
    // same half twice is refused.
    check_cases({
        {"white-space", "PRE-WRAP", "white-space=3\ntext-wrap-mode=0"},
        {"white-space", "nowrap", "white-space=2\ntext-wrap-mode=1"},
        {"white-space", "wrap", "white-space=0\ntext-wrap-mode=0"},
        {"white-space", "preserve nowrap", "white-space=1\ntext-wrap-mode=1"},
        {"white-space", "nowrap preserve", "white-space=1\ntext-wrap-mode=1"},
        {"white-space", "break-spaces nowrap", "white-space=4\ntext-wrap-mode=1"},
        {"white-space", "pre nowrap", "rejected"},
        {"white-space", "normal nowrap", "rejected"},
        {"white-space", "collapse collapse", "rejected"},
        {"white-space", "wrap nowrap", "rejected"},
        {"white-space", "VAR(--W)",
         "white-space=deferred:__quirewell_white_space_shorthand__:var(--w)\n"
         "text-wrap-mode=deferred:__quirewell_white_space_shorthand__:var(--w)"},
        {"white-space", "inherit", "white-space=7\ntext-wrap-mode=2"},
        {"white-space", "revert", "white-space=7\ntext-wrap-mode=2"},
        {"white-space", "initial", "white-space=8\ntext-wrap-mode=3"},
        {"white-space", "revert-layer", "revert-layer=white-space-collapse\nrevert-layer=text-wrap-mode"},
        {"white-space-collapse", "preserve", "white-space=3"},
        {"white-space-collapse", "pre", "rejected"},
        {"text-wrap", "balance", "text-wrap-mode=0\ntext-wrap-style=1"},
        {"text-wrap", "nowrap", "text-wrap-mode=1\ntext-wrap-style=0"},
        {"text-wrap", "pretty nowrap", "text-wrap-mode=1\ntext-wrap-style=3"},
        {"text-wrap", "nowrap wrap", "rejected"},
        {"text-wrap", "auto auto", "rejected"},
        {"text-wrap-style", "AVOID-ORPHANS", "text-wrap-style=4"},
        {"text-wrap-style", "var(--s)", "text-wrap-style=deferred:var(--s)"},
        {"text-wrap-mode", "nowrap", "text-wrap-mode=1"},
    });
    // Needs one record for two declarations, which check_cases cannot offer because it starts each
    // row with a new one.
    st::SpecifiedStyle s;
    ASSERT_TRUE(st::dispatch_property("white-space", "var(--w)", s));
    ASSERT_TRUE(st::dispatch_property("white-space", "pre", s));
    // The plain value must clear the deferred text in both fields, or the older var() could still
    // be resolved over pre.
    EXPECT_FALSE(s.white_space_deferred);
    EXPECT_FALSE(s.text_wrap_mode_deferred);
}

// Support for var() differs by property: word-break refuses it, line-break stores it in lower
// case, and hyphenate-character keeps the case as written, so --Hy stays --Hy.
TEST(PropertyText, BreakingAndHyphenation) {
    // word-wrap and -webkit-hyphens are aliases and list under overflow-wrap and hyphens. A
    // hyphenate-character string must be the whole value, and the text: prefix in the listing
    // keeps a string apart from the keyword auto.
    check_cases({
        {"word-break", "break-word", "word-break=1"},
        {"word-break", "anywhere", "rejected"},
        {"overflow-wrap", "anywhere", "overflow-wrap=2"},
        {"word-wrap", "break-word", "overflow-wrap=1"},
        {"word-break", "var(--b)", "rejected"},
        {"word-break", "revert", "word-break=5"},
        {"line-break", "var(--L)", "line-break=deferred:var(--l)"},
        {"line-break", "strict", "line-break=3"},
        {"-webkit-hyphens", "manual", "hyphens=1"},
        {"hyphens", "initial", "hyphens=4"},
        {"hyphenate-character", "'\\2010x'", "hyphenate-character=text:2010x"},
        {"hyphenate-character", "\"-\"", "hyphenate-character=text:-"},
        {"hyphenate-character", "AUTO", "hyphenate-character=auto"},
        {"hyphenate-character", "\"-\" x", "rejected"},
        {"hyphenate-character", "var(--Hy)", "hyphenate-character=deferred:var(--Hy)"},
    });
}

// text-align has no separate numbers for unset and revert: they store the same values as inherit
// (2) and initial (0). text-align-last does keep one for revert, 8.
TEST(PropertyText, AlignmentAndIndentation) {
    // An indent needs exactly one length, while hanging and each-line may each appear once in any
    // position; the listing prints them in a fixed order. A calc() is kept as a sum per unit, so
    // 1px + 2em becomes 0.75pt and 2em with zero percent and rem parts, as em cannot be turned
    // into points before the font size is known.
    check_cases({
        {"text-align", "inherit", "text-align=2"},
        {"text-align", "initial", "text-align=0"},
        {"text-align", "unset", "text-align=2"},
        {"text-align", "revert", "text-align=0"},
        {"text-align", "JUSTIFY-ALL", "text-align=7"},
        {"text-align", "var(--a)", "rejected"},
        {"text-align-last", "match-parent", "text-align-last=1"},
        {"text-align-last", "revert", "text-align-last=8"},
        {"text-justify", "distribute", "text-justify=3"},
        {"text-indent", "2em hanging each-line", "text-indent=2em hanging each-line"},
        {"text-indent", "each-line 2em hanging", "text-indent=2em hanging each-line"},
        {"text-indent", "hanging", "rejected"},
        {"text-indent", "1px 2px", "rejected"},
        {"text-indent", "1px hanging hanging", "rejected"},
        {"text-indent", "1px inherit", "rejected"},
        {"text-indent", "inherit", "text-indent=inherit"},
        {"text-indent", "calc(1px + 2em)", "text-indent=calc(0.75pt + 0% + 2em + 0rem)"},
        {"text-indent", "revert-layer", "revert-layer=text-indent"},
    });
}

// Letter spacing is an inherited property, so unset becomes inherit, while revert becomes initial.
// The keyword normal is stored as a zero length.
TEST(PropertyText, SpacingTabsTransform) {
    // Spacing may be negative but a tab size may not. A tab size without a unit is kept as a
    // number, apart from lengths, because it counts spaces. Percentages are refused even inside
    // calc().
    check_cases({
        {"letter-spacing", "normal", "letter-spacing=0pt"},
        {"word-spacing", "normal", "word-spacing=0pt"},
        {"letter-spacing", "unset", "letter-spacing=inherit"},
        {"letter-spacing", "revert", "letter-spacing=initial"},
        {"letter-spacing", "REVERT-LAYER", "revert-layer=letter-spacing"},
        {"letter-spacing", "-1px", "letter-spacing=-0.75pt"},
        {"tab-size", "4", "tab-size=number 4"},
        {"tab-size", "0", "tab-size=number 0"},
        {"tab-size", "-1", "rejected"},
        {"tab-size", "2em", "tab-size=2em"},
        {"tab-size", "-2em", "rejected"},
        {"tab-size", "50%", "rejected"},
        {"tab-size", "calc(10px + 5%)", "rejected"},
        {"text-transform", "CAPITALIZE", "text-transform=3"},
        {"text-transform", "small-caps", "rejected"},
        {"text-transform", "revert", "text-transform=5"},
        {"text-transform", "var(--t)", "rejected"},
    });
}

// What unset means depends on inheritance: vertical-align is not inherited and falls back to 0,
// while text-underline-offset becomes inherit. unicode-bidi instead keeps separate numbers, 6 for
// inherit and 7 for unset.
TEST(PropertyText, BidiWritingModesVerticalAlignQuotes) {
    // Quote strings come in open and close pairs, one pair per nesting level, so four strings give
    // two levels and three are refused, as is a keyword after strings. A vertical-align number
    // needs a unit, which is why plain 2 fails.
    check_cases({
        {"unicode-bidi", "unset", "unicode-bidi=7"},
        {"unicode-bidi", "inherit", "unicode-bidi=6"},
        {"unicode-bidi", "ISOLATE-OVERRIDE", "unicode-bidi=4"},
        {"writing-mode", "tb", "writing-mode=2"},
        {"writing-mode", "tb-rl", "writing-mode=1"},
        {"writing-mode", "rl-tb", "rejected"},  // stores nothing, so it is not reported as accepted
        {"writing-mode", "unset", "writing-mode=6"},
        {"text-orientation", "sideways-right", "text-orientation=2"},
        {"text-orientation", "unset", "text-orientation=3"},
        {"text-orientation", "revert", "text-orientation=4"},
        {"vertical-align", "TEXT-BOTTOM", "vertical-align=6"},
        {"vertical-align", "unset", "vertical-align=0"},
        {"vertical-align", "inherit", "vertical-align=inherit"},
        {"vertical-align", "var(--v)", "vertical-align=deferred:var(--v)"},
        {"vertical-align", "-2px", "vertical-align=-1.5pt"},
        {"vertical-align", "2", "rejected"},
        {"text-underline-offset", "auto", "text-underline-offset=auto"},
        {"text-underline-offset", "10%", "text-underline-offset=10%"},
        {"text-underline-offset", "1ex", "rejected"},
        {"text-underline-offset", "unset", "text-underline-offset=inherit"},
        {"quotes", "'«' '»' '‹' '›'", "quotes=« »|‹ ›"},
        {"quotes", "'a' 'b' 'c'", "rejected"},
        {"quotes", "NONE", "quotes=none"},
        {"quotes", "revert-layer", "quotes=auto"},
        {"quotes", "match-parent", "quotes=inherit"},
        {"quotes", "'a' 'b' auto", "rejected"},
        {"quotes", "var(--q)", "rejected"},
    });
    // Checks a keyword that is held in the deferred field although it contains no var().
    st::SpecifiedStyle s;
    ASSERT_TRUE(st::dispatch_property("vertical-align", "inherit", s));
    ASSERT_TRUE(st::dispatch_property("vertical-align", "middle", s));
    // A later plain keyword has to empty that field, or inherit would still be pending beside
    // middle.
    EXPECT_FALSE(s.vertical_align_deferred);
    // The value parser itself does not know inherit, so the keyword has to be handled outside it.
    EXPECT_FALSE(st::parse_vertical_align("inherit"));
}
