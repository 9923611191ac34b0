/*
 * Exercises border and outline values at three depths: the value parsers on their own,
 * dispatch_property writing into a SpecifiedStyle, and a DeclarationBlock that packs such a record
 * and replays it. Expected lengths are in points, at 0.75pt to the pixel. Values holding var()
 * stay as lowercased text, so many checks ask which alternative or field received that text. Tests
 * that reuse one record depend on the order of their declarations, since a later one overwrites or
 * clears what an earlier one left.
 */
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "property_test_util.h"
#include "style/property_border.h"
#include "style/specified_style.h"

namespace st = quirewell::style;
using property_test::check_cases;
using property_test::declare;
using K = st::BorderColorValue::Kind;

namespace {

// Reads the resolved width only, so a side cleared by revert-layer prints as "unset". Sides count
// from 0 in the order top, right, bottom, left.
std::string width_of(const st::SpecifiedStyle& s, int side) {
    return s.border[side].width ? st::describe_length(*s.border[side].width) : "unset";
}

}  // namespace

TEST(PropertyBorder, Values) {
    // An empty want means the parser must refuse the text.
    struct W {
        std::string_view text, want;
    };
    // The keywords equal 1px, 3px and 5px, so medium is 3 * 0.75 = 2.25pt, and "initial" gives the
    // same. A bare 0 needs no unit. The parser refuses revert-layer, which dispatch_property
    // accepts for border-width further down.
    for (const auto& c : std::initializer_list<W>{{" THIN ", "0.75pt"}, {"Medium", "2.25pt"}, {"thick", "3.75pt"},
                                                  {"initial", "2.25pt"}, {"inherit", "inherit"}, {"revert-layer", ""},
                                                  {"-1px", ""}, {"0", "0pt"}, {"VAR(--W)", "deferred:var(--w)"}}) {
        SCOPED_TRACE(std::string(c.text));
        auto w = st::parse_border_width(c.text);
        if (c.want.empty()) {
            EXPECT_FALSE(w);
            continue;
        }
        ASSERT_TRUE(w);
        // Alternative 0 is a resolved length and alternative 1 the deferred text; the prefix keeps
        // one from passing for the other.
        EXPECT_EQ(w->index() == 0 ? st::describe_length(std::get<0>(*w)) : "deferred:" + std::get<1>(*w), c.want);
    }
    EXPECT_EQ(st::parse_border_style("HIDDEN"), 9);
    // These two keywords share kUnsetKeyword, while "unset" yields 8, the number a side value also
    // gets when it names no style.
    EXPECT_EQ(st::parse_border_style("inherit"), st::kUnsetKeyword);
    EXPECT_EQ(st::parse_border_style("revert-layer"), st::kUnsetKeyword);
    EXPECT_EQ(st::parse_border_style("unset"), 8);
    EXPECT_EQ(std::get<0>(*st::parse_border_color("CurrentColor")).kind, K::CurrentColor);
    EXPECT_EQ(std::get<0>(*st::parse_border_color("red")).kind, K::Opaque);
    const auto half = std::get<0>(*st::parse_border_color("rgba(0, 0, 0, 0.5)"));
    EXPECT_EQ(half.kind, K::Translucent);
    EXPECT_EQ(half.alpha, 0.5f);
    // A var() nested inside another function defers the whole colour text, not just the var()
    // part.
    EXPECT_EQ(std::get<1>(*st::parse_border_color("color-mix(in srgb, var(--a), red)")),
              "color-mix(in srgb, var(--a), red)");
    EXPECT_FALSE(st::parse_border_color("redd"));
}

TEST(PropertyBorder, SideValuesInAnyOrder) {
    for (std::string_view v : {"1px solid red", "1px red solid", "solid 1px red", "solid red 1px", "red 1px solid",
                               "red solid 1px"}) {
        SCOPED_TRACE(std::string(v));
        auto side = st::parse_border_side_value(v);
        ASSERT_TRUE(side);
        EXPECT_EQ(st::describe_length(std::get<0>(side->width)), "0.75pt");
        EXPECT_EQ(side->style, 0);
        EXPECT_EQ(std::get<0>(side->color).r, 1.0f);
    }
    // A component given twice is refused, and so is this var() next to a style and a colour,
    // although var() alone is accepted below.
    for (std::string_view v : {"solid dashed", "1px 2px", "red blue", "var(--a) solid red", ""})
        EXPECT_FALSE(st::parse_border_side_value(v)) << v;
    // A lone var() could supply either part, so its text goes into both width and colour, and the
    // style falls back to 8.
    auto var = st::parse_border_side_value("var(--b)");
    ASSERT_TRUE(var);
    EXPECT_EQ(std::get<1>(var->width), "var(--b)");
    EXPECT_EQ(std::get<1>(var->color), "var(--b)");
    EXPECT_EQ(var->style, 8);
    auto inherit_width = st::parse_border_side_value("solid inherit");
    ASSERT_TRUE(inherit_width);
    EXPECT_EQ(st::describe_length(std::get<0>(inherit_width->width)), "inherit");
}

