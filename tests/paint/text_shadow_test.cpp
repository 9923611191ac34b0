#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "core/canvas.h"
#include "core/draw_command.h"
#include "core/text_style.h"
#include "paint/text_shadow.h"

namespace {

namespace core = quirewell::core;
namespace paint = quirewell::paint;
using core::Canvas;
using core::Pt;

Pt at(double points) { return core::pt_from_f64(points); }

core::BoxShadow text_shadow(double ox, double oy, double blur, core::Color color, float alpha) {
    core::BoxShadow s;
    s.offset_x = core::CssLength::absolute(at(ox));
    s.offset_y = core::CssLength::absolute(at(oy));
    s.blur = core::CssLength::absolute(at(blur));
    s.color.color = color;
    s.color.alpha = alpha;
    return s;
}

// Shadows are painted from the text style alone, the glyphs of each copy drawn by the caller: the last listed
// shadow first, a blurred one as a form drawn through a blur of half its radius at its alpha, a sharp one as a
// copy in its colour at its offset.
TEST(TextShadow, PaintsTheLastListedFirstBlurredThroughAFilterSharpAsACopy) {
    core::TextStyle style;
    style.font_size = at(10);
    style.text_shadow = {text_shadow(2, 3, 0, core::Color{1, 0, 0}, 1.0f),
                         text_shadow(1, 1, 4, core::Color{0, 0, 0}, 0.5f)};
    Canvas canvas(at(400), at(300));
    std::vector<std::pair<Pt, Pt>> drawn;
    paint::draw_text_shadows(paint::ShadowedText{style, nullptr, Pt{}}, canvas, at(100), at(200), "ab", at(50),
                             [&](Canvas& c, Pt x, Pt y) {
                                 drawn.emplace_back(x, y);
                                 c.fill_rect(x, y, at(1), at(1));
                             });
    // The blurred copy inside its form, 3 standard deviations and 0.75 pt of room from the form's edge; then the
    // sharp copy at its offset on the canvas.
    const Pt pad = at(6.75);
    ASSERT_EQ(drawn.size(), 2u);
    EXPECT_EQ(drawn[0], std::make_pair(pad, pad));
    EXPECT_EQ(drawn[1], std::make_pair(at(102), at(203)));
    const core::cmd::DrawFilteredForm* blurred = nullptr;
    std::size_t blurred_at = 0, copy_at = 0;
    for (std::size_t i = 0; i < canvas.commands().size(); ++i) {
        const core::DrawCommand& c = canvas.commands()[i];
        if (const auto* f = c.get_if<core::cmd::DrawFilteredForm>()) {
            blurred = f;
            blurred_at = i;
        }
        if (c.get_if<core::cmd::SetOpacity>() != nullptr) copy_at = i;
    }
    ASSERT_NE(blurred, nullptr);
    EXPECT_EQ(blurred->x, at(101) - pad);
    EXPECT_EQ(blurred->y, at(201) - pad);
    EXPECT_EQ(blurred->filter->blur_radius, at(2));
    EXPECT_FLOAT_EQ(blurred->filter->opacity, 0.5f);
    EXPECT_TRUE(blurred->css_shadow);
    EXPECT_LT(blurred_at, copy_at);
}

// A copy at no visible opacity, and text without shadows, paint nothing and never call the text drawing.
TEST(TextShadow, InvisibleCopiesAndUnshadowedTextPaintNothing) {
    core::TextStyle style;
    Canvas canvas(at(100), at(100));
    int calls = 0;
    auto draw = [&](Canvas&, Pt, Pt) { ++calls; };
    const paint::ShadowedText text{style, nullptr, Pt{}};
    paint::draw_text_in_color(text, canvas, 0.001f, at(1), at(1), "a", at(5), core::Color{0, 0, 1}, draw);
    paint::draw_text_shadows(text, canvas, at(1), at(1), "a", at(5), draw);
    style.text_shadow = {text_shadow(1, 1, 0, core::Color{0, 0, 0}, 1.0f)};
    paint::draw_text_shadows(text, canvas, at(1), at(1), "", at(5), draw);
    EXPECT_EQ(calls, 0);
    EXPECT_TRUE(canvas.commands().empty());
}

}  // namespace
