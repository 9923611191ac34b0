/*
 * Checks how corner radii, column rules, clip, origins, positions, transforms and caption-side are
 * parsed and stored. Most rows pair a property and value with the text describing the resulting
 * record, or with "rejected". Radii also feed an ordered list of corner entries, which the first
 * test inspects directly.
 */
#include <gtest/gtest.h>

#include <string>

#include "property_test_util.h"
#include "style/property_border.h"
#include "style/property_effects.h"
#include "style/specified_style.h"

namespace st = quirewell::style;
using property_test::check_cases;

TEST(PropertyRadii, ShorthandAndCorners) {
    // These are 1px, 2px, 3px and 4px in points.
    const std::string a = "0.75pt", b = "1.5pt", c = "2.25pt", d = "3pt";
    // Builds the two lines an accepted shorthand yields: the four horizontal then four vertical
    // radii, and the same values as one "all" corner entry.
    auto all = [](std::string h, std::string v) {
        return "border-radius=" + h + " " + v + "\ncorner-radius=all " + h + " " + v;
    };
    // Values before the slash are horizontal, those after it vertical, and each group expands to
    // four by itself: "1px 2px / 3px" gives 1 2 1 2 and 3 3 3 3. Without a slash both axes match.
    // The calc() is kept although its length part is -15pt, since its sign depends on the
    // percentage. Logical corners are numbered after the physical ones, with start-end as 5 and
    // end-end as 7. A var() is deferred in the shorthand but refused for a single corner.
    check_cases({
        {"border-radius", "1px", all(a + " " + a + " " + a + " " + a, a + " " + a + " " + a + " " + a)},
        {"border-radius", "1px 2px", all(a + " " + b + " " + a + " " + b, a + " " + b + " " + a + " " + b)},
        {"border-radius", "1px 2px 3px", all(a + " " + b + " " + c + " " + b, a + " " + b + " " + c + " " + b)},
        {"border-radius", "1px 2px 3px 4px", all(a + " " + b + " " + c + " " + d, a + " " + b + " " + c + " " + d)},
        {"border-radius", "1px 2px / 3px", all(a + " " + b + " " + a + " " + b, c + " " + c + " " + c + " " + c)},
        {"border-radius", "10% / 0", all("10% 10% 10% 10%", "0pt 0pt 0pt 0pt")},
        {"border-radius", "1px /", "rejected"},
        {"border-radius", "1px / 2px / 3px", "rejected"},
        {"border-radius", "1px 2px 3px 4px 5px", "rejected"},
        {"border-radius", "-1px", "rejected"},
        {"border-radius", "1px -10%", "rejected"},
        {"border-radius", "5", "rejected"},
        {"border-radius", "auto", "rejected"},
        {"border-radius", "calc(10% - 20px)", all("calc(-15pt + 10% + 0em + 0rem) calc(-15pt + 10% + 0em + 0rem) "
                                                  "calc(-15pt + 10% + 0em + 0rem) calc(-15pt + 10% + 0em + 0rem)",
                                                  "calc(-15pt + 10% + 0em + 0rem) calc(-15pt + 10% + 0em + 0rem) "
                                                  "calc(-15pt + 10% + 0em + 0rem) calc(-15pt + 10% + 0em + 0rem)")},
        {"border-radius", "VAR(--R)", "border-radius=deferred:var(--r)"},
        {"border-radius", "inherit", "rejected"},
        {"border-radius", "revert-layer", "rejected"},
        {"border-top-left-radius", "1px 2px", "corner-radius=0 0.75pt 1.5pt"},
        {"border-bottom-left-radius", "1px", "corner-radius=3 0.75pt 0.75pt"},
        {"border-start-end-radius", "50%", "corner-radius=5 50% 50%"},
        {"border-end-end-radius", "0", "corner-radius=7 0pt 0pt"},
        {"border-top-right-radius", "1px 2px 3px", "rejected"},
        {"border-top-right-radius", "inherit", "rejected"},
        {"border-top-right-radius", "var(--r)", "rejected"},
    });
    // Every accepted declaration is kept in order; a corner removes a deferred shorthand text.
    st::SpecifiedStyle s;
    ASSERT_TRUE(st::dispatch_property("border-radius", "var(--r)", s));
    ASSERT_TRUE(st::dispatch_property("border-top-left-radius", "1px", s));
    EXPECT_FALSE(s.border_radius_deferred);
    ASSERT_TRUE(st::dispatch_property("border-radius", "2px", s));
    ASSERT_TRUE(st::dispatch_property("border-end-start-radius", "3px", s));
    // Four declarations leave three entries, because the var() one was held as text instead. The
    // later 2px shorthand does not remove the earlier corner entry.
    ASSERT_EQ(s.corner_radii.size(), 3u);
    EXPECT_EQ(s.corner_radii[0].corner, 0);
    EXPECT_EQ(s.corner_radii[1].kind, st::CornerRadiusEntry::Kind::All);
    EXPECT_EQ(s.corner_radii[2].corner, 6);
}