TEST(PropertyBorder, LonghandsAndShorthands) {
    // Four-sided shorthands take one to four values, and the inline pair refuses a third.
    // "inherit" cannot be mixed with a colour, and border-style refuses it even though
    // parse_border_style maps it to a number. For border-block, 2px becomes 1.5pt, dotted is style
    // 1 and the missing colour becomes currentcolor; the entries number its two sides 7 and 8.
    check_cases({
        {"border-width", "1px 2px 3px 4px 5px", "rejected"},
        {"border-width", "", "rejected"},
        {"border-inline-color", "red blue green", "rejected"},
        {"border-top-style", "solid dashed", "rejected"},
        {"border-color", "red inherit", "rejected"},
        {"border-style", "inherit", "rejected"},
        {"border-top", "revert-layer",
         "revert-layer=border-top-color\nrevert-layer=border-top-width\nrevert-layer=border-top-style"},
        {"border-block", "2px dotted",
         "border-block-start-width=1.5pt\nborder-block-start-style=1\nborder-block-start-color=currentcolor\n"
         "border-block-end-width=1.5pt\nborder-block-end-style=1\nborder-block-end-color=currentcolor\n"
         "border-entry=width side 7 1.5pt\nborder-entry=style side 7 1\nborder-entry=color side 7 currentcolor\n"
         "border-entry=width side 8 1.5pt\nborder-entry=style side 8 1\nborder-entry=color side 8 currentcolor"},
    });
    st::SpecifiedStyle s;
    ASSERT_TRUE(st::dispatch_property("border-width", "1px", s));
    ASSERT_TRUE(st::dispatch_property("border-width", "1px 2px", s));
    EXPECT_EQ(width_of(s, 0) + width_of(s, 1) + width_of(s, 2) + width_of(s, 3), "0.75pt1.5pt0.75pt1.5pt");
    // With three values the left side copies the right one: 2px, hence 1.5pt.
    ASSERT_TRUE(st::dispatch_property("border-width", "1px 2px 3px", s));
    EXPECT_EQ(width_of(s, 3), "1.5pt");
    ASSERT_TRUE(st::dispatch_property("border-width", "REVERT-LAYER", s));
    for (int i = 0; i < 4; ++i) EXPECT_EQ(width_of(s, i), "unset");
    // A longhand clears the revert flag of its own side; the flag that the shorthand set for the
    // right side stays.
    ASSERT_TRUE(st::dispatch_property("border-top-width", "4px", s));
    EXPECT_EQ(s.flag(st::RevertFlag::BorderTopWidth), 0);
    EXPECT_EQ(s.flag(st::RevertFlag::BorderRightWidth), 1);
}

TEST(PropertyBorder, ShorthandColourDistribution) {
    st::SpecifiedStyle s;
    ASSERT_TRUE(st::dispatch_property("border", "1px solid red", s));
    EXPECT_EQ(s.border_declarations.size(), 3u);
    // Changing one side ends the pending shorthand colour, so the other three sides must now hold
    // red themselves.
    ASSERT_TRUE(st::dispatch_property("border-top-color", "blue", s));
    EXPECT_FALSE(s.border_color_shorthand);
    EXPECT_EQ(s.border[0].color->b, 1.0f);
    for (int i = 1; i < 4; ++i) EXPECT_EQ(s.border[i].color->r, 1.0f);
}

TEST(PropertyBorder, VarDefersTheWholeShorthand) {
    // Once substituted, width, style and colour must all apply, so the whole side value is kept as one entry.
    st::SpecifiedStyle s;
    ASSERT_TRUE(st::dispatch_property("border", "2px dashed VAR(--c)", s));
    // A resolved border made three entries in the test above; a deferred one makes a single entry,
    // with side 0 standing for the whole border.
    ASSERT_EQ(s.border_declarations.size(), 1u);
    EXPECT_EQ(s.border_declarations[0].kind, st::BorderEntry::Kind::Shorthand);
    EXPECT_EQ(s.border_declarations[0].side, 0);
    EXPECT_EQ(s.border_declarations[0].text, "2px dashed var(--c)");
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(s.border[i].style, st::kUnsetKeyword);
        EXPECT_FALSE(s.border[i].width);
        // The colour slot carries the full shorthand text, while width stays empty and style holds
        // the unset keyword.
        EXPECT_EQ(s.border[i].color_deferred, "2px dashed var(--c)");
    }
    st::SpecifiedStyle t;
    ASSERT_TRUE(st::dispatch_property("border-left", "var(--b)", t));
    // Entry sides are numbered one higher than the border array: left is 4 here but index 3 there.
    EXPECT_EQ(t.border_declarations[0].side, 4);
    EXPECT_TRUE(t.border[0].width_deferred == std::nullopt);
}

