/*
 * Feeds grid, flex, alignment and gap declarations to the property dispatcher and compares a text
 * listing of what was stored. Table rows hold a property name, a value and the expected listing;
 * check_cases gives each row a fresh record through declare, which also fails if a refused
 * declaration left something behind. The expansion test calls the track-list parsers directly as
 * well, to look at list size and line names. Lengths are listed in points at 0.75pt per pixel, so
 * 10px reads as 7.5pt, and keywords of enum properties are listed as numbers.
 */
#include <gtest/gtest.h>

#include <string>

#include "property_test_util.h"
#include "style/limits.h"
#include "style/property_grid.h"
#include "style/specified_style.h"

namespace st = quirewell::style;
using property_test::check_cases;
using property_test::declare;

namespace {

// Wraps "1px" in the given number of repeat() calls: 2 levels give "repeat(1, repeat(1, 1px))",
// and 0 leaves plain "1px". With every count at 1 the value stands for a single track at any
// depth, so a refusal can only come from the nesting and not from the number of tracks.
std::string nested_repeat(int levels) {
    std::string v = "1px";
    for (int i = 0; i < levels; ++i) v = "repeat(1, " + v + ")";
    return v;
}

}  // namespace

// A list of n tracks carries n + 1 sets of line names, one before each track and one at the end,
// and an empty set prints as []. Sets that meet at a repeat boundary are merged: in "[a] repeat(2,
// [b] 10px [c]) [d]" the line between the copies gets c from the first and b from the second,
// giving [a b][c b][c d]. Names without a track are refused outside subgrid.
TEST(PropertyGrid, TrackLists) {
    // A bare flex size is stored as a minmax pair with an auto minimum, so 1fr lists as
    // {auto,1fr}. The number must touch its unit, which is why "1 fr" fails, and "inffr" covers
    // number readers that accept the word inf. Repeat counts may carry a plus sign, but 0,
    // negatives and 4097 are refused. An auto-fill repeat contributes its pattern once to the
    // track list and is also listed separately, because its count depends on the available space.
    check_cases({
        {"grid-template-columns", "NONE", "grid-template-columns=none names=[]"},
        {"grid-template-columns", "[a] [b]", "rejected"},
        {"grid-template-columns", "[a] 10px [b]", "grid-template-columns=7.5pt names=[a][b]"},
        {"grid-template-columns", "1fr", "grid-template-columns={auto,1fr} names=[][]"},
        {"grid-template-columns", "0fr", "grid-template-columns={auto,0fr} names=[][]"},
        {"grid-template-columns", "-1fr", "rejected"},
        {"grid-template-columns", "fr", "rejected"},
        {"grid-template-columns", "inffr", "rejected"},
        {"grid-template-columns", "1 fr", "rejected"},
        {"grid-template-columns", "minmax(1fr, 10px)", "grid-template-columns={1fr,7.5pt} names=[][]"},
        {"grid-template-columns", "minmax(1fr)", "rejected"},
        {"grid-template-columns", "fit-content(50%)", "grid-template-columns={auto,fit-content 50%} names=[][]"},
        {"grid-template-columns", "repeat(3, 10px 20px)",
         "grid-template-columns=7.5pt 15pt 7.5pt 15pt 7.5pt 15pt names=[][][][][][][]"},
        {"grid-template-columns", "repeat(0, 1px)", "rejected"},
        {"grid-template-columns", "repeat(4097, 1px)", "rejected"},
        {"grid-template-columns", "repeat(-1, 1px)", "rejected"},
        {"grid-template-columns", "repeat(+, 1px)", "rejected"},
        {"grid-template-columns", "repeat(+2, 1px)", "grid-template-columns=0.75pt 0.75pt names=[][][]"},
        {"grid-template-columns", "repeat(auto-fill, 100px)",
         "grid-template-columns=75pt names=[][] auto-fill(75pt)"},
        {"grid-template-columns", "[start] repeat(auto-fill, 100px) [end]",
         "grid-template-columns=75pt names=[start][end] auto-fill(75pt)"},
        {"grid-template-columns", "10px repeat(auto-fill, 100px)", "grid-template-columns=7.5pt 75pt names=[][][]"},
        {"grid-template-columns", "repeat(auto-fill, [a])", "rejected"},
        {"grid-template-columns", "repeat(2, [a])", "rejected"},
        {"grid-template-columns", "REPEAT(2, 1PX)", "grid-template-columns=0.75pt 0.75pt names=[][][]"},
        {"grid-template-columns", "[Header] 1fr [Main]", "grid-template-columns={auto,1fr} names=[header][main]"},
        {"grid-template-columns", "[a] repeat(2, [b] 10px [c]) [d]",
         "grid-template-columns=7.5pt 7.5pt names=[a b][c b][c d]"},
        {"grid-template-columns", "subgrid [a] [] [b c]", "grid-template-columns=subgrid names=[a][][b c]"},
        {"grid-template-columns", "subgrid x", "rejected"},
        {"grid-template-rows", "var(--R)", "grid-template-rows=deferred:var(--r)"},
        {"grid-auto-rows", "var(--r)", "rejected"},
        {"grid-auto-rows", "none", "grid-auto-rows=none"},
        {"grid-auto-columns", "min-content 2fr", "grid-auto-columns=min-content {auto,2fr}"},
    });
    // The two calls sit on either side of the nesting limit. Eight levels only have to be accepted
    // here; the resulting listing is not compared.
    EXPECT_NE(declare("grid-template-columns", nested_repeat(8)), "rejected");
    // One level more is refused although it would still expand to one track, so the depth limit
    // has to be checked apart from the track cap.
    EXPECT_EQ(declare("grid-template-columns", nested_repeat(9)), "rejected");
}

