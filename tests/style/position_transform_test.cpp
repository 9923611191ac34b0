/*
 * Checks the parsers that turn CSS position and transform text into typed values, mostly through
 * tables pairing a text with its expected result. A missing expected value means the whole text
 * must be refused, with no partial result. Lengths are compared in points, so a CSS pixel counts
 * as 0.75pt, and percentages are fractions where 1 is 100%. The last test covers the layer above
 * the transform parsers, which sorts a declaration into a list, a keyword or text kept for later.
 */
#include <gtest/gtest.h>

#include <numbers>
#include <optional>
#include <string>
#include <vector>

#include "core/pt.h"
#include "style/css_position.h"
#include "style/transform_value.h"
#include "style/value_text.h"

namespace st = quirewell::style;
using quirewell::core::CalcLength;
using quirewell::core::CssLength;
using quirewell::core::Pt;
using quirewell::core::pt_from_f32;
using TF = st::TransformFunction;

namespace {

CssLength percent_length(float f) { return CssLength::percent(f); }
// Takes points, not pixels: the tables write 10px as 7.5.
CssLength point_length(float p) { return CssLength::absolute(pt_from_f32(p)); }

// The parts are kept in a named variable because the span only views them and they must live until
// parsing ends.
std::optional<st::CssPosition> position(std::string_view text) {
    const auto parts = st::split_css_components(text);
    return st::parse_position(std::span<const std::string>(parts));
}

}  // namespace

TEST(CssPosition, Forms) {
    struct Case { std::string_view text; std::optional<st::CssPosition> want; };
    // Results are horizontal then vertical, whichever order the keywords come in, and a missing
    // axis is centred. With two parts a length belongs to the other axis, so "right 10px" is 100%
    // across and 10px down. With four parts it is an offset from the named edge: "right 10px"
    // becomes 100% - 7.5pt and "bottom 20%" becomes 80%. The calc fields are points, percentage,
    // em and rem, in that order. Three parts, two keywords on one axis, or an offset from center
    // are refused.
    const Case cases[] = {
        {"center", st::CssPosition{percent_length(0.5f), percent_length(0.5f)}},
        {"left", st::CssPosition{percent_length(0), percent_length(0.5f)}},
        {"top", st::CssPosition{percent_length(0.5f), percent_length(0)}},
        {"start", st::CssPosition{percent_length(0), percent_length(0.5f)}},
        {"end", st::CssPosition{percent_length(1), percent_length(0.5f)}},
        {"10px", st::CssPosition{point_length(7.5f), percent_length(0.5f)}},
        {"LEFT", st::CssPosition{percent_length(0), percent_length(0.5f)}},
        {"left top", st::CssPosition{percent_length(0), percent_length(0)}},
        {"top left", st::CssPosition{percent_length(0), percent_length(0)}},
        {"center left", st::CssPosition{percent_length(0), percent_length(0.5f)}},
        {"left center", st::CssPosition{percent_length(0), percent_length(0.5f)}},
        {"10px left", st::CssPosition{percent_length(0), point_length(7.5f)}},
        {"left right", std::nullopt},
        {"top bottom", std::nullopt},
        {"left 10px top", std::nullopt},
        {"right 10px bottom 20%",
         st::CssPosition{CssLength(CssLength::Calc{CalcLength{pt_from_f32(-7.5f), 1.0f, 0, 0}}), percent_length(0.8f)}},
        {"bottom 20% right 10px",
         st::CssPosition{CssLength(CssLength::Calc{CalcLength{pt_from_f32(-7.5f), 1.0f, 0, 0}}), percent_length(0.8f)}},
        {"right 10px", st::CssPosition{percent_length(1), point_length(7.5f)}},
        {"right 0px top 0px", st::CssPosition{percent_length(1), point_length(0)}},
        {"center 10px top 0px", std::nullopt},
        {"left 10px top x", std::nullopt},
        {"x-end 1em y-start 0px",
         st::CssPosition{CssLength(CssLength::Calc{CalcLength{Pt{}, 1.0f, -1.0f, 0}}), point_length(0)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text));
        EXPECT_EQ(position(c.text), c.want);
    }
    // The parser does not trim its components, so callers must pass them already split; a leading
    // blank makes the keyword unknown.
    const std::vector<std::string_view> padded{" left"};
    EXPECT_FALSE(st::parse_position(std::span<const std::string_view>(padded)));
}

TEST(CssPosition, MirrorOffset) {
    // Mirroring computes 100% minus the offset. A zero offset leaves a plain percentage and not a
    // calc value, which matters because the results are compared by kind as well.
    EXPECT_EQ(st::mirror_position_offset(CssLength::em(0)), percent_length(1));
    EXPECT_EQ(st::mirror_position_offset(percent_length(0.25f)), percent_length(0.75f));
    // Units that cannot be combined with a percentage stay in a calc value, here 100% - 2rem.
    EXPECT_EQ(st::mirror_position_offset(CssLength::rem(2)),
              CssLength(CssLength::Calc{CalcLength{Pt{}, 1.0f, 0, -2.0f}}));
    // 100% - (100% - 10px) is 10px.
    EXPECT_EQ(st::mirror_position_offset(CssLength(CssLength::Calc{CalcLength{pt_from_f32(-7.5f), 1.0f, 0, 0}})),
              point_length(7.5f));
    // Auto has no amount to subtract and comes back unchanged.
    EXPECT_EQ(st::mirror_position_offset(CssLength(CssLength::Auto{})), CssLength(CssLength::Auto{}));
}