TEST(PropertyOutline, LonghandsAndShorthand) {
    // Style "auto" is stored as 0, the number of solid, and "none" only as given=0. The shorthand
    // fills a missing width with 2.25pt and a missing colour with currentcolor. The offset may be
    // negative and may defer a var(), both of which outline-width refuses.
    check_cases({
        {"outline-style", "auto", "outline-style=0\noutline-style-given=1"},
        {"outline-style", "none", "outline-style-given=0"},
        {"outline-style", "hidden", "rejected"},
        {"outline-style", "inherit", "rejected"},
        {"outline", "red 2px dashed", "outline-width=1.5pt\noutline-style=2\noutline-style-given=1\noutline-color=rgba(1,0,0,1)"},
        {"outline", "dotted", "outline-width=2.25pt\noutline-style=1\noutline-style-given=1\noutline-color=currentcolor"},
        {"outline", "none red", "outline-width=2.25pt\noutline-style-given=0\noutline-color=rgba(1,0,0,1)"},
        {"outline", "none none", "rejected"},
        {"outline", "inherit", "outline-width=inherit\noutline-style-given=0\noutline-color=currentcolor"},
        {"outline", "initial", "outline-width=2.25pt\noutline-style-given=0\noutline-color=initial"},
        {"outline-width", "thin", "outline-width=0.75pt"},
        {"outline-width", "-1px", "rejected"},
        {"outline-width", "var(--w)", "rejected"},
        {"outline-offset", "-2px", "outline-offset=-1.5pt"},
        {"outline-offset", "var(--O)", "outline-offset=deferred:var(--o)"},
        {"outline-offset", "auto", "rejected"},
        {"outline-color", "rgba(0, 0, 0, 0.5)", "outline-color=rgba(0,0,0,0.5)"},
    });
    // A var() colour cannot be stored, so the whole shorthand is rejected and nothing changes.
    st::SpecifiedStyle s;
    ASSERT_TRUE(st::dispatch_property("outline", "1px solid blue", s));
    const st::SpecifiedStyle before = s;
    EXPECT_FALSE(st::dispatch_property("outline", "2px dashed var(--c)", s));
    EXPECT_EQ(s, before);
    // The offset is not part of the outline shorthand, so revert-layer there must leave both its
    // value and its flag alone.
    ASSERT_TRUE(st::dispatch_property("outline-offset", "3px", s));
    ASSERT_TRUE(st::dispatch_property("outline", "revert-layer", s));
    EXPECT_TRUE(s.outline_offset.value);
    EXPECT_EQ(s.flag(st::RevertFlag::OutlineOffset), 0);
}

TEST(PropertyBorder, AStoredBlockReplaysItsBorderDeclarations) {
    // A stored block keeps only the border entries and revert-layer records; unpacking replays them, and the
    // record (side fields, pending border-color, flags) must come back as the declarations left it, including
    // the orders in which a pending border-color reaches the sides.
    using Declarations = std::vector<std::pair<std::string_view, std::string_view>>;
    // The third and fourth cases hold the same declarations with var() and revert-layer swapped,
    // as each may be what pushes the pending red to the sides. The last case adds a property that
    // is not a border, so the rest of the record is compared too.
    const Declarations cases[] = {
        {{"border-top-width", "2px"}},
        {{"border", "1px solid red"}, {"border-top-color", "blue"}},
        {{"border-color", "red"}, {"border-top", "var(--x)"}, {"border-left-color", "revert-layer"},
         {"border-right-color", "blue"}},
        {{"border-color", "red"}, {"border-left-color", "revert-layer"}, {"border-top", "var(--x)"},
         {"border-right-color", "blue"}},
        {{"border-inline", "2px dashed var(--c)"}, {"border-block-start-style", "revert-layer"},
         {"border-inline-end-width", "thin"}},
        {{"border-width", "1px 2px 3px"}, {"border", "revert-layer"}, {"border-bottom", "thick double"}},
        {{"border-color", "var(--a) currentcolor"}, {"border-left", "1px solid"}, {"border-color", "revert-layer"}},
        {{"border-top-width", "revert-layer"}},
        {{"border-width", "var(--w)"}, {"border-style", "solid none"}, {"color", "red"}},
    };
    for (const Declarations& declarations : cases) {
        st::SpecifiedStyle s;
        // Grows before each dispatch, so a failure message ends with the declaration that was
        // refused.
        std::string trace;
        for (const auto& [name, value] : declarations) {
            trace += std::string(name) + ": " + std::string(value) + "; ";
            ASSERT_TRUE(st::dispatch_property(name, value, s)) << trace;
        }
        SCOPED_TRACE(trace);
        const st::DeclarationBlock block(s);
        EXPECT_TRUE(block.unpack() == s);
        // Describing the packed block directly must agree with describing the record, without an
        // explicit unpack.
        EXPECT_EQ(st::describe_specified_style(block), st::describe_specified_style(s));
        EXPECT_EQ(block.border_fields().border_declarations, s.border_declarations);
    }
}