// The cap applies to the expanded total, not to the single counts: 100 and 101 are each
// acceptable, yet 100 x 101 = 10,100 tracks is too many, while 100 x 100 = 10,000 just fits.
TEST(PropertyGrid, RepeatExpansionIsCapped) {
    // Nested counts multiply; beyond 10,000 tracks the value is invalid rather than expanded.
    EXPECT_EQ(declare("grid-template-columns", "repeat(100, repeat(101, 1px))"), "rejected");
    // 4096 x 4096 x 4096 is 2 to the power 36, which a 32-bit product would wrap to 0 and so let
    // under the cap. The limit must therefore hold before or while the counts are multiplied.
    EXPECT_EQ(declare("grid-template-columns", "repeat(4096, repeat(4096, repeat(4096, 1px)))"), "rejected");
    // Calls the parser directly because the exact number of tracks is easier to check on the list
    // than in a listing of 10,000 entries.
    auto list = st::parse_grid_track_list("repeat(100, repeat(100, 1px))");
    // Stops the test if parsing failed, since the next line dereferences the result.
    ASSERT_TRUE(list);
    // Ties the largest accepted expansion to the shared constant, so a changed cap shows up here.
    EXPECT_EQ(list->size(), st::kMaxGridTracks);
    // One plain track after a full expansion makes 10,001, which shows that the cap covers the
    // whole list and not each repeat by itself.
    EXPECT_FALSE(st::parse_grid_track_list("repeat(100, repeat(100, 1px)) 1px"));
    // Names multiply with the counts too; an expansion beyond the name cap keeps no names.
    std::string names = "[" + std::string(2000, 'a') + "]";
    // Adds n0 to n59 to the long name, so 61 names stand before the single track. Repeated 4096
    // times that would be 249,856 names, and the 2,000-letter name alone would take about 8 MB.
    for (int i = 0; i < 60; ++i) names += " [n" + std::to_string(i) + "]";
    // The 4096 tracks are well below the track cap, so the empty result comes from the names
    // alone.
    EXPECT_TRUE(st::parse_grid_line_names("repeat(4096, " + names + " 1px)").empty());
}