// Angles end up in radians, so 90deg is 1.5707964 and 45deg is 45 * 0.017453292. An overflow is
// refused even when it appears only after conversion: 1e38 fits a float, but 1e38 turns times 2 pi
// does not.
TEST(TransformList, Functions) {
    const float deg = std::numbers::pi_v<float> / 180.0f;
    // An empty list and a missing one differ: none is a valid value with no functions, while empty
    // text is an error.
    struct Case { std::string_view text; std::optional<st::TransformList> want; };
    // Functions may touch each other but not be separated by commas, and no space may precede the
    // bracket. Arguments use commas or spaces, not a mix, and one trailing comma is tolerated. A
    // bare 0 is a length but 5 is not, and depth takes no percentage. A matrix3d that is flat
    // becomes a 2D matrix with its offsets in points, so 8 and 4 turn into 6pt and 3pt; with a
    // depth offset of 5 it stays 3D and keeps the raw numbers 8 and 4.
    const Case cases[] = {
        {"none", st::TransformList{}},
        {"  NONE ", st::TransformList{}},
        {"", std::nullopt},
        {"none rotate(1deg)", std::nullopt},
        {"ROTATE(90DEG)", st::TransformList{TF{TF::Rotate{1.5707964f}}}},
        {"rotate (90deg)", std::nullopt},
        {"rotate(45deg)scale(2)", st::TransformList{TF{TF::Rotate{45 * 0.017453292f}}, TF{TF::Scale{2, 2}}}},
        {"rotate(45deg), scale(2)", std::nullopt},
        {"translate(10px)", st::TransformList{TF{TF::Translate{point_length(7.5f), point_length(0)}}}},
        {"translate(5)", std::nullopt},
        {"translate(0)", st::TransformList{TF{TF::Translate{point_length(0), point_length(0)}}}},
        {"translate(50%, 10%)", st::TransformList{TF{TF::Translate{percent_length(0.5f), percent_length(0.1f)}}}},
        {"translate(1px, 2px,)", st::TransformList{TF{TF::Translate{point_length(0.75f), point_length(1.5f)}}}},
        {"translate(1px 2px 3px)", std::nullopt},
        {"translate(1px,2px,3px)", std::nullopt},
        {"translatez(10%)", std::nullopt},
        {"perspective(50%)", std::nullopt},
        {"perspective(none)", std::nullopt},
        {"translatez(2em)", st::TransformList{TF{TF::Translate3d{point_length(0), point_length(0), CssLength::em(2)}}}},
        {"translate3d(1px, 2px, calc(10% + 1px))", std::nullopt},
        {"translate3d(1px 2px 3px)", st::TransformList{TF{TF::Translate3d{point_length(0.75f), point_length(1.5f), point_length(2.25f)}}}},
        {"scale(2)", st::TransformList{TF{TF::Scale{2, 2}}}},
        {"scale(50%, 2)", st::TransformList{TF{TF::Scale{0.5f, 2}}}},
        {"scale(1 2)", st::TransformList{TF{TF::Scale{1, 2}}}},
        {"scale(2px)", std::nullopt},
        {"scalez(3)", st::TransformList{TF{TF::Scale3d{1, 1, 3}}}},
        {"rotatex(90deg)", st::TransformList{TF{TF::Rotate3d{1, 0, 0, 1.5707964f}}}},
        {"rotate3d(1, 1, 0, 45deg)", st::TransformList{TF{TF::Rotate3d{1, 1, 0, 45 * 0.017453292f}}}},
        {"rotate3d(1 1 0 45deg)", st::TransformList{TF{TF::Rotate3d{1, 1, 0, 45 * 0.017453292f}}}},
        {"rotate3d(100%, 0, 0, 1rad)", st::TransformList{TF{TF::Rotate3d{1, 0, 0, 1}}}},
        {"rotate3d(1, 1, 0 45deg)", std::nullopt},
        {"skew(10deg)", st::TransformList{TF{TF::Skew{10 * 0.017453292f, 0}}}},
        {"skew(10deg 20deg)", st::TransformList{TF{TF::Skew{10 * 0.017453292f, 20 * 0.017453292f}}}},
        {"skew(1deg, 2deg, 3deg)", std::nullopt},
        {"matrix(1, 0, 0, 1, 100, 40)", st::TransformList{TF{TF::Matrix{1, 0, 0, 1, pt_from_f32(75), pt_from_f32(30)}}}},
        {"matrix(1, 0, 0, 1, 100)", std::nullopt},
        {"matrix3d(1,0,0,0, 0,1,0,0, 0,0,1,0, 8,4,0,1)",
         st::TransformList{TF{TF::Matrix{1, 0, 0, 1, pt_from_f32(6), pt_from_f32(3)}}}},
        {"matrix3d(1,0,0,0, 0,1,0,0, 0,0,1,0, 8,4,5,1)",
         st::TransformList{TF{TF::Matrix3d{{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 8, 4, 5, 1}}}}},
        {"rotate(1e39deg)", std::nullopt},
        {"rotate(1e38turn)", std::nullopt},
        {"scale(inf)", std::nullopt},
        {"matrix(1, 0, 0, 1, nan, 0)", std::nullopt},
        {"rotate(calc(infinity * 1deg))", std::nullopt},
        {"frobnicate(1)", std::nullopt},
        {"rotate(1deg", std::nullopt},
    };
    (void)deg;
    for (const Case& c : cases) {
        // Names the failing row, since all rows share one check.
        SCOPED_TRACE(std::string(c.text));
        EXPECT_EQ(st::parse_transform_list(c.text), c.want);
    }
}

