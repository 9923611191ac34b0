// Colour filters and CSS transforms: the worked examples as tables of cases.

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "box_paint_text.h"
#include "paint/colour_filter.h"
#include "paint/css_transform.h"

namespace {

using namespace quirewell::paint;
using quirewell::core::Canvas;
using quirewell::core::Color;
using quirewell::core::CssLength;
using quirewell::core::Matrix4;
using quirewell::core::PaintFilterSpec;
using quirewell::core::Pt;
using quirewell::testing_text::paint_texts;
using F = quirewell::style::TransformFunction;

// Rounds to the nearest thousandth before building the Pt, so P(7.5) passes 7500 and P(-2) passes
// -2000.
Pt P(double v) { return quirewell::core::pt_from_milli(std::int64_t(std::llround(v * 1000.0))); }

// Positional arguments, in the order saturate, brightness, contrast, invert, sepia, hue. The
// neutral set is 1, 1, 1, 0, 0, 0, so each case below departs from it just where it wants an
// effect. Hue is in radians.
PaintFilterSpec filter(float saturate, float brightness, float contrast, float invert, float sepia, float hue) {
    PaintFilterSpec f;
    f.saturate = saturate;
    f.brightness = brightness;
    f.contrast = contrast;
    f.invert = invert;
    f.sepia = sepia;
    f.hue_rotate = hue;
    return f;
}

TEST(ColourFilter, WorkedExamples) {
    // Pi radians, which is half a turn; the full-turn check further down doubles it.
    const float turn = float(std::numbers::pi);
    struct Case {
        const char* name;
        PaintFilterSpec f;
        Color in;
        Color want;
    };
    // Brightness 2 takes red from 0.6 to 1.2, which clamps to 1. Contrast 0 collapses every
    // channel onto the 0.5 midpoint. Saturate 0 on pure red leaves red's luma weight, 0.213, in
    // all three channels. A 180 degree hue rotation of red gives 0.213 - 0.787 = -0.574, clamped
    // to 0, and 0.213 + 0.213 = 0.426 for green and blue.
    const Case cases[] = {
        {"brightness(2) clamps", filter(1, 2, 1, 0, 0, 0), {0.6f, 0.2f, 0.1f}, {1, 0.4f, 0.2f}},
        {"saturate(0) on red", filter(0, 1, 1, 0, 0, 0), {1, 0, 0}, {0.213f, 0.213f, 0.213f}},
        {"contrast(0)", filter(1, 1, 0, 0, 0, 0), {0.1f, 0.7f, 0.9f}, {0.5f, 0.5f, 0.5f}},
        {"invert(1)", filter(1, 1, 1, 1, 0, 0), {0.25f, 0.5f, 1}, {0.75f, 0.5f, 0}},
        {"sepia(1) on white", filter(1, 1, 1, 0, 1, 0), {1, 1, 1}, {1, 1, 0.937f}},
        {"hue-rotate(180deg) on red", filter(1, 1, 1, 0, 0, turn), {1, 0, 0}, {0, 0.426f, 0.426f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Color got = apply_filter_to_color(&c.f, c.in);
        EXPECT_NEAR(got.r, c.want.r, 1e-5);
        EXPECT_NEAR(got.g, c.want.g, 1e-5);
        EXPECT_NEAR(got.b, c.want.b, 1e-5);
    }
    // No filter and factors within 1e-6 of the identity pass a colour through bit for bit, even out of range.
    const Color wild{1.5f, -0.25f, std::nanf("")};
    const PaintFilterSpec near = filter(1, 1.0000005f, 1, 0, 0, 0);
    // The cast gives both list elements one pointer type; a bare nullptr next to &near would stop
    // the loop's initializer list from being deduced.
    for (const PaintFilterSpec* f : {static_cast<const PaintFilterSpec*>(nullptr), &near}) {
        const Color got = apply_filter_to_color(f, wild);
        EXPECT_EQ(got.r, wild.r);
        EXPECT_EQ(got.g, wild.g);
        // NaN never compares equal to itself, so this channel needs isnan instead of EXPECT_EQ.
        EXPECT_TRUE(std::isnan(got.b));
    }
    // The steps run in one order whatever the CSS order: saturate before sepia.
    const PaintFilterSpec both = filter(0, 1, 1, 0, 1, 0);
    // Saturate 0 first turns the input into grey 0.213*0.2 + 0.715*0.6 + 0.072*0.9 = 0.5364, which
    // sepia then tints. In the opposite order the result would be a neutral grey with no tint, so
    // comparing with grey followed by brown pins the order.
    const Color once = apply_filter_to_color(&both, {0.2f, 0.6f, 0.9f});
    const PaintFilterSpec grey = filter(0, 1, 1, 0, 0, 0);
    const PaintFilterSpec brown = filter(1, 1, 1, 0, 1, 0);
    EXPECT_EQ(once, apply_filter_to_color(&brown, apply_filter_to_color(&grey, {0.2f, 0.6f, 0.9f})));
    // A full turn is applied, not skipped: the colour comes back within rounding, clamped.
    const PaintFilterSpec full = filter(1, 1, 1, 0, 0, 2 * turn);
    const Color back = apply_filter_to_color(&full, {0.3f, 0.6f, 0.9f});
    EXPECT_NEAR(back.g, 0.6f, 1e-5);

    quirewell::style::CssGradient::LinearGradient g;
    g.angle_deg = 30;
    g.stops = {{0, {1, 0, 0}, 1}, {0.5f, {0, 1, 0}, 0.5f}, {1, {0, 0, 1}, 1}};
    g.stop_positions = std::vector<std::optional<quirewell::style::GradientStopPosition>>{std::nullopt};
    // Filtering rewrites the stop colours and must carry over alpha, offset, angle and stop
    // positions. The gradient kind has to survive too, because std::get throws on another
    // alternative. Under saturate 0 the green stop becomes 0.715 and the blue one 0.072, their
    // luma weights.
    const auto out = filter_image_source(&grey, quirewell::style::CssGradient{g});
    const auto& f = std::get<quirewell::style::CssGradient::LinearGradient>(out.value);
    ASSERT_EQ(f.stops.size(), 3u);
    EXPECT_NEAR(f.stops[1].color.r, 0.715f, 1e-6);
    EXPECT_NEAR(f.stops[2].color.b, 0.072f, 1e-6);
    EXPECT_EQ(f.stops[1].alpha, 0.5f);
    EXPECT_EQ(f.stops[1].offset, 0.5f);
    EXPECT_EQ(f.angle_deg, 30);
    EXPECT_EQ(f.stop_positions, g.stop_positions);
    EXPECT_EQ(filter_image_source(&grey, quirewell::style::CssGradient{}), quirewell::style::CssGradient{});
}

quirewell::core::Point map(const Matrix4& m, double x, double y) { return quirewell::core::transform_point(m, P(x), P(y)); }

TEST(CssTransform, ComposedMatrices) {
    const TransformFonts fonts{P(12), P(12)};
    const float quarter = float(std::numbers::pi / 2);
    // The last function in a list acts on the point first. Translate then rotate leaves the origin
    // in place under the rotation and moves it to (10, 0). Rotate then translate moves it to (10,
    // 0) first, and the quarter turn carries that to (0, 10).
    const std::vector<F> first{{F::Translate{CssLength::absolute(P(10)), CssLength::absolute(P(0))}},
                               {F::Rotate{quarter}}};
    const std::vector<F> second{first[1], first[0]};
    const auto a = map(compose_transform_matrix(first, fonts, std::nullopt, {}, {}, {}, P(100), P(100)), 0, 0);
    const auto b = map(compose_transform_matrix(second, fonts, std::nullopt, {}, {}, {}, P(100), P(100)), 0, 0);
    EXPECT_EQ(std::pair(a.x, a.y), std::pair(P(10), P(0)));
    EXPECT_EQ(std::pair(b.x, b.y), std::pair(P(0), P(10)));

    const std::vector<F> none{{F::Rotate{0}}};
    EXPECT_EQ(compose_transform_matrix(none, fonts, std::nullopt, {}, {}, {}, P(1), P(1)).m[10], 1.0);
    // A zero-length axis, a NaN axis component and a zero perspective distance each give the
    // identity matrix, so no NaN or division by zero reaches the result.
    for (const F& identity : {F{F::Rotate3d{0, 0, 0, 0.5f}}, F{F::Rotate3d{std::nanf(""), 0, 1, 0.5f}},
                              F{F::Perspective{CssLength::absolute(P(0))}}}) {
        const std::vector<F> list{identity};
        EXPECT_EQ(compose_transform_matrix(list, fonts, std::nullopt, {}, {}, {}, P(1), P(1)), Matrix4{});
    }
    const std::vector<F> persp{{F::Perspective{CssLength::absolute(P(100))}}};
    // Perspective puts -1/distance in the matrix, here -1/100.
    EXPECT_DOUBLE_EQ(compose_transform_matrix(persp, fonts, std::nullopt, {}, {}, {}, P(1), P(1)).m[14], -0.01);
    F::Matrix3d m3;
    // The values are in CSS column order, so the x shift sits at index 12. It is in CSS pixels and
    // comes out in points: 40 * 0.75 = 30.
    m3.values = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 40, 0, 0, 1};
    const std::vector<F> shifted{{m3}};
    const auto s = map(compose_transform_matrix(shifted, fonts, std::nullopt, {}, {}, {}, P(1), P(1)), 0, 0);
    EXPECT_EQ(s.x, P(30));
    // Unlike the raw matrix3d values above, these offsets are already Pt and pass through
    // unscaled.
    const std::vector<F> plain{{F::Matrix{1, 0, 0, 1, P(7.5), P(-2)}}};
    const auto t = map(compose_transform_matrix(plain, fonts, std::nullopt, {}, {}, {}, P(1), P(1)), 0, 0);
    EXPECT_EQ(std::pair(t.x, t.y), std::pair(P(7.5), P(-2)));
    // With no functions and a zero perspective distance, neither the context's centre (5, 5) nor
    // the 3 and 4 arguments may leave a trace in the matrix.
    EXPECT_EQ(compose_transform_matrix({}, fonts, quirewell::core::PerspectiveContext{P(5), P(5), P(0)}, P(3), P(4),
                                       {}, P(1), P(1)),
              Matrix4{});
}

TEST(CssTransform, TwoDimensionalListsAreRecorded) {
    const TransformFonts fonts{P(12), P(12)};
    // Seven entries yield four commands. The NaN skew, the 3D translate and the matrix with an
    // infinite element are dropped, and the others keep their order. The 50% resolves against the
    // width of 40, giving 20.
    const std::vector<F> list{{F::Translate{CssLength::percent(0.5f), CssLength::absolute(P(3))}},
                              {F::Scale{2, 3}},
                              {F::Skew{std::nanf(""), 0}},
                              {F::Translate3d{CssLength::absolute(P(1)), CssLength::absolute(P(1)),
                                              CssLength::absolute(P(1))}},
                              {F::Skew{0.5f, 0}},
                              {F::Matrix{1, 0, 0, std::numeric_limits<float>::infinity(), P(1), P(1)}},
                              {F::Rotate{0.25f}}};
    Canvas canvas(P(100), P(100));
    emit_transform_functions(canvas, list, fonts, P(40), P(20));
    ASSERT_EQ(canvas.commands().size(), 4u);
    const auto* t = canvas.commands()[0].get_if<quirewell::core::cmd::Translate>();
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(std::pair(t->dx, t->dy), std::pair(P(20), P(3)));
    EXPECT_NE(canvas.commands()[1].get_if<quirewell::core::cmd::Scale>(), nullptr);
    const auto* k = canvas.commands()[2].get_if<quirewell::core::cmd::ConcatMatrix>();
    ASSERT_NE(k, nullptr);
    // The skew is recorded as a general matrix whose c element is the tangent of the angle in
    // radians.
    EXPECT_EQ(k->c, float(std::tan(0.5)));
    EXPECT_NE(canvas.commands()[3].get_if<quirewell::core::cmd::Rotate>(), nullptr);

    // With a canvas transform the functions fold into it and nothing is recorded.
    Canvas folded(P(100), P(100));
    folded.set_transform(Matrix4{});
    emit_transform_functions(folded, list, fonts, P(40), P(20));
    EXPECT_TRUE(folded.commands().empty());
    // The shift stays at 20, so the skipped entries are left out here as well; the 3D translate by
    // 1 after the scale by 2 would have made it 22.
    EXPECT_DOUBLE_EQ(folded.transform()->m[3], 20.0);

    Canvas stack(P(100), P(100));
    const std::array<CssLength, 3> origin{CssLength::percent(0.5f), CssLength::absolute(P(4)), CssLength{}};
    // A zero or absent distance returns false and pushes nothing, which is why the stack holds one
    // entry after three calls.
    EXPECT_FALSE(push_perspective_context(stack, CssLength::absolute(P(0)), origin, fonts, P(10), P(20), P(60), P(30)));
    EXPECT_FALSE(push_perspective_context(stack, std::nullopt, origin, fonts, P(10), P(20), P(60), P(30)));
    EXPECT_TRUE(push_perspective_context(stack, CssLength::absolute(P(50)), origin, fonts, P(10), P(20), P(60), P(30)));
    ASSERT_EQ(stack.perspective_stack.size(), 1u);
    // The centre is the box position plus the resolved origin: 10 + 50% of 60 = 40 and 20 + 4 =
    // 24. The outer parentheses keep the commas inside the braces from splitting the macro
    // arguments.
    EXPECT_EQ(stack.perspective_stack[0], (quirewell::core::PerspectiveContext{P(40), P(24), P(50)}));
}

}  // namespace