// A grid line longhand falls back to auto when the value is blank, 0, "span 0" or has two names
// after span; refusing those values instead would break these rows. A number and a name may come
// in either order, so "2 foo" and "foo 2" store the same line, and a lone span counts as span 1.
// Shorthands fill sides that were left out with auto, as in grid-row: 2.
TEST(PropertyGrid, PlacementAndAreas) {
    // Each quoted string of grid-template-areas is one row, and the rows must have equally many
    // cells. A name must also fill a rectangle: in 'a a' 'a .' it covers three cells of a two by
    // two box, so the value is refused. A run of dots is one empty cell, which makes '... .' two
    // cells wide. Empty rows, loose words between strings and unclosed quotes are refused.
    check_cases({
        {"grid-row-start", "AUTO", "grid-row-start=auto"},
        {"grid-row-start", " ", "grid-row-start=auto"},
        {"grid-row-start", "0", "grid-row-start=auto"},
        {"grid-row-start", "-2", "grid-row-start=-2"},
        {"grid-row-start", "span", "grid-row-start=span 1"},
        {"grid-row-start", "span 2", "grid-row-start=span 2"},
        {"grid-row-start", "span foo 3", "grid-row-start=span 3 name:foo"},
        {"grid-row-start", "span 3 foo", "grid-row-start=span 3 name:foo"},
        {"grid-row-start", "span 0", "grid-row-start=auto"},
        {"grid-row-start", "span a b", "grid-row-start=auto"},
        {"grid-row-start", "2 foo", "grid-row-start=2 name:foo"},
        {"grid-row-start", "foo 2", "grid-row-start=2 name:foo"},
        {"grid-row-start", "foo 0", "grid-row-start=name:foo 0"},
        {"grid-row-start", "2 span", "grid-row-start=2 name:span"},
        {"grid-row-start", "Header", "grid-row-start=name:header"},
        {"grid-row", "1 / 3", "grid-row-start=1\ngrid-row-end=3"},
        {"grid-row", "2", "grid-row-start=2\ngrid-row-end=auto"},
        {"grid-row", "1 / 2 / 3", "grid-row-start=1\ngrid-row-end=name:2 / 3"},
        {"grid-area", "1 / 2 / 3 / 4 / 5",
         "grid-row-start=1\ngrid-column-start=2\ngrid-row-end=3\ngrid-column-end=4"},
        {"grid-area", "1 / 2", "grid-row-start=1\ngrid-column-start=2\ngrid-row-end=auto\ngrid-column-end=auto"},
        {"grid-area", "inherit", "grid-area=name:inherit"},
        {"grid-area", "Auto", "grid-area=no name"},
        {"grid-template-areas", "\"a a\" \"b b\"", "grid-template-areas=a a|b b"},
        {"grid-template-areas", "'a a' 'b b b'", "rejected"},
        {"grid-template-areas", "'a a' 'a .'", "rejected"},
        {"grid-template-areas", "'... .'", "grid-template-areas=. ."},
        {"grid-template-areas", "'a' ''", "rejected"},
        {"grid-template-areas", "'a' x 'b'", "rejected"},
        {"grid-template-areas", "'Header'", "grid-template-areas=header"},
        {"grid-template-areas", "'a", "rejected"},
    });
}

