/*
 * Checks four functions that turn computed style into layout decisions: the alignment of a last
 * line, whether a box opens a stacking context, whether an image box carries nothing but its size,
 * and the size read from a viewBox string. Each test walks a table, and the style tests start
 * every row from a fresh default ComputedStyle. A row therefore shows the effect of its own
 * settings alone, and the trace identifies the row that failed.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>

#include "story/convert_predicates.h"

namespace quirewell::story {
namespace {

using core::CssLength;
using core::Pt;
using style::ComputedStyle;

// Lengths are in points at 0.75 pt to one CSS pixel, so pt(75) stands for 100px and pt(0.75) for
// 1px.
Pt pt(double v) { return core::pt_from_f64(v); }

TEST(LastLineAlignment, FromTextAlignLastTextAlignAndDirection) {
    using style::TextAlignLast;
    struct Case {
        TextAlignLast last;
        core::TextAlign align;
        core::Direction direction;
        std::optional<LastLineAlign> expected;
    };
    const auto ltr = core::Direction::Ltr;
    const auto rtl = core::Direction::Rtl;
    // In the Auto rows the two justified values give a result: Justify falls back to the start
    // side, which is Right in rtl, while JustifyAll stretches the last line too. Center and Start
    // give nullopt. An explicit Start or End follows the direction and ignores text_align, so End
    // in rtl is Left.
    const Case cases[] = {
        {TextAlignLast::Auto, core::TextAlign::Justify, rtl, LastLineAlign::Right},
        {TextAlignLast::Auto, core::TextAlign::Justify, ltr, LastLineAlign::Left},
        {TextAlignLast::Auto, core::TextAlign::JustifyAll, ltr, LastLineAlign::Justify},
        {TextAlignLast::Auto, core::TextAlign::Center, ltr, std::nullopt},
        {TextAlignLast::Auto, core::TextAlign::Start, rtl, std::nullopt},
        {TextAlignLast::Start, core::TextAlign::Left, rtl, LastLineAlign::Right},
        {TextAlignLast::End, core::TextAlign::Left, rtl, LastLineAlign::Left},
        {TextAlignLast::End, core::TextAlign::Left, ltr, LastLineAlign::Right},
        {TextAlignLast::Center, core::TextAlign::Left, ltr, LastLineAlign::Center},
        {TextAlignLast::Justify, core::TextAlign::Left, ltr, LastLineAlign::Justify},
    };
    for (const Case& c : cases) {
        // Packs the three enum values into one number: 2, 3 and 1 would print as 231. The digits
        // can be told apart only while align and direction stay below 10.
        SCOPED_TRACE(int(c.last) * 100 + int(c.align) * 10 + int(c.direction));
        ComputedStyle s;
        s.text_align_last = c.last;
        s.text_align = c.align;
        s.direction = c.direction;
        EXPECT_EQ(last_line_alignment(s), c.expected);
    }
}

TEST(StackingContext, EachCondition) {
    struct Case {
        const char* name;
        // A plain function pointer, so the lambdas in the rows cannot capture anything; they can
        // still call pt() because it is a namespace-scope function.
        void (*set)(ComputedStyle&);
        bool expected;
    };
    // The first two opacity rows bracket a tolerance: 5e-7 below one still counts as opaque, 2e-6
    // below does not. A rotate property of zero is ignored, while a rotation of 1 counts.
    const Case cases[] = {
        {"plain", [](ComputedStyle&) {}, false},
        {"relative, z auto", [](ComputedStyle& s) { s.position = style::Position::Relative; }, false},
        {"relative, z 0",
         [](ComputedStyle& s) {
             s.position = style::Position::Relative;
             // Relative position counts only with this flag cleared. The static row clears the
             // flag alone and expects false, so neither condition is enough without the other.
             s.z_index_auto = false;
         },
         true},
        {"static with z 3", [](ComputedStyle& s) { s.z_index_auto = false; }, false},
        {"fixed", [](ComputedStyle& s) { s.position = style::Position::Fixed; }, true},
        {"sticky", [](ComputedStyle& s) { s.position = style::Position::Sticky; }, true},
        {"opacity 0.9999995", [](ComputedStyle& s) { s.opacity = 0.9999995f; }, false},
        {"opacity 0.999998", [](ComputedStyle& s) { s.opacity = 0.999998f; }, true},
        {"opacity -0.2", [](ComputedStyle& s) { s.opacity = -0.2f; }, true},
        {"filter alone", [](ComputedStyle& s) { s.rare().paint_filter = style::PaintFilterSpec{}; }, false},
        {"backdrop filter", [](ComputedStyle& s) { s.rare().backdrop_filter = style::PaintFilterSpec{}; }, true},
        {"transform",
         [](ComputedStyle& s) { s.rare().transform_list.push_back({style::TransformFunction::Scale{2, 2}}); }, true},
        {"identity rotate property",
         [](ComputedStyle& s) { s.rare().rotate_list.push_back({style::TransformFunction::Rotate{0}}); }, false},
        {"rotate property", [](ComputedStyle& s) { s.rare().rotate_list.push_back({style::TransformFunction::Rotate{1}}); },
         true},
        {"perspective", [](ComputedStyle& s) { s.rare().perspective = CssLength::absolute(pt(100)); }, true},
        {"isolation", [](ComputedStyle& s) { s.isolation = true; }, true},
        {"blend mode", [](ComputedStyle& s) { s.mix_blend_mode = core::BlendMode::Multiply; }, true},
        {"mask root", [](ComputedStyle& s) { s.mask_backdrop_root = true; }, true},
        {"will-change root", [](ComputedStyle& s) { s.will_change_backdrop_root = true; }, true},
        {"clip-path", [](ComputedStyle& s) { s.rare().clip_path = style::BasicShape{}; }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ComputedStyle s;
        c.set(s);
        EXPECT_EQ(establishes_stacking_context(s), c.expected);
    }
}

TEST(BareImageBox, OnlyTheSizeMayBeSet) {
    const CssLength px100 = CssLength::absolute(pt(75));
    struct Case {
        const char* name;
        void (*set)(ComputedStyle&);
        CssLength height;
        bool expected;
    };
    // NaN compares false with everything, so a check written as "opacity below the limit" would
    // let the NaN row through; the row requires it to be rejected.
    const Case cases[] = {
        {"absolute sizes", [](ComputedStyle&) {}, px100, true},
        {"height auto", [](ComputedStyle&) {}, CssLength::Auto{}, false},
        {"height percent", [](ComputedStyle&) {}, CssLength::percent(0.5f), false},
        {"1px margin", [](ComputedStyle& s) { s.margin[3] = CssLength::absolute(pt(0.75)); }, px100, false},
        {"padding", [](ComputedStyle& s) { s.padding[0] = CssLength::absolute(pt(1)); }, px100, false},
        {"border", [](ComputedStyle& s) { s.border_width[2] = CssLength::absolute(pt(1)); }, px100, false},
        {"max-width", [](ComputedStyle& s) { s.max_width = CssLength::percent(1.0f); }, px100, false},
        {"radius", [](ComputedStyle& s) { s.rare().border_radius[5] = CssLength::absolute(pt(2)); }, px100, false},
        {"background", [](ComputedStyle& s) { s.background = core::Color{1, 0, 0}; }, px100, false},
        {"raw background", [](ComputedStyle& s) { s.background_color_specified = core::Color{1, 0, 0}; }, px100,
         false},
        {"shadow", [](ComputedStyle& s) { s.rare().box_shadows.push_back({}); }, px100, false},
        {"outline", [](ComputedStyle& s) { s.outline_visible = true; }, px100, false},
        {"transform", [](ComputedStyle& s) { s.rare().transform.push_back({style::TransformFunction::Rotate{1}}); }, px100,
         false},
        {"isolation", [](ComputedStyle& s) { s.isolation = true; }, px100, false},
        {"clip rect", [](ComputedStyle& s) { s.rare().clip_rect = style::InsetRect{}; }, px100, false},
        {"opacity 0.9999995", [](ComputedStyle& s) { s.opacity = 0.9999995f; }, px100, true},
        {"opacity 0.5", [](ComputedStyle& s) { s.opacity = 0.5f; }, px100, false},
        {"opacity NaN", [](ComputedStyle& s) { s.opacity = std::numeric_limits<float>::quiet_NaN(); }, px100, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ComputedStyle s;
        c.set(s);
        // The width is px100 in each row, so only the height tests the size rule: an absolute
        // length passes, auto and percentages fail.
        EXPECT_EQ(is_bare_image_box(s, px100, c.height), c.expected);
    }
}

TEST(ParseViewbox, SizeInPoints) {
    struct Case {
        std::optional<std::string> text;
        std::optional<std::pair<Pt, Pt>> expected;
    };
    const std::pair<Pt, Pt> size{pt(75), pt(37.5)};
    // The third and fourth numbers are the size, scaled by 0.75: 100 by 50 becomes 75 by 37.5.
    // Commas and whitespace separate, a word such as abc is skipped, and numbers after the fourth
    // are ignored. Both sizes must be positive and finite; 1e39 is beyond the range of a float.
    const Case cases[] = {
        {"0 0 100 50", size},
        {"0,0,100,50", size},
        {" \t0, 0\n100\r\f50 ", size},
        {"0 0 abc 100 50", size},
        {"-10 -10 100 50 7 8", size},
        {"+0 0 +100 5e1", size},
        {"0 0 100", std::nullopt},
        {"0 0 0 50", std::nullopt},
        {"0 0 100 -1", std::nullopt},
        {"0 0 inf 50", std::nullopt},
        {"0 0 nan 50", std::nullopt},
        {"0 0 1e39 50", std::nullopt},
        {"   ", std::nullopt},
        {"", std::nullopt},
        {std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.value_or("<absent>"));
        // Keeps an absent attribute distinct from an empty one. The view points into the string
        // held by the row, which outlives the call.
        const std::optional<std::string_view> text =
            c.text ? std::optional<std::string_view>(*c.text) : std::nullopt;
        EXPECT_EQ(parse_viewbox(text), c.expected);
    }
    // A positive subnormal size is accepted.
    const auto tiny = parse_viewbox("0 0 1e-40 1");
    // Must be an ASSERT, since the next line dereferences the optional.
    ASSERT_TRUE(tiny.has_value());
    EXPECT_EQ(tiny->second, pt(0.75));
}

}  // namespace
}  // namespace quirewell::story
