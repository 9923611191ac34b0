/*
 * Checks how CSS math expressions, lengths and angles are read from text. The first tests parse
 * into a math value that holds a typed number, a sum of length parts or a value with bounds, and
 * two helpers narrow that result to the kind a row expects. Later tests take the same syntax one
 * step further, to the stored length type, where some parsed sums have no form and are refused.
 * Absolute lengths come out in points, at 0.75 per px, so 10px is expected as 7.5.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>

#include "style/angle.h"
#include "style/css_math.h"

namespace st = quirewell::style;
using quirewell::core::CssLength;
using quirewell::core::Pt;

namespace {

// Empty has two causes here: the text was refused, or it parsed to a value that does not read as a
// plain number. Rows that expect nullopt do not tell the two apart.
std::optional<float> number(std::string_view text) {
    const auto v = st::parse_math_text(text);
    if (!v) return std::nullopt;
    return st::math_value_as_number(*v);
}

// A typed number is first turned into its dimension, so a length held in that form also arrives as
// a sum. A value with bounds gives nullopt just as refused text does, which is why tests of
// refusal mostly call parse_math_text directly.
std::optional<st::MathLengthSum> sum(std::string_view text) {
    const auto v = st::parse_math_text(text);
    if (!v) return std::nullopt;
    const st::MathValue n = std::holds_alternative<st::TypedNumber>(*v)
                                ? st::math_value_to_dimension(std::get<st::TypedNumber>(*v))
                                : *v;
    if (const auto* s = std::get_if<st::MathLengthSum>(&n)) return *s;
    return std::nullopt;
}

}  // namespace

TEST(CssMath, Numbers) {
    struct Case { std::string_view text; std::optional<float> want; };
    // Rows worth knowing before changing the arithmetic: halves round away from zero (2.5 to 3,
    // -2.5 to -3); mod takes the sign of the divisor and rem that of the dividend, so -7 and 3
    // give 2 and -1; in clamp(4, 5, 3) the upper bound first gives 3, then the lower bound wins
    // with 4. A divisor of 1e-8 yields no number although 1e8 would fit a float, and -infinity
    // becomes the lowest finite float.
    const Case cases[] = {
        {"calc(1 / 3)", 0.33333334f}, {"1 + 2 * 3", 7.0f}, {"--2", 2.0f}, {"- 2", -2.0f},
        {"calc(1 / 0)", std::nullopt}, {"calc(1 / 1e-8)", std::nullopt}, {"-infinity", -3.40282347e38f},
        {"round(nearest, 2.5, 1)", 3.0f}, {"round(NEAREST, 2.5)", 3.0f}, {"round(nearest, -2.5, 1)", -3.0f},
        {"round(2.5)", std::nullopt}, {"log(8, 2)", 3.0f}, {"log(8)", std::nullopt}, {"log(8, 1)", std::nullopt},
        {"min(3, 1, 2)", 1.0f}, {"sqrt(16)", 4.0f}, {"sqrt(-1)", std::nullopt}, {"pow(2, 10)", 1024.0f},
        {"exp(100)", std::nullopt}, {"atan2(1, 1)", std::nullopt}, {"sin(90deg)", 1.0f}, {"asin(2)", std::nullopt},
        {"mod(-7, 3)", 2.0f}, {"rem(-7, 3)", -1.0f}, {"sign(-3px)", -1.0f}, {"sign(0)", 0.0f},
        {"calc(4px / 2px)", 2.0f}, {"CALC(2)", 2.0f}, {"min()", std::nullopt}, {"min(1,)", std::nullopt},
        {"calc(1, 2)", std::nullopt}, {"nan", std::nullopt}, {"calc(e)", 2.71828175f}, {"pi", 3.14159274f},
        {"clamp(1, 5, 3)", 3.0f}, {"clamp(4, 5, 3)", 4.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text));
        const auto got = number(c.text);
        // ASSERT leaves the test on a mismatch, so *got below is read only when both sides hold a
        // value.
        ASSERT_EQ(got.has_value(), c.want.has_value());
        if (c.want) {
            EXPECT_FLOAT_EQ(*got, *c.want);
        }
    }
    // Sums of numbers are not tested for finiteness inside the expression, but no reader stores the result.
    const auto inf = st::parse_math_text("calc(infinity + infinity)");
    ASSERT_TRUE(inf);
    EXPECT_FALSE(st::math_value_as_number(*inf));
    EXPECT_FALSE(st::parse_length_or_percentage("calc(infinity + infinity)"));
}

TEST(CssMath, Lengths) {
    EXPECT_FLOAT_EQ(sum("calc(1px+2px)")->abs, 2.25f);
    EXPECT_FLOAT_EQ(sum("10px + 2em")->em, 2.0f);
    EXPECT_EQ(sum("10px - 2em")->kind, st::LengthKind::Mixed);
    EXPECT_FLOAT_EQ(sum("calc(2 * 3px)")->abs, 4.5f);
    EXPECT_FLOAT_EQ(sum("calc(3px / 2)")->abs, 1.125f);
    EXPECT_FALSE(sum("calc(10px / 0)"));
    // A number and a length do not add, except that a plain 0 counts as a zero length: the next
    // line gives 1px, or 0.75. The min() pair below follows the same rule.
    EXPECT_FALSE(st::parse_math_text("calc(1 + 1px)"));
    EXPECT_FLOAT_EQ(sum("calc(0 + 1px)")->abs, 0.75f);
    EXPECT_FLOAT_EQ(sum("1E3PX")->abs, 750.0f);
    EXPECT_FLOAT_EQ(sum("1.px")->abs, 0.75f);
    EXPECT_FALSE(st::parse_math_text(".px"));
    EXPECT_FALSE(st::parse_math_text("10 px"));
    EXPECT_FLOAT_EQ(sum("-(1px + 2em)")->em, -2.0f);
    EXPECT_FLOAT_EQ(sum("max(1px, 2px, 3px)")->abs, 2.25f);
    EXPECT_FALSE(st::parse_math_text("min(5, 10px)"));
    EXPECT_FLOAT_EQ(sum("min(0, 10px)")->abs, 0.0f);
    // -7 / 2 is -3.5, cut towards zero to -3 steps of 2px: -6px, or -4.5 points.
    EXPECT_FLOAT_EQ(sum("round(to-zero, -7px, 2px)")->abs, -4.5f);
    EXPECT_FLOAT_EQ(sum("hypot(3px, 4px)")->abs, 3.75f);
    EXPECT_FALSE(st::parse_math_text("hypot(3px, 4em)"));
    EXPECT_FALSE(st::parse_math_text("mod(7px, 0px)"));

    const auto clamped = st::parse_math_text("min(50%, 10px)");
    ASSERT_TRUE(clamped);
    // A percentage cannot be compared with 10px before layout, so it stays as the value and 10px
    // becomes its upper bound, 7.5 points.
    const auto& c = std::get<st::MathClamp>(*clamped);
    EXPECT_FLOAT_EQ(c.value.percent, 0.5f);
    EXPECT_FLOAT_EQ(*c.max, 7.5f);
    EXPECT_FALSE(c.min);
    // The two absolute arguments fold into one bound first, the larger 20px, which leaves a single
    // value and a single bound.
    EXPECT_FLOAT_EQ(*std::get<st::MathClamp>(*st::parse_math_text("max(50%, 10px, 20px)")).min, 15.0f);
    // Three arguments of different units that cannot be compared without a layout stay undecided; two are kept
    // as a value and a bound that layout compares.
    EXPECT_FALSE(st::parse_math_text("min(50%, 2em, 10px)"));
    const auto two = st::parse_math_text("max(1em, 2rem)");
    ASSERT_TRUE(two && std::holds_alternative<st::MathClamp>(*two));
    EXPECT_FLOAT_EQ(std::get<st::MathClamp>(*two).value.em, 1.0f);
    EXPECT_FLOAT_EQ(std::get<st::MathClamp>(*two).min_parts.rem, 2.0f);
    EXPECT_FLOAT_EQ(sum("min(3em, 1em)")->em, 1.0f);
    EXPECT_FLOAT_EQ(sum("max(10%, 20%)")->percent, 0.2f);
    // Equal percentages cancel out, so only 2px against 1px has to be decided.
    EXPECT_FLOAT_EQ(sum("min(10% + 2px, 10% + 1px)")->abs, 0.75f);

    const auto typed = st::parse_math_text("1px * 1px");
    ASSERT_TRUE(typed);
    EXPECT_EQ(std::get<st::TypedNumber>(*typed).exponents[0], 2);
    const auto half_turn = st::parse_math_text("1turn - 180deg");
    ASSERT_TRUE(half_turn);
    // Angles are held in radians: 2π less π.
    EXPECT_NEAR(std::get<st::TypedNumber>(*half_turn).value, 3.14159274f, 1e-6f);

    // With math functions off, only calc() is read.
    EXPECT_FALSE(st::parse_math_text("min(10px, 1em)", false));
    EXPECT_TRUE(st::parse_math_text("calc(10px + 1em)", false));
}

TEST(CssMath, ReductionToLengths) {
    using L = CssLength;
    struct Case { std::string_view text; std::optional<L> want; };
    // A bare 12 is read as 12px, giving 9 points. Units of the viewport have no stored form, so
    // 10vw is refused even inside a sum, and text left over after the value refuses the whole
    // input.
    const Case cases[] = {
        {"10px", L::absolute(quirewell::core::pt_from_f32(7500 / 1000.0f))},
        {"50%", L::percent(0.5f)},
        {"2em", L::em(2)},
        {"10px + 2em", L(L::Calc{{quirewell::core::pt_from_f32(7500 / 1000.0f), 0, 2, 0}})},
        {"1px - 1px", L::absolute(Pt{})},
        {"0%", L::percent(0)},
        {"0em", L::em(0)},
        {"10vw", std::nullopt},
        {"1ex + 10vw", std::nullopt},
        {"max(10px, 20px)", L::absolute(quirewell::core::pt_from_f32(15000 / 1000.0f))},
        {"12", L::absolute(quirewell::core::pt_from_f32(9000 / 1000.0f))},
        {"90deg", std::nullopt},
        {"10px junk", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text));
        EXPECT_EQ(st::parse_length_or_percentage(c.text), c.want);
    }
    EXPECT_EQ(st::parse_length_or_zero("0"), L::absolute(Pt{}));
    EXPECT_FALSE(st::parse_length_or_zero("12"));
    const auto fr = st::parse_length_or_percentage("1ex + 2px");
    ASSERT_TRUE(fr && fr->is<L::FontRelative>());
    EXPECT_EQ(fr->get_if<L::FontRelative>()->value.ex, 1.0f);
    const auto cl = st::parse_length_or_percentage("min(50%, 10px)");
    ASSERT_TRUE(cl && cl->is<L::Clamped>());
    // Bounds in rem or em are kept for layout, around the argument with a percentage (else the first).
    struct Bounded { std::string_view text; quirewell::core::ClampedLength want; };
    // Each row lists the value, the absolute parts of the lower and upper bound, then their
    // font-relative parts. Pt{} and nullopt differ: in min(40rem, 80%) the lower bound is absent,
    // while the upper one exists with a zero absolute part and 40 rem.
    const Bounded bounded[] = {
        {"min(40rem, 80%)", {{Pt{}, 0.8f, 0, 0}, std::nullopt, Pt{}, {}, {0, 0, 40}}},
        {"max(2em, 10%)", {{Pt{}, 0.1f, 0, 0}, Pt{}, std::nullopt, {0, 2, 0}, {}}},
        {"clamp(1rem, 12pt, 3rem)", {{Pt::from_int(12), 0, 0, 0}, Pt{}, Pt{}, {0, 0, 1}, {0, 0, 3}}},
    };
    for (const Bounded& b : bounded) {
        SCOPED_TRACE(std::string(b.text));
        const auto got = st::parse_length_or_percentage(b.text);
        ASSERT_TRUE(got && got->is<L::Clamped>());
        EXPECT_EQ(got->get_if<L::Clamped>()->value, b.want);
    }
    // A bound with a percentage around a value without one has no form: nothing, as before.
    EXPECT_FALSE(st::parse_length_or_percentage("clamp(10%, 2rem, 50%)"));
}

TEST(CssMath, NestingIsBounded) {
    auto nest = [](int levels, std::string_view open, std::string_view inner, std::string_view close) {
        std::string text;
        for (int i = 0; i < levels; ++i) text += open;
        text += inner;
        for (int i = 0; i < levels; ++i) text += close;
        return text;
    };
    // 31 levels must be read and 40 refused; the exact limit is not pinned. The 200000-level rows
    // make sure that functions and minus signs count as levels too, since unbounded recursion
    // would exhaust the stack.
    EXPECT_TRUE(number(nest(31, "(", "1", ")")));
    EXPECT_FALSE(number(nest(40, "(", "1", ")")));
    EXPECT_FALSE(number(nest(200000, "calc(", "1", ")")));
    EXPECT_FALSE(number(nest(200000, "-", "1", "")));
    EXPECT_FALSE(number(nest(200000, "min(1, ", "1", ")")));
}

TEST(Angle, ParseAngle) {
    struct Case { std::string_view text; std::optional<float> want; };
    // Results are radians. Only the exact text "0" may go without a unit; "00" and "0.0" may not.
    // A space before the unit is accepted here, while parse_math_text refuses "10 px".
    const Case cases[] = {
        {"90deg", 1.5707964f}, {"100grad", 1.5707964f}, {"0.25turn", 1.5707964f}, {"1rad", 1.0f},
        {"0", 0.0f}, {"0deg", 0.0f}, {"00", std::nullopt}, {"1", std::nullopt}, {"0.0", std::nullopt},
        {"-45DEG", -0.7853982f}, {"  180deg  ", 3.14159274f}, {"180 deg", 3.14159274f}, {"deg", std::nullopt},
        {"rad", std::nullopt}, {"grad", std::nullopt}, {"10degs", std::nullopt}, {"10gr", std::nullopt},
        {"calc(90deg)", std::nullopt}, {"1e39deg", std::nullopt},
        // A finite number of turns whose radians overflow is refused too: stored angles are always finite.
        {"1e38turn", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text));
        const auto got = st::parse_angle(c.text);
        ASSERT_EQ(got.has_value(), c.want.has_value());
        if (c.want) {
            EXPECT_FLOAT_EQ(*got, *c.want);
        }
    }
}

TEST(Angle, GradientAngle) {
    struct Case { std::string_view text; std::optional<float> want; };
    // Results are degrees, and even zero needs a unit, unlike parse_angle. 1e38turn fits a float,
    // but 360 times as much does not.
    const Case cases[] = {
        {"90deg", 90.0f}, {"0.25turn", 90.0f}, {"100grad", 90.0f}, {"-45DEG", -45.0f}, {"1e1deg", 10.0f},
        {"0", std::nullopt}, {"90", std::nullopt}, {"1rad", 57.295776f}, {"1e38turn", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text));
        const auto got = st::parse_gradient_angle(c.text);
        ASSERT_EQ(got.has_value(), c.want.has_value());
        if (c.want) {
            EXPECT_NEAR(*got, *c.want, 1e-4f);
        }
    }
}