TEST(PropertyColumnRule, UsesTheBorderValues) {
    // Numbers and defaults match the border ones: a missing width is 2.25pt, dashed is 2 and
    // hidden is 9. Unlike borders, nothing here can be deferred or recorded as revert-layer, so
    // var() and revert-layer are refused in the shorthand and in the longhands tried.
    check_cases({
        {"column-rule", "red 1px solid", "column-rule-width=0.75pt\ncolumn-rule-style=0\ncolumn-rule-color=rgba(1,0,0,1)"},
        {"column-rule", "dashed", "column-rule-width=2.25pt\ncolumn-rule-style=2\ncolumn-rule-color=currentcolor"},
        {"column-rule", "1px solid var(--c)", "rejected"},
        {"column-rule", "var(--w) solid", "rejected"},
        {"column-rule", "revert-layer", "rejected"},
        {"column-rule", "initial", "column-rule-width=2.25pt\ncolumn-rule-style=8\ncolumn-rule-color=initial"},
        {"column-rule-width", "thick", "column-rule-width=3.75pt"},
        {"column-rule-width", "inherit", "column-rule-width=inherit"},
        {"column-rule-width", "var(--w)", "rejected"},
        {"column-rule-style", "hidden", "column-rule-style=9"},
        {"column-rule-style", "inherit", "rejected"},
        {"column-rule-color", "rgba(0, 0, 0, 0.5)", "column-rule-color=rgba(0,0,0,0.5)"},
        {"column-rule-color", "var(--c)", "rejected"},
        {"column-rule-color", "revert-layer", "rejected"},
    });
}

TEST(PropertyGeometry, ClipOriginsPositionsTransformsCaption) {
    // For clip, "none" is stored as auto and revert-layer is recorded, whereas transform-origin
    // and scale turn revert-layer into initial. An origin's third value must be a length, so 30%
    // fails, and perspective-origin takes it only as 0. One keyword centres the other axis:
    // "right" gives 100% 50%. In object-position, "right 10px" is an offset of 7.5pt from the end
    // edge. Transforms are compared by function count, so these rows do not check the arguments.
    check_cases({
        {"clip", "none", "clip=auto"},
        {"clip", "AUTO", "clip=auto"},
        {"clip", "unset", "clip=initial"},
        {"clip", "rect(1px 10px 20px auto)", "clip=rect 0.75pt 7.5pt 15pt auto"},
        {"clip", "rect(1px 10px 20px 1px round 2px)", "rejected"},
        {"clip", "revert-layer", "revert-layer=clip"},
        {"transform-origin", "left top", "transform-origin=0% 0% 0pt"},
        {"transform-origin", "10px top", "transform-origin=7.5pt 0% 0pt"},
        {"transform-origin", "10px 20px 30px", "transform-origin=7.5pt 15pt 22.5pt"},
        {"transform-origin", "10px 20px 30%", "rejected"},
        {"transform-origin", "center", "transform-origin=50% 50% 0pt"},
        {"transform-origin", "1px 2px 3px 4px 5px 6px", "rejected"},
        {"transform-origin", "revert-layer", "transform-origin=initial"},
        {"transform-origin", "inherit", "transform-origin=inherit"},
        {"transform-origin", "", "rejected"},
        {"perspective-origin", "10px 20px 30px", "rejected"},
        {"perspective-origin", "10px 20px 0", "perspective-origin=7.5pt 15pt 0pt"},
        {"perspective-origin", "right", "perspective-origin=100% 50% 0pt"},
        {"object-position", "unset", "object-position=inherit"},
        {"object-position", "revert", "object-position=initial"},
        {"object-position", "right 10px bottom 20px", "object-position=end 7.5pt / end 15pt"},
        {"object-position", "bogus", "rejected"},
        {"transform", "none", "transform=0 functions"},
        {"transform", "rotate(45deg) translate(1px, 2px)", "transform=2 functions"},
        {"transform", "rotate(var(--a))", "transform=deferred:rotate(var(--a))"},
        {"transform", "bogus(1)", "rejected"},
        {"translate", "1px 2px", "translate=1 functions"},
        {"rotate", "inherit", "rotate=inherit"},
        {"scale", "revert-layer", "scale=initial"},
        {"caption-side", "Bottom", "caption-side=1"},
        {"caption-side", "initial", "caption-side=0"},
        {"caption-side", "inherit", "rejected"},
        {"caption-side", "left", "rejected"},
    });
}
