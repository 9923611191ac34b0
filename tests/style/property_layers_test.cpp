/*
 * Checks how background, mask and border-image declarations are stored, both alone and after one
 * another. Single declarations go through check_cases on a new record each; apply_all runs an
 * ordered block on one record, since resets and overrides show only when earlier fields exist.
 * Comma-separated values become lists with one entry per layer. The expected text follows the
 * field order of the listing, not the order of the declarations, so adding or moving a listed
 * field changes many rows.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "property_test_util.h"
#include "style/property_describe.h"
#include "style/property_dispatch.h"
#include "style/property_layers.h"
#include "style/specified_style.h"

namespace st = quirewell::style;
using property_test::check_cases;
using property_test::declare;

namespace {

// The field listing after a sequence of declarations on one record; "rejected" marks a refused one.
std::string apply_all(const std::vector<std::pair<std::string_view, std::string_view>>& block) {
    // One record serves the whole block, so each declaration meets the fields left by those before
    // it.
    st::SpecifiedStyle s;
    // Refusals are collected apart so that the loop can go on: a bad declaration must not stop the
    // ones after it.
    std::string rejected;
    for (const auto& [name, value] : block)
        if (!st::dispatch_property(name, value, s)) rejected += "rejected " + std::string(name) + "\n";
    // Refusals come before all fields, wherever they stood in the block. A bad third declaration
    // is thus still on the first line of the expected text.
    std::string text = rejected + st::describe_specified_style(s);
    // Drops one final line end so that expected strings need none. The empty check comes first
    // because back() on an empty string is undefined.
    if (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
}

}  // namespace

// A layer that cannot be read is dropped without leaving a gap: "border-box, bogus, content-box"
// stores 0 and 2, so the third layer written becomes the second one stored. Only when no layer
// survives does the declaration count as refused. Prefixed mask names store into the same fields
// as the plain ones.
TEST(PropertyLayers, BackgroundListLonghands) {
    // Positions are kept as an edge plus an offset, so "right 10px bottom 20px" becomes end 7.5pt
    // / end 15pt and a bare right is end 0pt. Repeat is kept per axis with 0 for repeat and 1 for
    // no-repeat, which turns repeat-x into 0 1. A size with one value gets auto as its height, and
    // a negative size drops its layer.
    check_cases({
        {"background-clip", "border-box, bogus, content-box", "background-clip=0, 2"},
        // A declaration that stores nothing is reported as rejected.
        {"background-clip", "inherit", "rejected"},
        {"background-clip", "bogus", "rejected"},
        {"background-origin", "initial", "rejected"},
        {"background-origin", "Padding-Box", "background-origin=1"},
        {"mask-clip", "bogus", "rejected"},
        {"-webkit-mask-clip", "content-box", "mask-clip=2"},
        {"background-size", "cover, 50%, auto 10px, -10px", "background-size=cover, 50% auto, auto 7.5pt"},
        {"mask-size", "contain", "mask-size=contain"},
        {"background-repeat", "repeat-x, space round", "background-repeat=0 1, 2 3"},
        {"background-position", "right 10px bottom 20px, left foo",
         "background-position=end 7.5pt / end 15pt"},
        {"background-position-x", "10px, right", "background-position-x=start 7.5pt, end 0pt"},
        {"background-position-y", "10px, bogus", "background-position-y=start 7.5pt"},
        {"background-position-y", "bogus", "rejected"},
        {"background-attachment", "fixed, inherit, local", "background-attachment=1, 2"},
        {"background-attachment", "initial", "background-attachment=0"},
        {"background-attachment", "inherit", "rejected"},
        {"background-blend-mode", "Initial", "background-blend-mode=0"},
        {"background-blend-mode", "revert-layer", "background-blend-mode=0"},
        {"background-blend-mode", "inherit", "rejected"},
        {"background-blend-mode", "multiply, nonsense, screen", "background-blend-mode=1, 2"},
    });
}

// The single-axis field and the full position list are stored side by side, so the result depends
// on which was declared last.
TEST(PropertyLayers, PositionAxesAndTheFullList) {
    // A full list declared later clears the earlier axis value; otherwise right would still
    // override left.
    EXPECT_EQ(apply_all({{"background-position-x", "right"}, {"background-position", "left top"}}),
              "background-position=start 0pt / start 0pt");
    // In the opposite order both stay. The full list keeps start 0pt and is not rewritten, so a
    // reader of the record has to apply the axis value on top of it.
    EXPECT_EQ(apply_all({{"background-position", "left top"}, {"background-position-x", "right"}}),
              "background-position=start 0pt / start 0pt\nbackground-position-x=end 0pt");
}

// The listed background number is 0 for inherit, 1 for initial and 2 for unset. An ordinary
// shorthand such as red also leaves 1, because it first resets all background longhands and then
// stores what was written. The number alone therefore does not tell whether the keyword initial
// was used.
TEST(PropertyLayers, BackgroundShorthandAndItsCssWideReset) {
    // With an image, every layer longhand is filled in, defaults included: origin 1 and clip 0
    // appear though nobody wrote them. With only a color no layer lists are stored. When var() is
    // present, the image that can be read is stored at once and the whole text is kept as
    // deferred, so the listing can hold two background lines, the reset number and that text.
    check_cases({
        {"background", "inherit", "background=0"},
        {"background", "UNSET", "background=2"},
        {"background", "red", "background-color=rgba(1,0,0,1)\nbackground=1"},
        {"background", "rgba(0, 0, 0, 0)", "background-color=transparent\nbackground=1"},
        {"background", "url(a.png) no-repeat center / cover red",
         "background-color=rgba(1,0,0,1)\nbackground=1\nbackground-image=url(a.png)\n"
         "background-image-layers=url(a.png)\nbackground-size=cover\nbackground-position=center 0pt / center 0pt\n"
         "background-repeat=1 1\nbackground-attachment=0\nbackground-origin=1\nbackground-clip=0"},
        {"background", "url(a.png) var(--c)",
         "background=1\nbackground-image=url(a.png)\nbackground-image-layers=url(a.png)\n"
         "background=deferred:url(a.png) var(--c)\nbackground-size=auto auto\n"
         "background-position=start 0pt / start 0pt\nbackground-repeat=0 0\nbackground-attachment=0\n"
         "background-origin=1\nbackground-clip=0"},
        {"background-image", "url(A.png), none", "background-image=url(A.png)\nbackground-image-layers=url(A.png), none"},
        {"background-image", "var(--hero)", "background=deferred:var(--hero)"},
        {"background-image", "bogus", "rejected"},
    });
    // A CSS-wide background keyword drops every longhand set before it.
    EXPECT_EQ(apply_all({{"background-color", "red"},
                         {"background-clip", "content-box"},
                         {"background-blend-mode", "multiply"},
                         {"background", "initial"}}),
              "background=1");
    // The shorthand resets the longhands it does not set, background-blend-mode included.
    EXPECT_EQ(apply_all({{"background-blend-mode", "multiply"}, {"background-image", "url(x.png)"},
                         {"background", "blue"}}),
              "background-color=rgba(0,0,1,1)\nbackground=1");
}

// For origin and repeat the listing shows just the number of layers, so "1 layers" is a count and
// not a value. mask: none still stores one layer of defaults and is told apart from a real image
// by mask-image-present=0.
TEST(PropertyLayers, MaskShorthandReachesEveryLonghand) {
    // The CSS-wide keywords are stored in different ways: revert writes the default layer into
    // every list and adds keyword 3, while revert-layer is recorded only by property name. One
    // slash may separate position from size; a second one refuses the value, as does an empty
    // value.
    check_cases({
        {"mask", "url(m.svg) luminance subtract no-repeat",
         "mask-origin=1 layers\nmask-repeat=1 layers\nmask-image=url(m.svg)\nmask-image-present=1\n"
         "mask-size=auto auto\nmask-position=start 0pt / start 0pt\nmask-clip=0\nmask-mode=2\nmask-composite=1"},
        {"mask", "none",
         "mask-origin=1 layers\nmask-repeat=1 layers\nmask-image=none\nmask-image-present=0\nmask-size=auto auto\n"
         "mask-position=start 0pt / start 0pt\nmask-clip=0\nmask-mode=0\nmask-composite=0"},
        // inherit goes to all eight longhands: their lists stay unset under the keyword.
        {"mask", "Inherit", "mask=0"},
        {"-webkit-mask", "revert",
         "mask-origin=1 layers\nmask-repeat=1 layers\nmask-image=none\nmask-image-present=0\nmask-size=auto auto\n"
         "mask-position=start 0pt / start 0pt\nmask-clip=0\nmask-mode=0\nmask-composite=0\nmask=3"},
        {"mask", "url(a.svg) / 10px / 20px", "rejected"},
        {"mask", "", "rejected"},
        {"mask", "revert-layer", "revert-layer=mask"},
    });
    // A rejected mask leaves the earlier layers in place; a CSS-wide keyword replaces every one of them.
    EXPECT_EQ(apply_all({{"mask-mode", "alpha"}, {"mask", "url(a.svg) / 1px / 2px"}}),
              "rejected mask\nmask-mode=1");
    // Both earlier lists must vanish and leave the keyword alone. If mask-mode=1 stayed, the
    // record would look like one where the longhand was declared after inherit, and the order
    // would be lost.
    EXPECT_EQ(apply_all({{"mask-mode", "alpha"}, {"mask-clip", "content-box"}, {"mask", "inherit"}}), "mask=0");
    // A later longhand is stored next to the keyword and does not clear it, because the other mask
    // longhands still have to inherit.
    EXPECT_EQ(apply_all({{"mask", "inherit"}, {"mask-mode", "alpha"}}), "mask-mode=1\nmask=0");
}

// A none layer keeps its place in the list, so later layers still line up with the other mask
// lists. mask-image-present is 1 as soon as one layer has an image: "none, url(a.png)" gives 1,
// none alone gives 0.
TEST(PropertyLayers, MaskLonghands) {
    // The prefixed composite property has a wider set of words. It maps destination-out to 1, the
    // number of subtract, and source-out to 2, while the plain property refuses both. The standard
    // words work under either name, so the property name has to reach the code that reads the
    // keyword.
    check_cases({
        {"mask-image", "none", "mask-image=none\nmask-image-present=0"},
        {"mask-image", "none, url(a.png)", "mask-image=none, url(a.png)\nmask-image-present=1"},
        {"-webkit-mask-image", "linear-gradient(red, blue)", "mask-image=linear-gradient\nmask-image-present=1"},
        {"mask-image", "bogus", "rejected"},
        {"mask-position", "inherit", "rejected"},
        {"-webkit-mask-position", "center, 10px 20px", "mask-position=center 0pt / center 0pt, start 7.5pt / start 15pt"},
        {"mask-mode", "alpha, LUMINANCE, bogus", "mask-mode=1, 2"},
        {"mask-mode", "bogus", "rejected"},
        {"mask-mode", "", "rejected"},
        {"mask-composite", "source-over, xor", "mask-composite=0, 4"},
        {"mask-composite", "destination-out", "rejected"},
        {"-webkit-mask-composite", "destination-out", "mask-composite=1"},
        {"-webkit-mask-composite", "source-out", "mask-composite=2"},
        {"mask-composite", "source-out", "rejected"},
        {"-webkit-mask-composite", "add, subtract", "mask-composite=0, 1"},
    });
}

// The slashes separate slice, width and outset in that order, and an empty middle part skips the
// width: "30 / / 2" stores an outset and no width. Parts that were not written are missing from
// the listing instead of being filled with defaults. One to four values spread over the edges like
// a margin, so "auto 1 10%" takes its fourth value from the second.
TEST(PropertyBorderImage, ShorthandsAndLonghands) {
    // Plain numbers stay numbers and are not turned into points, as in "1 2px", which gives 1
    // 1.5pt 1 1.5pt. Percentages are accepted for slice and width but refused for outset, and
    // negative slices and widths are refused. The word fill may stand among the slice numbers, but
    // just once and not alone. A single repeat keyword serves both axes. The mask-border
    // properties follow the same patterns.
    check_cases({
        {"border-image", "url(a.png) 30 fill / 10px / 2 round stretch",
         "border-image-source=url(a.png)\nborder-image-slice=30 30 30 30\nborder-image-fill=1\n"
         "border-image-width=7.5pt 7.5pt 7.5pt 7.5pt\nborder-image-outset=2 2 2 2\nborder-image-repeat=2 0"},
        {"border-image", "round url(a.png) 27",
         "border-image-source=url(a.png)\nborder-image-slice=27 27 27 27\nborder-image-fill=0\nborder-image-repeat=2 2"},
        {"border-image", "url(a.png) 30/10px", "rejected"},
        {"border-image", "url(a.png) 30 / / 2",
         "border-image-source=url(a.png)\nborder-image-slice=30 30 30 30\nborder-image-fill=0\n"
         "border-image-outset=2 2 2 2"},
        {"border-image", "url(a.png) 30 / 1 / 2 / 3", "rejected"},
        {"border-image", "none", "border-image-source=none"},
        {"border-image", "none none", "rejected"},
        {"border-image", "initial", "rejected"},
        {"border-image-slice", "10% fill 20", "border-image-slice=10% 20 10% 20\nborder-image-fill=1"},
        {"border-image-slice", "fill 1 fill", "rejected"},
        {"border-image-slice", "-1", "rejected"},
        {"border-image-slice", "fill", "rejected"},
        {"border-image-slice", "1 2 3 4 5", "rejected"},
        {"border-image-width", "auto 1 10%", "border-image-width=auto 1 10% 1"},
        {"border-image-width", "-2px", "rejected"},
        {"border-image-outset", "10%", "rejected"},
        {"border-image-outset", "1 2px", "border-image-outset=1 1.5pt 1 1.5pt"},
        {"border-image-repeat", "space", "border-image-repeat=3 3"},
        {"border-image-repeat", "repeat round space", "rejected"},
        {"border-image-source", "NONE", "border-image-source=none"},
        {"border-image-source", "revert-layer", "rejected"},
        {"mask-border", "url(m.svg) 20 fill",
         "mask-border-source=url(m.svg)\nmask-border-slice=20 20 20 20\nmask-border-fill=1"},
        {"mask-border-source", "NONE", "mask-border-source=none"},
        {"mask-border-source", "url(a.png)", "mask-border-source=url(a.png)"},
        {"mask-border-source", "bogus", "rejected"},
        {"mask-border-slice", "5", "mask-border-slice=5 5 5 5\nmask-border-fill=0"},
        {"mask-border-width", "1px", "mask-border-width=0.75pt 0.75pt 0.75pt 0.75pt"},
        {"mask-border-outset", "1", "mask-border-outset=1 1 1 1"},
        {"mask-border-repeat", "round stretch", "mask-border-repeat=2 0"},
    });
    // The shorthand replaces the whole record; a later invalid value keeps it; mask-border is a record of its own.
    EXPECT_EQ(apply_all({{"border-image-width", "2"}, {"border-image", "url(b.png)"}, {"border-image-slice", "x"}}),
              "rejected border-image-slice\nborder-image-source=url(b.png)");
    // The second shorthand names no slice, so mask-border lists none, and the slice of 5 stays
    // with border-image.
    EXPECT_EQ(apply_all({{"border-image", "url(b.png) 5"}, {"mask-border", "url(m.svg)"}}),
              "border-image-source=url(b.png)\nborder-image-slice=5 5 5 5\nborder-image-fill=0\n"
              "mask-border-source=url(m.svg)");
    // Only the border shorthand resets border-image; its side shorthands do not.
    EXPECT_EQ(apply_all({{"border-image-source", "url(b.png)"}, {"border-top", "1px solid"}}).find("border-image-reset"),
              std::string::npos);
    // Uses a CSS-wide keyword to show that it resets border-image just as a written border would.
    // The checks search the text because border stores further fields that do not matter here.
    const std::string reset = apply_all({{"border-image-source", "url(b.png)"}, {"border", "inherit"}});
    // The reset must leave a mark of its own: an absent source alone would look the same as a
    // block that never mentioned border-image.
    EXPECT_NE(reset.find("border-image-reset=1"), std::string::npos) << reset;
    // The source set earlier must be gone too, or the record would hold both the reset and the
    // value it cancels.
    EXPECT_EQ(reset.find("border-image-source"), std::string::npos) << reset;
}