// The slash puts rows on the left and columns on the right, while the listing prints columns
// first. In the form with strings, a size after a string belongs to that row and a row without one
// becomes auto, so "a a" 40px "b b" yields 30pt and auto. A second size for the same row is
// refused, and so are two area columns against three column tracks.
TEST(PropertyGrid, TemplatesAndShorthand) {
    // The side of the slash that holds auto-flow picks the direction: on the left it means row
    // flow, and the sizes after it become grid-auto-rows while the explicit rows turn to none; on
    // the right it means column flow. Having it on both sides is refused. In the listed number
    // column counts 1 and dense adds 2, so "column dense" is 3 in either word order. Naming two
    // directions or repeating a word is refused.
    check_cases({
        {"grid-template", "100px / 1fr 1fr",
         "grid-template-columns={auto,1fr} {auto,1fr} names=[][][]\ngrid-template-rows=75pt names=[][]\n"
         "grid-template-areas=none"},
        {"grid-template", "none", "rejected"},
        {"grid-template", "100px", "rejected"},
        {"grid-template", "\"a a\" 40px \"b b\" / 1fr 1fr",
         "grid-template-columns={auto,1fr} {auto,1fr} names=[][][]\ngrid-template-rows=30pt auto names=[][][]\n"
         "grid-template-areas=a a|b b"},
        {"grid-template", "\"a a\" / 1fr 1fr 1fr", "rejected"},
        {"grid-template", "\"a\" 10px 20px / 1fr", "rejected"},
        {"grid-template", "\"a\" [x] bogus 10px / 1fr",
         "grid-template-columns={auto,1fr} names=[][]\ngrid-template-rows=7.5pt names=[][]\ngrid-template-areas=a"},
        {"grid-template", "'a\"b' / 1fr", "rejected"},
        {"grid", "auto-flow dense 100px / 1fr 1fr",
         "grid-template-columns={auto,1fr} {auto,1fr} names=[][][]\ngrid-template-rows=none names=\n"
         "grid-auto-columns=none\ngrid-auto-rows=75pt\ngrid-auto-flow=2\ngrid-template-areas=none"},
        {"grid", "10px 20px / auto-flow",
         "grid-template-columns=none names=\ngrid-template-rows=7.5pt 15pt names=[][][]\ngrid-auto-columns=auto\n"
         "grid-auto-rows=none\ngrid-auto-flow=1\ngrid-template-areas=none"},
        {"grid", "auto-flow / auto-flow", "rejected"},
        {"grid", "none", "rejected"},
        {"grid-auto-flow", "dense", "grid-auto-flow=2"},
        {"grid-auto-flow", "column dense", "grid-auto-flow=3"},
        {"grid-auto-flow", "dense column", "grid-auto-flow=3"},
        {"grid-auto-flow", "row column", "rejected"},
        {"grid-auto-flow", "row row", "rejected"},
        {"grid-auto-flow", "dense dense", "rejected"},
        {"grid-auto-flow", "ROW", "grid-auto-flow=0"},
    });
}

// A single number is the grow factor and brings a basis of 0% and a shrink of 1, which differs
// from flex: initial with its auto basis and grow of 0. The basis may stand before, between or
// after the numbers, so "2 30px 3" equals "2 3 30px"; the first number is always grow and the
// second shrink. In "1 2 3" the third number has no unit and cannot serve as the basis.
TEST(PropertyGrid, FlexShorthandAndLonghands) {
    // A var() in the shorthand cannot be split yet, so its text waits in the basis field while
    // grow and shrink are both set to 1. In flex-flow a part left out gets its default: wrap alone
    // also stores direction 0. One unknown word refuses the whole value.
    check_cases({
        {"flex", "none", "flex-basis=auto\nflex-grow=0\nflex-shrink=0"},
        {"flex", "auto", "flex-basis=auto\nflex-grow=1\nflex-shrink=1"},
        {"flex", "initial", "flex-basis=auto\nflex-grow=0\nflex-shrink=1"},
        {"flex", "2", "flex-basis=0%\nflex-grow=2\nflex-shrink=1"},
        {"flex", "0", "flex-basis=0%\nflex-grow=0\nflex-shrink=1"},
        {"flex", "-1", "rejected"},
        {"flex", "2 3", "flex-basis=0%\nflex-grow=2\nflex-shrink=3"},
        {"flex", "2 30px", "flex-basis=22.5pt\nflex-grow=2\nflex-shrink=1"},
        {"flex", "30px 2", "flex-basis=22.5pt\nflex-grow=2\nflex-shrink=1"},
        {"flex", "2 3 30px", "flex-basis=22.5pt\nflex-grow=2\nflex-shrink=3"},
        {"flex", "30px 2 3", "flex-basis=22.5pt\nflex-grow=2\nflex-shrink=3"},
        {"flex", "2 30px 3", "flex-basis=22.5pt\nflex-grow=2\nflex-shrink=3"},
        {"flex", "1 2 3", "rejected"},
        {"flex", "1 1 -10px", "rejected"},
        {"flex", "var(--F)", "flex-basis=deferred:var(--f)\nflex-grow=1\nflex-shrink=1"},
        {"flex-basis", "-10px", "flex-basis=-7.5pt"},
        {"flex-basis", "INHERIT", "flex-basis=inherit"},
        {"flex-basis", "revert", "flex-basis=initial"},
        {"flex-flow", "column wrap", "flex-direction=2\nflex-wrap=1"},
        {"flex-flow", "wrap", "flex-direction=0\nflex-wrap=1"},
        {"flex-flow", "row column", "flex-direction=2\nflex-wrap=0"},
        {"flex-flow", "row bogus", "rejected"},
    });
}

