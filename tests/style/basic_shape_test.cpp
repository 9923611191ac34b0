/*
 * Checks the clip-shape parsers, from the general entry point that picks a shape kind and
 * reference box to the parsers for single functions, plus the small string and number readers used
 * with CSS text. Most cases compare a parsed structure with one built by hand, or expect an empty
 * result for malformed input. The rules pinned most often are which parts may be omitted, what
 * fills them in, and where commas are required. Lengths are compared in points and percentages as
 * fractions.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core/pt.h"
#include "style/basic_shape.h"
#include "style/css_string.h"
#include "style/shape_commands.h"

namespace st = quirewell::style;
using quirewell::core::CssLength;
using quirewell::core::Pt;
using quirewell::core::pt_from_f32;
using K = st::BasicShapeKind;
using SR = st::ShapeRadius;

namespace {

CssLength px(float v) { return CssLength::absolute(pt_from_f32(v * 0.75f)); }
CssLength pct(float f) { return CssLength::percent(f); }

// The pointer refers into the optional passed in, so it is valid only while that object lives.
// Tests that use the result in later statements keep the parse result in a named variable.
// Dereferencing it inside a single EXPECT_EQ works because the temporary lasts until the
// comparison is done. Null means either a failed parse or another kind.
template <typename V>
const V* kind(const std::optional<st::BasicShape>& s) {
    return s ? std::get_if<V>(&s->kind.value) : nullptr;
}

}  // namespace

TEST(BasicShape, KeywordsAndBoxes) {
    EXPECT_EQ(st::parse_basic_shape(" INHERIT ")->kind, K{K::Inherit{}});
    // unset and initial share one kind, while inherit keeps its own because it needs the parent's
    // value.
    EXPECT_EQ(st::parse_basic_shape("unset")->kind, K{K::Initial{}});
    EXPECT_EQ(st::parse_basic_shape("Initial")->kind, K{K::Initial{}});
    EXPECT_EQ(st::parse_basic_shape("none")->kind, K{K::None{}});
    EXPECT_FALSE(st::parse_basic_shape("none border-box"));
    EXPECT_FALSE(st::parse_basic_shape(""));
    // A box name by itself is a complete value. It cannot be repeated, nor can it be combined with
    // none.
    EXPECT_EQ(st::parse_basic_shape("border-box"), (st::BasicShape{K{K::BoxOnly{}}, st::ShapeBox::BorderBox}));
    EXPECT_EQ(st::parse_basic_shape("Margin-Box"), (st::BasicShape{K{K::BoxOnly{}}, st::ShapeBox::MarginBox}));
    EXPECT_FALSE(st::parse_basic_shape("border-box padding-box"));
    EXPECT_FALSE(st::parse_basic_shape("fill-box"));
    // The box may stand before or after the shape, and BorderBox is assumed when neither place has
    // one.
    EXPECT_EQ(st::parse_basic_shape("circle(10px)")->reference_box, st::ShapeBox::BorderBox);
    EXPECT_EQ(st::parse_basic_shape("content-box circle(10px)")->reference_box, st::ShapeBox::ContentBox);
    EXPECT_EQ(st::parse_basic_shape("circle(10px) content-box")->reference_box, st::ShapeBox::ContentBox);
    const auto url = st::parse_basic_shape("url(#Clip) padding-box");
    ASSERT_TRUE(kind<K::Url>(url));
    EXPECT_EQ(kind<K::Url>(url)->source, "#Clip");
    EXPECT_EQ(url->reference_box, st::ShapeBox::PaddingBox);
}

TEST(BasicShape, CircleEllipseInset) {
    // This is the default circle: closest-side radius, centred at 50% 50%. An at with nothing
    // after it gives the same result.
    const K::Circle centred{SR{SR::ClosestSide{}}, pct(0.5f), pct(0.5f)};
    EXPECT_EQ(*kind<K::Circle>(st::parse_basic_shape("circle()")), centred);
    EXPECT_EQ(*kind<K::Circle>(st::parse_basic_shape("circle(at)")), centred);
    // Position keywords become fractions in shapes, so left is 0%, and the axis not mentioned
    // stays at 50%.
    EXPECT_EQ(*kind<K::Circle>(st::parse_basic_shape("circle(AT left)")),
              (K::Circle{SR{SR::ClosestSide{}}, pct(0), pct(0.5f)}));
    EXPECT_EQ(*kind<K::Circle>(st::parse_basic_shape("circle(Farthest-Corner at 10px 20%)")),
              (K::Circle{SR{SR::FarthestCorner{}}, px(10), pct(0.2f)}));
    EXPECT_FALSE(st::parse_basic_shape("circle(10px 20px)"));
    EXPECT_EQ(*kind<K::Ellipse>(st::parse_basic_shape("ellipse()")),
              (K::Ellipse{SR{SR::ClosestSide{}}, SR{SR::ClosestSide{}}, pct(0.5f), pct(0.5f)}));
    // A single ellipse radius is used for both axes.
    EXPECT_EQ(*kind<K::Ellipse>(st::parse_basic_shape("ellipse(30%)")),
              (K::Ellipse{SR{pct(0.3f)}, SR{pct(0.3f)}, pct(0.5f), pct(0.5f)}));
    EXPECT_FALSE(st::parse_basic_shape("ellipse(10px 20px 30px)"));

    EXPECT_EQ(*kind<K::Inset>(st::parse_basic_shape("inset(10px)")),
              (K::Inset{px(10), px(10), px(10), px(10), std::nullopt}));
    // Offsets run top, right, bottom, left. With three values the missing left copies the right,
    // so 1, 2, 3 expands to 1, 2, 3, 2.
    EXPECT_EQ(*kind<K::Inset>(st::parse_basic_shape("inset(1px 2px 3px)")),
              (K::Inset{px(1), px(2), px(3), px(2), std::nullopt}));
    EXPECT_FALSE(st::parse_basic_shape("inset(1px 2px 3px 4px 5px)"));
    EXPECT_FALSE(st::parse_basic_shape("inset()"));
    const auto rounded_shape = st::parse_basic_shape("inset(10px round 5px)");
    const auto* rounded = kind<K::Inset>(rounded_shape);
    ASSERT_TRUE(rounded && rounded->radii);
    // One radius fills all four corners, and without a slash the vertical radii copy the
    // horizontal ones.
    EXPECT_EQ(rounded->radii->horizontal, (std::array<CssLength, 4>{px(5), px(5), px(5), px(5)}));
    EXPECT_EQ(rounded->radii->vertical, rounded->radii->horizontal);
    const auto slash_shape = st::parse_basic_shape("inset(10px round 1px 2px / 3px)");
    const auto* slash = kind<K::Inset>(slash_shape);
    ASSERT_TRUE(slash && slash->radii);
    // Each side of the slash expands separately: 1px 2px alternates around the corners as 1, 2, 1,
    // 2, and the single 3px fills all four vertical radii.
    EXPECT_EQ(slash->radii->horizontal, (std::array<CssLength, 4>{px(1), px(2), px(1), px(2)}));
    EXPECT_EQ(slash->radii->vertical, (std::array<CssLength, 4>{px(3), px(3), px(3), px(3)}));
    // round must be followed by at least one radius, and it cannot replace the offsets that come
    // before it.
    EXPECT_FALSE(st::parse_basic_shape("inset(10px round)"));
    EXPECT_FALSE(st::parse_basic_shape("inset(round 5px)"));
    EXPECT_TRUE(kind<K::Inset>(st::parse_basic_shape("xinset(10px)")));
    EXPECT_EQ(*kind<K::Inset>(st::parse_basic_shape("circle(inset(5px))")),
              (K::Inset{px(5), px(5), px(5), px(5), std::nullopt}));
}

TEST(BasicShape, PolygonXywhRect) {
    const auto tri_shape = st::parse_basic_shape("polygon(0 0, 100% 0, 50% 100%)");
    const auto* tri = kind<K::Polygon>(tri_shape);
    ASSERT_TRUE(tri);
    EXPECT_EQ(tri->points.size(), 3u);
    // Two flags are needed because evenodd being false does not say whether nonzero was written or
    // merely assumed. fill_rule_explicit records that difference.
    EXPECT_FALSE(tri->evenodd);
    EXPECT_FALSE(tri->fill_rule_explicit);
    const auto eo = st::parse_polygon_shape("polygon(EvenOdd, 0 0, 10px 0, 0 10px)");
    ASSERT_TRUE(eo);
    EXPECT_TRUE(eo->evenodd && eo->fill_rule_explicit);
    const auto nz = st::parse_polygon_shape("polygon(nonzero, 0 0, 10px 0, 0 10px)");
    EXPECT_TRUE(nz && !nz->evenodd && nz->fill_rule_explicit);
    // In a polygon the fill rule needs its own comma. At least three points must remain after it,
    // so the rule does not count as one.
    EXPECT_FALSE(st::parse_polygon_shape("polygon(evenodd 0 0, 10px 0, 0 10px)"));
    EXPECT_FALSE(st::parse_polygon_shape("polygon(0 0, 10px 0)"));
    EXPECT_FALSE(st::parse_polygon_shape("polygon(evenodd, 0 0, 10px 0)"));
    // Empty items between commas are skipped, so the doubled comma still leaves three points.
    EXPECT_EQ(st::parse_polygon_shape("polygon(0 0,, 10px 0, 0 10px)")->points.size(), 3u);
    EXPECT_FALSE(st::parse_polygon_shape("polygon(0 0 0, 1px 1px, 2px 2px)"));
    // Spaces inside calc() do not split the coordinate, so this point has exactly two values.
    EXPECT_TRUE(st::parse_polygon_shape("polygon(0 calc(10px + 5%), 1px 1px, 2px 2px)"));

    EXPECT_EQ(st::parse_xywh_shape("xywh(0 0 100% 50%)"),
              (K::Xywh{px(0), px(0), pct(1), pct(0.5f), std::nullopt}));
    // Exactly four lengths are required before any round part; three or five fail.
    EXPECT_FALSE(st::parse_xywh_shape("xywh(0 0 10px)"));
    EXPECT_FALSE(st::parse_xywh_shape("xywh(0 0 10px 10px 10px)"));
    const auto xr = st::parse_xywh_shape("xywh(1px 2px 3px 4px round 2px / 4px)");
    ASSERT_TRUE(xr && xr->radii);
    // 4px after the slash is the vertical radius, 3 pt, separate from the horizontal 2px.
    EXPECT_EQ(xr->radii->vertical[0], px(4));
    EXPECT_FALSE(st::parse_xywh_shape("xywh(1px 2px 3px 4px round)"));
    EXPECT_FALSE(st::parse_xywh_shape("xywh(auto 0 10px 10px)"));
    // A bare number counts as pixels: 100 × 0.75 = 75 pt.
    EXPECT_EQ(st::parse_xywh_shape("xywh(0 0 100 50)")->width, CssLength::absolute(Pt::from_int(75)));

    const CssLength autol{CssLength::Auto{}};
    // rect accepts auto for an edge in any letter case, while xywh above refuses it.
    EXPECT_EQ(st::parse_rect_shape("rect(10px auto 50% Auto)"), (K::Rect{px(10), autol, pct(0.5f), autol, std::nullopt}));
    EXPECT_EQ(st::parse_rect_shape("rect(10px, 20px, 30px, 40px)"),
              (K::Rect{px(10), px(20), px(30), px(40), std::nullopt}));
    // Separators must be consistent: commas between all four edges or between none.
    EXPECT_FALSE(st::parse_rect_shape("rect(10px, 20px 30px, 40px)"));
    EXPECT_TRUE(st::parse_rect_shape("rect(1px 2px 3px 4px round 5px)")->radii);
    EXPECT_FALSE(st::parse_rect_shape("rect(1px 2px 3px)"));
}

TEST(BasicShape, Path) {
    using S = st::ShapePathSegment;
    const auto square = st::parse_path_shape("path('M 0 0 L 10 0 L 10 10 Z')");
    ASSERT_TRUE(square);
    // Path coordinates are pixels converted to points, so 10 becomes 7.5.
    const Pt p75 = pt_from_f32(7.5f);
    EXPECT_EQ(square->segments, (std::vector<S>{S{S::MoveTo{Pt{}, Pt{}}}, S{S::LineTo{p75, Pt{}}},
                                               S{S::LineTo{p75, p75}}, S{S::Close{}}}));
    EXPECT_FALSE(square->fill_rule_explicit);
    EXPECT_TRUE(st::parse_path_shape("path(evenodd, 'M0 0 L10 0 L0 10 Z')")->evenodd);
    // The comma after the fill rule is optional for paths, unlike polygons, but the rule must be a
    // whole word, as the evenoddx case shows.
    EXPECT_TRUE(st::parse_path_shape("path(EVENODD 'M0 0 L10 0 L0 10 Z')")->fill_rule_explicit);
    const auto nz = st::parse_path_shape("path(nonzero, 'M0 0 L1 1')");
    EXPECT_TRUE(nz && !nz->evenodd && nz->fill_rule_explicit);
    EXPECT_FALSE(st::parse_path_shape("path(evenoddx 'M0 0 L1 1')"));
    // Path data may be unquoted, and data holds the text as written. With quotes, nothing may
    // follow the closing one, and empty data is refused.
    EXPECT_EQ(st::parse_path_shape("path(M 0 0 L 10 10)")->data, "M 0 0 L 10 10");
    EXPECT_FALSE(st::parse_path_shape("path('M0 0 L10 10' x)"));
    EXPECT_FALSE(st::parse_path_shape("path(evenodd)"));
    EXPECT_FALSE(st::parse_path_shape("path('')"));
    const auto fine = st::parse_path_shape("path('M 1.001 0')");
    // 1.001 px is 0.75075 pt: 750.75 thousandths, rounded half away from zero to 751.
    EXPECT_EQ(fine->segments[0], (S{S::MoveTo{pt_from_f32(0.751f), Pt{}}}));
}

TEST(ShapeFunction, Commands) {
    using C = st::ShapeCommand;
    const auto closed = st::parse_shape_function("shape(from 0 0, close)");
    ASSERT_TRUE(closed);
    EXPECT_EQ(closed->from, (st::ShapePoint{px(0), px(0)}));
    EXPECT_EQ(closed->commands, (std::vector<C>{C{C::Close{}}}));
    // A shape needs both a from point and at least one command.
    EXPECT_FALSE(st::parse_shape_function("shape(from 0 0)"));
    EXPECT_FALSE(st::parse_shape_function("shape(close)"));
    const auto eo = st::parse_shape_function("shape(evenodd from 10px 10px, line to 50% 0)");
    // The fill rule shares its segment with from. A comma between them, as in the next check,
    // leaves the first segment without a from point and fails.
    EXPECT_TRUE(eo && eo->evenodd && eo->fill_rule_explicit);
    EXPECT_FALSE(st::parse_shape_function("shape(evenodd, line to 0 0)"));
    // One keyword can stand for both coordinates, whereas a lone length cannot, as "line by 10px"
    // shows below.
    EXPECT_EQ(st::parse_shape_function("shape(from center, close)")->from, (st::ShapePoint{pct(0.5f), pct(0.5f)}));
    EXPECT_FALSE(st::parse_shape_function("shape(from 1px 2px 3px, close)"));
    EXPECT_TRUE(st::parse_shape_function("shape(from 0 0,, close)"));
    EXPECT_FALSE(st::parse_shape_function("shape(from 0 0, line by 10px)"));
    EXPECT_TRUE(st::parse_shape_function("shape(from 0 0, line to center)"));
    EXPECT_TRUE(st::parse_shape_function("shape(from 0 0, LINE TO 1px 1px)"));
    // The boolean is the relative flag: to gives an absolute target and by a relative one. right
    // resolves to 100%.
    EXPECT_EQ(st::parse_shape_function("shape(from 0 0, hline to right)")->commands[0], (C{C::HLine{pct(1), false}}));
    EXPECT_EQ(st::parse_shape_function("shape(from 0 0, hline by 10px)")->commands[0], (C{C::HLine{px(10), true}}));
    EXPECT_FALSE(st::parse_shape_function("shape(from 0 0, hline to 1px 2px)"));
    EXPECT_FALSE(st::parse_shape_function("shape(from 0 0, close now)"));

    const auto curve = st::parse_shape_function("shape(from 0 0, curve to 10px 10px with 5px 5px)");
    ASSERT_TRUE(curve);
    const auto& c1 = std::get<C::Curve>(curve->commands[0].value);
    // A control point without a from clause is measured from the start of the segment. The
    // optional second one follows the slash and may name another anchor.
    EXPECT_EQ(c1.control1, (st::ControlPoint{px(5), px(5), st::ControlAnchor::Start}));
    EXPECT_FALSE(c1.control2);
    const auto two = st::parse_shape_function("shape(from 0 0, curve to 10px 10px with 5px 5px / 1px 1px from end)");
    EXPECT_EQ(std::get<C::Curve>(two->commands[0].value).control2,
              (st::ControlPoint{px(1), px(1), st::ControlAnchor::End}));
    const auto origin = st::parse_shape_function("shape(from 0 0, curve to 10px 10px with left top)");
    // A control point given by position keywords takes Origin as its anchor instead of Start.
    EXPECT_EQ(std::get<C::Curve>(origin->commands[0].value).control1.anchor, st::ControlAnchor::Origin);
    // with is optional for smooth, so the control point can be absent.
    EXPECT_FALSE(std::get<C::Smooth>(st::parse_shape_function("shape(from 0 0, smooth to 10px 10px)")->commands[0].value).control);
    EXPECT_EQ(std::get<C::Smooth>(st::parse_shape_function("shape(from 0 0, smooth to 10px 10px with 1px 1px from origin)")
                                      ->commands[0].value)
                  .control->anchor,
              st::ControlAnchor::Origin);

    const auto arc = st::parse_shape_function("shape(from 0 0, arc to 10px 10px of 5px)");
    // One radius serves as both rx and ry, and the rotation and the relative, large and cw flags
    // default to zero and false.
    EXPECT_EQ(std::get<C::Arc>(arc->commands[0].value), (C::Arc{{px(10), px(10)}, px(5), px(5), 0, false, false, false}));
    const auto full = st::parse_shape_function("shape(from 0 0, arc by 1px 1px of 2px 3px large cw rotate 45deg)");
    const auto& a = std::get<C::Arc>(full->commands[0].value);
    EXPECT_TRUE(a.relative && a.large && a.cw);
    EXPECT_EQ(a.ry, px(3));
    // Compared with a tolerance because the angle is floating point.
    EXPECT_NEAR(a.rotation, 45, 1e-4);
    // An arc accepts one sweep direction only, rotate needs an angle, and radii must come directly
    // after of, not after a flag.
    EXPECT_FALSE(st::parse_shape_function("shape(from 0 0, arc to 0 0 of 5px cw ccw)"));
    EXPECT_FALSE(st::parse_shape_function("shape(from 0 0, arc to 0 0 of 5px rotate)"));
    EXPECT_FALSE(st::parse_shape_function("shape(from 0 0, arc to 0 0 of 5px cw 3px)"));
    EXPECT_FALSE(st::parse_shape_function("shape(from 0 0, arc to 0 0 of)"));
    EXPECT_TRUE(kind<K::Shape>(st::parse_basic_shape("shape(from 0 0, close) content-box")));
}

TEST(CssString, Readers) {
    EXPECT_EQ(st::parse_caption_side("top"), st::CaptionSide::Top);
    EXPECT_EQ(st::parse_caption_side("initial"), st::CaptionSide::Top);
    EXPECT_EQ(st::parse_caption_side("bottom"), st::CaptionSide::Bottom);
    // Caption sides are matched case-sensitively, so "Top" fails, although the reader below
    // accepts "AUTO".
    for (std::string_view bad : {"block-start", "inherit", "", "Top"}) EXPECT_FALSE(st::parse_caption_side(bad)) << bad;

    using AS = st::AutoOrString;
    EXPECT_EQ(st::parse_auto_or_string("AUTO"), AS{AS::Auto{}});
    EXPECT_EQ(st::parse_auto_or_string("'-'"), AS{std::string("-")});
    // An empty quoted string is a valid value, distinct from Invalid, which covers bare words and
    // text after the closing quote.
    EXPECT_EQ(st::parse_auto_or_string("\"\""), AS{std::string()});
    EXPECT_EQ(st::parse_auto_or_string("'-' x"), AS{AS::Invalid{}});
    EXPECT_EQ(st::parse_auto_or_string("hyphen"), AS{AS::Invalid{}});
    EXPECT_EQ(st::parse_auto_or_string("'a\\'b'"), AS{std::string("a'b")});

    const auto its = st::parse_quoted_string_prefix("'it\\'s' x");
    ASSERT_TRUE(its);
    EXPECT_EQ(its->first, "it's");
    // The remainder starts right after the closing quote and keeps its leading space for the
    // caller to handle.
    EXPECT_EQ(its->second, " x");
    EXPECT_EQ(st::parse_quoted_string_prefix("\"it's\"")->first, "it's");
    EXPECT_FALSE(st::parse_quoted_string_prefix("'never closed"));

    const std::vector<std::string_view> texts{"to", "10px", "WITH", "5px"};
    st::TextCursor cursor{texts, 0};
    // Returns the index of the keyword, matched in any case, and moves the cursor just past it:
    // found at 2, position 3.
    EXPECT_EQ(st::find_with_keyword(cursor), 2u);
    EXPECT_EQ(cursor.position, 3u);
    const std::vector<std::string_view> none{"to", "10px"};
    st::TextCursor other{none, 0};
    EXPECT_FALSE(st::find_with_keyword(other));
    // A failed search still consumes the cursor, leaving it at the end, so a caller that wants to
    // retry must save the position first.
    EXPECT_EQ(other.position, 2u);
}

TEST(CssString, NumberOrAbsoluteLength) {
    using N = st::NumberOrAbsoluteLength;
    struct Case { std::string_view text; std::optional<N> want; };
    // Plain numbers must be finite and not negative, but lengths may be negative, as -5pt shows.
    // 1e39 is refused because it exceeds the range of float. Absolute units are reduced to points:
    // 16px is 12 pt, and calc(10px + 2pt) is 7.5 + 2 = 9.5 pt. Percentages, em and rem need a
    // context to resolve against, so they give no result.
    for (const Case& c : std::initializer_list<Case>{
             {"1.2", N{N::Number{1.2f}}}, {"0", N{N::Number{0}}}, {"-0", N{N::Number{-0.0f}}}, {"-1", std::nullopt},
             {"1e3", N{N::Number{1000}}}, {"inf", std::nullopt}, {"1e39", std::nullopt},
             {"16px", N{N::Length{Pt::from_int(12)}}}, {"12pt", N{N::Length{Pt::from_int(12)}}},
             {"calc(10px + 2pt)", N{N::Length{pt_from_f32(9.5f)}}}, {"150%", std::nullopt}, {"1.5em", std::nullopt},
             {"2rem", std::nullopt}, {"", std::nullopt}, {"   ", std::nullopt},
             {"-5pt", N{N::Length{pt_from_f32(-5)}}}}) {
        SCOPED_TRACE(std::string(c.text));
        EXPECT_EQ(st::parse_number_or_absolute_length(c.text), c.want);
    }
}
