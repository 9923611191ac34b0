/*
 * Checks how CSS lengths, line heights and text styles turn into points. The resolvers get a value
 * together with the percentage basis, font size and root font size it may depend on, and the
 * results are compared exactly in fixed point, so a change in rounding, saturation or the order of
 * terms shows up. Further tests fix the debug text, equality and deep copying of lengths. The last
 * ones cover the text style builder, which resolves line heights from the same variants but takes
 * rem from the root size instead of the font size.
 */
#include "core/css_length.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/text_style.h"
#include "test_points.h"

namespace {

using namespace quirewell::core;
using namespace quirewell::core::test_points;
// Takes thousandths of a point, so 7250 is 7.25 pt and 14400 is 14.4 pt.
Pt milli(std::int64_t m) { return pt_from_milli(m); }
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

TEST(ResolveLength, WorkedValues) {
    // With the arguments the loop below passes, this is 1 + 0.25 * 200 + 2 * 10 + 3 * 12 = 107.
    // The clamped rows mostly reuse it, so their results differ by the limits alone.
    const CalcLength sum{pts(1), 0.25f, 2.0f, 3.0f};
    struct Case {
        const char* name;
        CssLength length;
        Pt expected;
    };
    // The maximum is applied before the minimum, so the minimum wins when they cross: 107 is cut
    // to 20 and then raised to 50. A limit can have its own percent, em and rem parts, as in 1 +
    // 0.1 * 200 + 1 * 10 = 31, and those count even where the fixed part is zero. Keywords and
    // non-finite factors resolve to zero, while an absolute length passes through without
    // rounding.
    const Case cases[] = {
        {"absolute", CssLength::absolute(milli(7250)), milli(7250)},
        {"percent", CssLength::percent(0.5f), pts(100)},
        {"em", CssLength::em(1.5f), pts(15)},
        {"rem", CssLength::rem(2.0f), pts(24)},
        {"calc", CssLength::Calc{sum}, pts(107)},
        {"clamped, no limits", CssLength::Clamped{{sum, std::nullopt, std::nullopt}}, pts(107)},
        {"clamped, max 20", CssLength::Clamped{{sum, std::nullopt, pts(20)}}, pts(20)},
        {"clamped, min 50 > max 20", CssLength::Clamped{{sum, pts(50), pts(20)}}, pts(50)},
        {"clamped, 10..100", CssLength::Clamped{{sum, pts(10), pts(100)}}, pts(100)},
        {"clamped, value equals max", CssLength::Clamped{{sum, std::nullopt, pts(107)}}, pts(107)},
        {"clamped, max of 2 rem", CssLength::Clamped{{sum, std::nullopt, Pt{}, {}, {0.0f, 0.0f, 2.0f}}}, pts(24)},
        {"clamped, min of 10% + 1 em + 1 pt",
         CssLength::Clamped{{CalcLength{pts(1)}, pts(1), std::nullopt, {0.1f, 1.0f, 0.0f}, {}}}, pts(31)},
        {"auto", CssLength::Auto{}, Pt{}},
        {"content", CssLength::Content{}, Pt{}},
        {"min-content", CssLength::MinContent{}, Pt{}},
        {"max-content", CssLength::MaxContent{}, Pt{}},
        {"fit-content", CssLength::FitContent{}, Pt{}},
        {"inherit", CssLength::Inherit{}, Pt{}},
        {"initial", CssLength::Initial{}, Pt{}},
        {"percent NaN", CssLength::percent(kNaN), Pt{}},
        {"em infinity", CssLength::em(kInf), Pt{}},
        {"absolute off the grid stays", CssLength::absolute(Pt::from_raw(1)), Pt::from_raw(1)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Basis 200, font size 10 and root size 12 all differ, so a factor applied to the wrong
        // one is noticed: 1.5 em must be 15 and 2 rem must be 24.
        EXPECT_EQ(resolve_length(c.length, pts(200), pts(10), pts(12)), c.expected);
    }
}

TEST(ResolveLength, SaturationAndReferences) {
    EXPECT_EQ(resolve_length(CssLength::percent(0.5f), Pt{}, pts(10), pts(12)), Pt{});
    // Pt::max() is one raw step below 2^31, so its exact half lies between two raw values. The
    // expected result is the upper one, 2^30.
    EXPECT_EQ(resolve_length(CssLength::percent(0.5f), Pt::max(), pts(10), pts(12)), pts(1'073'741'824));
    // The first addition saturates; the second subtracts from the saturated value.
    const CalcLength calc{Pt::max(), 1.0f, -1.0f, 0.0f};
    // With unlimited range the two terms of 2^30 would cancel and give Pt::max() back. The lower
    // result shows that the sum is limited after each term, which makes the order of the terms
    // matter.
    EXPECT_EQ(resolve_calc_length(calc, pts(1 << 30), pts(1 << 30), Pt{}), pts(1 << 30));
}

TEST(ResolveFontRelative, FixedRatios) {
    // Sets the five font units by position and leaves the base at its default, so a row shows the
    // ratio of the units it names and nothing else.
    auto unit = [](float ex, float ch, float cap, float lh, float rlh) {
        FontRelativeLength l;
        l.ex = ex;
        l.ch = ch;
        l.cap = cap;
        l.lh = lh;
        l.rlh = rlh;
        return l;
    };
    struct Case {
        const char* name;
        FontRelativeLength length;
        Pt font_size, root;
        Pt expected;
    };
    // The ratios are fixed and not read from a font: ex and ch are half the font size, cap is 0.7
    // of it, lh is 1.2 of it and rlh is 1.2 of the root size. For 1lh at 12 the result is 14.4,
    // whose fraction is 0.4 * 2^32 = 1717986918.4 in raw steps, stored without the remainder. In
    // the last row the NaN and the overflowing term drop out one by one, leaving 0.7 * 10 = 7.
    const Case cases[] = {
        {"1ex at 12", unit(1, 0, 0, 0, 0), pts(12), pts(12), pts(6)},
        {"1ch at 12", unit(0, 1, 0, 0, 0), pts(12), pts(12), pts(6)},
        {"2.5ex at 11", unit(2.5f, 0, 0, 0, 0), pts(11), pts(12), milli(13750)},
        {"1cap at 10", unit(0, 0, 1, 0, 0), pts(10), pts(12), pts(7)},
        {"1cap at 12", unit(0, 0, 1, 0, 0), pts(12), pts(12), milli(8400)},
        {"-1cap at 10", unit(0, 0, -1, 0, 0), pts(10), pts(12), pts(-7)},
        {"1lh at 12", unit(0, 0, 0, 1, 0), pts(12), pts(12), Pt::from_raw(14 * (std::int64_t(1) << 32) + 1717986918)},
        {"3lh at 13", unit(0, 0, 0, 3, 0), pts(13), pts(12), milli(46800)},
        {"1rlh uses the root", unit(0, 0, 0, 0, 1), pts(20), pts(10), pts(12)},
        {"NaN and overflow contribute 0", unit(kNaN, 1e38f, 1, 0, 0), pts(10), pts(12), pts(7)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // No row has a percentage, so the basis of 500 must leave the result alone.
        EXPECT_EQ(resolve_font_relative_length(c.length, pts(500), c.font_size, c.root), c.expected);
        // The same value wrapped in a CssLength must take the same path and give the same points.
        EXPECT_EQ(resolve_length(CssLength::FontRelative{c.length}, pts(500), c.font_size, c.root), c.expected);
    }
    FontRelativeLength with_base;
    with_base.base = CalcLength{pts(1), 0.5f, 0, 0};
    // The base resolves its percentage against the basis, not the font size: 1 + 0.5 * 10 = 6.
    EXPECT_EQ(resolve_font_relative_length(with_base, pts(10), pts(12), pts(12)), pts(6));
    // A saturated partial sum takes later terms from the saturated value.
    FontRelativeLength big;
    big.base.abs = Pt::max();
    big.ex = 1.0f;
    big.ch = -2.0f;
    // The ex term adds 5 to a value already at the limit and is lost; the ch term then takes 10
    // away. An exact sum would be Pt::max() less 5.
    EXPECT_EQ(resolve_font_relative_length(big, Pt{}, pts(10), pts(10)), pt_sub(Pt::max(), pts(10)));
}

TEST(ResolveViewportCalc, OrderedTerms) {
    const ViewportCalcLength l{pts(1), pts(2), pts(3), pts(4), pts(5), pts(6), pts(7)};
    // The first field is added as it is and the others are factors: 1 + 2*1 + 3*2 + 4*3 + 5*4 +
    // 6*3 + 7*4 = 87.
    EXPECT_EQ(resolve_viewport_calc_length(l, pts(1), pts(2), pts(3), pts(4)), pts(87));
    // Swapping the last two arguments tells the pairs apart. The fourth and fifth factors follow
    // their own argument, while the sixth still takes the smaller size, 3, and the seventh the
    // larger, 4.
    EXPECT_EQ(resolve_viewport_calc_length(l, pts(1), pts(2), pts(4), pts(3)), pts(1 + 2 + 6 + 16 + 15 + 18 + 28));
    EXPECT_EQ(resolve_viewport_calc_length(l, Pt{}, Pt{}, pts(3), pts(3)), pts(1 + 12 + 15 + 18 + 21));
}

TEST(ResolveLineHeight, Variants) {
    struct Case {
        const char* name;
        LineHeight value;
        Pt font_size;
        Pt expected;
    };
    // Normal, Inherit and Initial all give 1.2 times the font size, rounded to thousandths: 13.333
    // * 1.2 = 15.9996 becomes 16, and a single raw step becomes zero. A percentage is held as a
    // ratio, so 1.5 at size 12 gives 18, or 18 * 2^32 raw. In the calc row the third field counts
    // the font size, 1 * 20, and the 9 after it adds nothing because no viewport is known here.
    const Case cases[] = {
        {"normal 12", LineHeight::Normal{}, pts(12), milli(14400)},
        {"normal 10", LineHeight::Normal{}, pts(10), pts(12)},
        {"normal 7", LineHeight::Normal{}, pts(7), milli(8400)},
        {"normal -10", LineHeight::Normal{}, pts(-10), pts(-12)},
        {"normal 13.333", LineHeight::Inherit{}, milli(13333), pts(16)},
        {"normal raw 1", LineHeight::Initial{}, Pt::from_raw(1), Pt{}},
        {"number 1.5", LineHeight::Number{1.5f}, pts(12), pts(18)},
        {"number NaN", LineHeight::Number{kNaN}, pts(12), Pt{}},
        {"length", LineHeight::Length{Pt::from_raw(5)}, pts(12), Pt::from_raw(5)},
        {"percent 1.5", LineHeight::Percent{pt_from_f32(1.5f)}, pts(12), Pt::from_raw(77'309'411'328)},
        {"calc rem is the font size", LineHeight::Calc{{Pt{}, Pt{}, pts(1), pts(9), Pt{}, Pt{}, Pt{}}}, pts(20), pts(20)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(resolve_line_height(c.value, c.font_size), c.expected);
    }
    // A percentage whose product is off the thousandths grid keeps the full fixed-point precision.
    EXPECT_EQ(resolve_line_height(LineHeight::Percent{Pt::from_raw(3)}, Pt::from_raw(std::int64_t(1) << 33)),
              Pt::from_raw(6));
}

TEST(CssLengthText, VariantNamesAndPayloads) {
    // The text shows the raw fixed-point integer, here 12 * 2^32, and not the value in points.
    EXPECT_EQ(debug_text(CssLength::absolute(pts(12))), "Absolute(Pt(I32F32(51539607552)))");
    EXPECT_EQ(debug_text(CssLength::percent(0.5f)), "Percent(0.5)");
    EXPECT_EQ(debug_text(CssLength::em(2.0f)), "Em(2.0)");
    EXPECT_EQ(debug_text(CssLength::Auto{}), "Auto");
    EXPECT_EQ(debug_text(CssLength::Calc{{pts(1), 0.25f, 0, 0}}),
              "Calc(CalcLength { abs: Pt(I32F32(4294967296)), percent: 0.25, em: 0.0, rem: 0.0 })");
    EXPECT_EQ(debug_text(CssLength::Clamped{{CalcLength{}, std::nullopt, pts(1)}}),
              "Clamped(ClampedLength { value: CalcLength { abs: Pt(I32F32(0)), percent: 0.0, em: 0.0, rem: 0.0 }, "
              "min: None, max: Some(Pt(I32F32(4294967296))) })");
    EXPECT_EQ(CssLength().value.index(), 0u);  // Auto
    // The positions of the alternatives are fixed on purpose, so one inserted before this one
    // makes the test fail.
    EXPECT_EQ(CssLength(CssLength::Initial{}).value.index(), 13u);
    // The alternatives larger than a point are held on the heap, so a box style's many lengths stay a point and
    // a tag each; is<> and get_if<> see through the box, and copies are deep.
    static_assert(sizeof(CssLength) <= 16);
    CssLength calc = CssLength::Calc{{pts(1), 0.25f, 0, 0}};
    ASSERT_TRUE(calc.is<CssLength::Calc>());
    const CssLength calc_copy = calc;
    calc.get_if<CssLength::Calc>()->value.percent = 0.0f;  // writes through the box of this length only
    EXPECT_EQ(calc_copy.get_if<CssLength::Calc>()->value.percent, 0.25f);
    EXPECT_EQ(resolve_length(calc, pts(100), pts(10), pts(10)), pts(1));
    // The copy still has its percentage: 1 + 0.25 * 100 = 26, against 1 for the length changed
    // above.
    EXPECT_EQ(resolve_length(calc_copy, pts(100), pts(10), pts(10)), pts(26));
    const CssLength clamped = CssLength::Clamped{{CalcLength{}, pts(1), std::nullopt}};
    ASSERT_TRUE(clamped.is<CssLength::Clamped>());
    EXPECT_FALSE(clamped.is<CssLength::Calc>());
    EXPECT_EQ(clamped.get_if<CssLength::Clamped>()->value.min, pts(1));
    // Asking for another boxed kind gives null; the box is not read as the wrong type.
    EXPECT_EQ(clamped.get_if<CssLength::FontRelative>(), nullptr);
    const CssLength copy = clamped;
    EXPECT_EQ(copy, clamped);
    // Equal content in two boxes at different addresses: equality looks through the box.
    EXPECT_NE(copy.get_if<CssLength::Clamped>(), clamped.get_if<CssLength::Clamped>());
}

TEST(CssLengthEquality, FloatsAsNumbers) {
    EXPECT_EQ(CssLength::percent(0.0f), CssLength::percent(-0.0f));
    // A length holding NaN is unequal even to an identical one, so comparing two styles cannot
    // prove that nothing changed when a NaN is present.
    EXPECT_NE(CssLength::percent(kNaN), CssLength::percent(kNaN));
    EXPECT_NE(CssLength::percent(1.0f), CssLength::em(1.0f));
    // Absolute lengths compare exactly, so a difference of one raw step counts.
    EXPECT_NE(CssLength::absolute(Pt::from_raw(1)), CssLength::absolute(Pt::from_raw(2)));
}

TEST(TextStyle, Defaults) {
    const TextStyle s = TextStyle::default_style();
    EXPECT_EQ(s.font_family.view(), "Helvetica");
    EXPECT_TRUE(s.fallback_families.empty());
    // There is one entry although there are no fallbacks: it belongs to the main family, and an
    // empty entry sets no range.
    ASSERT_EQ(s.family_unicode_ranges.size(), 1u);
    EXPECT_FALSE(s.family_unicode_ranges[0].has_value());
    EXPECT_EQ(s.font_size, pts(12));
    // 12 * 1.2 = 14.4, the same raw value as 1lh at size 12 above.
    EXPECT_EQ(s.line_height.raw(), 14 * (std::int64_t(1) << 32) + 1717986918);
    EXPECT_EQ(s.line_height, line_height_normal(pts(12)));
    EXPECT_TRUE(s.line_height_normal);
    EXPECT_EQ(s.font_weight, 400);
    EXPECT_EQ(std::get<TabSize::Number>(s.tab_size.value).value, 8.0f);
    EXPECT_EQ(s.text_indent, CssLength::absolute(Pt{}));
    EXPECT_EQ(s.hyphens, Hyphens::Manual);
    EXPECT_FALSE(s.from_computed_style);
    EXPECT_TRUE(s.visible);
    // Copies share the family names but compare by content.
    TextStyle copy = s;
    EXPECT_EQ(copy.font_family.shared().get(), s.font_family.shared().get());
    EXPECT_EQ(copy, s);
    // A separately allocated string with the same letters must still compare equal.
    copy.font_family = SharedText(std::string("Helvetica"));
    EXPECT_EQ(copy, s);
    copy.from_computed_style = true;
    EXPECT_NE(copy, s);
}

TEST(TextStyle, BuilderArithmetic) {
    const Pt one = pts(1);
    EXPECT_EQ(text_style_font_size(pts(12), one, one), pts(12));
    // Both factors multiply the size: 12 * 1.5 * 0.5 = 9.
    EXPECT_EQ(text_style_font_size(pts(12), pt_from_f32(1.5f), pt_from_f32(0.5f)), pts(9));
    // The root size of 16 has no part in a normal line height, which is 1.2 * 12. The flag records
    // that the height came from the normal keyword, which the number alone cannot tell.
    const auto normal = text_style_line_height(LineHeight::Normal{}, pts(12), pts(16));
    EXPECT_EQ(normal.line_height, milli(14400));
    EXPECT_TRUE(normal.normal);
    const auto negative = text_style_line_height(LineHeight::Normal{}, pts(-12), pts(16));
    EXPECT_EQ(negative.line_height, milli(-14400));
    const auto number = text_style_line_height(LineHeight::Number{kInf}, pts(12), pts(16));
    EXPECT_EQ(number.line_height, Pt{});
    EXPECT_FALSE(number.normal);
    // 1rem with a font size of 20 and a root of 10 gives 10; viewport units contribute nothing.
    const auto calc =
        text_style_line_height(LineHeight::Calc{{Pt{}, Pt{}, pts(1), pts(50), pts(50), pts(50), pts(50)}}, pts(20), pts(10));
    EXPECT_EQ(calc.line_height, pts(10));
    EXPECT_FALSE(calc.normal);
}

}  // namespace

namespace {

using namespace quirewell::core;

TEST(TextStyleFrom, FamiliesSizesAndFlags) {
    TextStyleSource source;
    // An empty source must give a usable style, so the family falls back to the default one.
    const TextStyle fallback = text_style_from(source);
    EXPECT_EQ(fallback.font_family.view(), "Helvetica");
    EXPECT_TRUE(fallback.fallback_families.empty());
    // Same size and line height as the default style, but marked as coming from a computed style.
    EXPECT_EQ(fallback.font_size, TextStyle::default_style().font_size);
    EXPECT_EQ(fallback.line_height, TextStyle::default_style().line_height);
    EXPECT_TRUE(fallback.line_height_normal);
    EXPECT_TRUE(fallback.from_computed_style);
    EXPECT_FALSE(TextStyle::default_style().from_computed_style);

    source.font_families = {SharedText(std::string("A")), SharedText(std::string("B")), SharedText(std::string("C"))};
    source.font_size = Pt::from_int(20);
    source.root_font_size = Pt::from_int(10);
    source.face_size_factor = pt_from_f32(0.5f);
    source.line_height = LineHeight::Calc{{Pt{}, Pt{}, Pt::from_int(1), Pt{}, Pt{}, Pt{}, Pt{}}};
    // Collapse counts as not visible for text, just like Hidden further down.
    source.visibility = Visibility::Collapse;
    const TextStyle t = text_style_from(source);
    EXPECT_EQ(t.font_family.view(), "A");
    EXPECT_EQ(t.font_family.shared().get(), source.font_families[0].shared().get());  // shared, not copied
    ASSERT_EQ(t.fallback_families.size(), 2u);
    EXPECT_EQ(t.fallback_families[0].view(), "B");
    EXPECT_EQ(t.fallback_families[1].view(), "C");
    EXPECT_EQ(t.font_size, Pt::from_int(10));     // scaled by the face factor
    EXPECT_EQ(t.line_height, Pt::from_int(10));   // 1rem of the root, against the unscaled size
    EXPECT_FALSE(t.line_height_normal);
    EXPECT_FALSE(t.visible);

    source.visibility = Visibility::Hidden;
    source.line_height = LineHeight::Normal{};
    source.face_size_factor = Pt::from_int(1);
    // 13.333 * 1.2 = 15.9996, which rounds to 16 on the thousandths grid.
    source.font_size = pt_from_milli(13333);
    const TextStyle normal = text_style_from(source);
    EXPECT_EQ(normal.line_height, Pt::from_int(16));
    EXPECT_FALSE(normal.visible);
}

}  // namespace