TEST(TransformList, IndividualProperties) {
    using L = st::TransformList;
    struct Case { std::string_view property, text; std::optional<L> want; };
    // The separate properties follow their own rules. Two values may be split by a comma, but
    // three must be split by spaces, unlike in the function forms. A single scale applies to both
    // axes, while a single translate leaves the vertical offset at zero. The rotate property takes
    // one angle, with a bare 0 allowed, and refuses any axis in front of it.
    const Case cases[] = {
        {"translate", "10px", L{TF{TF::Translate{point_length(7.5f), point_length(0)}}}},
        {"translate", "10px 20px", L{TF{TF::Translate{point_length(7.5f), point_length(15)}}}},
        {"translate", "10px, 20px", L{TF{TF::Translate{point_length(7.5f), point_length(15)}}}},
        {"translate", "1px 2px 3px", L{TF{TF::Translate3d{point_length(0.75f), point_length(1.5f), point_length(2.25f)}}}},
        {"translate", "1px 2px 50%", std::nullopt},
        {"translate", "1px, 2px, 3px", std::nullopt},
        {"rotate", "90deg", L{TF{TF::Rotate{1.5707964f}}}},
        {"rotate", "0", L{TF{TF::Rotate{0}}}},
        {"rotate", "x 90deg", std::nullopt},
        {"rotate", "0 0 1 90deg", std::nullopt},
        {"scale", "2", L{TF{TF::Scale{2, 2}}}},
        {"scale", "2 3", L{TF{TF::Scale{2, 3}}}},
        {"scale", "2, 3", L{TF{TF::Scale{2, 3}}}},
        {"scale", "1 2 3", L{TF{TF::Scale3d{1, 2, 3}}}},
        {"scale", "50% 50% 50%", L{TF{TF::Scale3d{0.5f, 0.5f, 0.5f}}}},
        {"scale", "1, 2, 3", std::nullopt},
        {"scale", "", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.property) + ": " + std::string(c.text));
        std::optional<L> got;
        // Each property has its own parser; a row with any other name would fall through to scale.
        if (c.property == "translate") got = st::parse_translate_property(c.text);
        else if (c.property == "rotate") got = st::parse_rotate_property(c.text);
        else got = st::parse_scale_property(c.text);
        EXPECT_EQ(got, c.want);
    }
}

TEST(TransformList, Declarations) {
    using K = st::TransformDeclaration::Kind;
    // Keywords match in any case, and none is reported as a list that happens to be empty, not as
    // a kind of its own.
    EXPECT_EQ(st::parse_transform_property("transform", "NONE")->kind, K::List);
    EXPECT_TRUE(st::parse_transform_property("transform", "NONE")->list.empty());
    EXPECT_EQ(st::parse_transform_property("transform", "Inherit")->kind, K::Inherit);
    // Transforms are not inherited in CSS, so unset means the same as initial; the two revert
    // keywords are treated alike here.
    for (std::string_view initial : {"unset", "revert", "revert-layer", "initial"}) {
        SCOPED_TRACE(std::string(initial));
        EXPECT_EQ(st::parse_transform_property("rotate", initial)->kind, K::Initial);
    }
    // A value containing var() cannot be parsed before substitution, so its text is kept instead,
    // trimmed and in lower case.
    const auto deferred = st::parse_transform_property("transform", " ROTATE(VAR(--A)) ");
    ASSERT_TRUE(deferred);
    EXPECT_EQ(deferred->kind, K::Deferred);
    EXPECT_EQ(deferred->deferred_text, "rotate(var(--a))");
    EXPECT_FALSE(st::parse_transform_property("transform", ""));
    // Without a var() a bad argument is refused at once and not deferred.
    EXPECT_FALSE(st::parse_transform_property("transform", "rotate(bogus)"));
    // Property names must arrive in lower case; only values are matched without regard to case.
    EXPECT_FALSE(st::parse_transform_property("Transform", "none"));
    // A property outside the transform family is refused even when its value would be valid.
    EXPECT_FALSE(st::parse_transform_property("opacity", "none"));
}