// Enum numbers are local to a property and must not be carried across. align-self starts with auto
// at 0, so its baseline is 5, while the first baseline of align-items is 4. For justify-content,
// "safe center" has a number of its own, 3 against 2 for the unsafe form, whereas align-content
// stores plain 2 for both center and "safe center".
TEST(PropertyGrid, AlignmentAndGaps) {
    // The place shorthands take align first and justify second, and one value serves both. A gap
    // of normal is stored as 0pt, so column-gap-normal=1 is what keeps it apart from a written
    // zero; every other column value shown, inherit and var() included, puts the flag back to 0.
    // In "10px normal" only the column half raises it. The older grid-gap names fill the same
    // fields.
    check_cases({
        {"align-content", "safe center", "align-content=2"},
        {"align-content", "center safe", "align-content=2"},
        {"align-content", "normal", "align-content=3"},
        {"align-content", "first baseline", "rejected"},
        {"align-content", "CENTER", "align-content=2"},  // keywords compare without regard to case
        {"justify-content", "safe center", "justify-content=3"},
        {"justify-content", "unsafe center", "justify-content=2"},
        {"justify-content", "safe  center", "justify-content=2"},
        {"justify-content", "unsafe end", "justify-content=1"},
        {"justify-content", "stretch", "justify-content=0"},
        {"align-items", "normal", "align-items=0"},
        {"align-items", "last baseline", "align-items=5"},
        {"align-items", "FIRST BASELINE", "align-items=4"},
        {"align-items", "last  baseline", "align-items=4"},
        {"align-items", "self-start", "rejected"},
        {"align-self", "auto", "align-self=0"},
        {"align-self", "self-end", "align-self=2"},
        {"align-self", "baseline", "align-self=5"},
        {"justify-items", "left", "rejected"},
        {"justify-self", "legacy", "rejected"},
        {"place-content", "center", "align-content=2\njustify-content=2"},
        {"place-content", "center space-between", "align-content=2\njustify-content=4"},
        {"place-content", "safe center", "rejected"},
        {"place-content", "a b c", "rejected"},
        {"place-content", "CENTER", "align-content=2\njustify-content=2"},
        {"place-items", "center start", "align-items=2\njustify-items=0"},
        {"place-self", "auto", "align-self=0\njustify-self=0"},
        {"align-items", "inherit", "rejected"},
        {"gap", "10px", "row-gap=7.5pt\ncolumn-gap=7.5pt\ncolumn-gap-normal=0"},
        {"gap", "10px 20px", "row-gap=7.5pt\ncolumn-gap=15pt\ncolumn-gap-normal=0"},
        {"gap", "1px 2px 3px", "rejected"},
        {"gap", "normal", "row-gap=0pt\ncolumn-gap=0pt\ncolumn-gap-normal=1"},
        {"gap", "10px normal", "row-gap=7.5pt\ncolumn-gap=0pt\ncolumn-gap-normal=1"},
        {"row-gap", "normal", "row-gap=0pt"},
        {"row-gap", "1px 2px", "rejected"},
        {"column-gap", "inherit", "column-gap=inherit\ncolumn-gap-normal=0"},
        {"column-gap", "revert", "column-gap=0pt\ncolumn-gap-normal=1"},
        {"gap", "var(--G)", "row-gap=deferred:var(--g)\ncolumn-gap=deferred:var(--g)\ncolumn-gap-normal=0"},
        {"grid-gap", "10px", "row-gap=7.5pt\ncolumn-gap=7.5pt\ncolumn-gap-normal=0"},
        {"grid-column-gap", "normal", "column-gap=0pt\ncolumn-gap-normal=1"},
    });
}
