/*
 * Feeds CSS filter text to the parser and reads the result back in two forms: the ordered list of
 * operations, and the folded totals such as saturate and blur_radius. The filter helper supplies
 * the font sizes, and an empty optional means that the text was rejected. Lengths come back in
 * points, where 1px is 0.75 pt.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "core/pt.h"
#include "style/filter_value.h"

namespace st = quirewell::style;
using quirewell::core::CssLength;
using quirewell::core::Pt;
using quirewell::core::pt_from_f32;
using Op = st::FilterOperation;

namespace {

// Serves as both the element and the root font size, so a test that must tell em from rem passes
// its own root size.
const Pt k12 = Pt::from_int(12);

std::optional<st::PaintFilterSpec> filter(std::string_view text) { return st::parse_filter_list(text, k12, k12); }

}  // namespace

TEST(FilterList, IdentityAndFailures) {
    // The keyword gives a present but default spec, which differs from the empty optional of a
    // failed parse.
    for (std::string_view none : {"none", "NONE", "  none  "}) {
        SCOPED_TRACE(std::string(none));
        EXPECT_EQ(filter(none), st::PaintFilterSpec{});
    }
    // One bad function rejects the whole list. 1e39 is beyond the float range, and 1e38turn fits a
    // float but overflows once multiplied by 360.
    for (std::string_view bad : {"", "   ", "none blur(2px)", "hue-rotate(90)", "blur(-1px)", "blur(10%)",
                                 "drop-shadow(2px 3px inset)", "drop-shadow(2px red blue 3px)", "drop-shadow(2px)",
                                 "drop-shadow(1px 2px 3px 4px)", "saturate (2)", "frobnicate(1)", "saturate(nan)",
                                 "saturate(1e39)", "hue-rotate(1e38turn)", "blur(2px", "url(a.svg#f) x",
                                 "drop-shadow(var(--x) 1px 2px)", "sat"}) {
        SCOPED_TRACE(std::string(bad));
        EXPECT_FALSE(filter(bad));
    }
}

TEST(FilterList, Factors) {
    const auto gray = filter("grayscale(100%)");
    ASSERT_TRUE(gray);
    EXPECT_EQ(gray->saturate, 0.0f);
    EXPECT_EQ(gray->operations, (std::vector<Op>{Op{Op::Saturate{0}}}));
    const auto mixed = filter("grayscale(50%) saturate(3)");
    // The total is the product 0.5 * 3 = 1.5, while operations keeps both factors in written
    // order.
    EXPECT_FLOAT_EQ(mixed->saturate, 1.5f);
    EXPECT_EQ(mixed->operations, (std::vector<Op>{Op{Op::Saturate{0.5f}}, Op{Op::Saturate{3}}}));
    EXPECT_EQ(filter("brightness()")->brightness, 1.0f);
    EXPECT_EQ(filter("brightness(-1)")->brightness, 0.0f);
    EXPECT_FLOAT_EQ(filter("brightness(250%)")->brightness, 2.5f);
    // Inversions combine as 1 - (1 - 0.5) * (1 - 0.5) = 0.75.
    EXPECT_FLOAT_EQ(filter("invert(0.5) invert(0.5)")->invert, 0.75f);
    EXPECT_EQ(filter("opacity(2)")->opacity, 1.0f);
    EXPECT_FLOAT_EQ(filter("hue-rotate(90deg)")->hue_rotate, 1.5707964f);
    EXPECT_EQ(filter("hue-rotate()")->hue_rotate, 0.0f);
    EXPECT_FLOAT_EQ(filter("sepia(0.5)x")->sepia, 0.5f);
    EXPECT_EQ(filter("Blur(2PX)")->blur_radius, pt_from_f32(1.5f));
}

TEST(FilterList, BlurAndShadows) {
    EXPECT_EQ(filter("blur()")->operations, (std::vector<Op>{Op{Op::Blur{Pt{}}}}));
    // Blur radii add up: 2px + 3px = 5px, which is 3.75 pt.
    EXPECT_EQ(filter("blur(2px) blur(3px)")->blur_radius, pt_from_f32(3.75f));
    EXPECT_EQ(filter("blur(1em)")->blur_radius, Pt::from_int(12));
    EXPECT_EQ(st::parse_filter_list("blur(1rem)", k12, Pt::from_int(10))->blur_radius, Pt::from_int(10));
    // 1em is 12 pt and 2px is 1.5 pt, so the sum is 13.5 pt.
    EXPECT_EQ(filter("blur(calc(1em + 2px))")->blur_radius, pt_from_f32(13.5f));

    const auto plain = filter("drop-shadow(2px 3px)");
    ASSERT_TRUE(plain);
    ASSERT_EQ(plain->drop_shadows.size(), 1u);
    const auto& s = plain->drop_shadows[0];
    EXPECT_EQ(s.offset_x, pt_from_f32(1.5f));
    EXPECT_EQ(s.offset_y, pt_from_f32(2.25f));
    EXPECT_EQ(s.blur_radius, Pt{});
    EXPECT_EQ(s.opacity, 1.0f);
    EXPECT_TRUE(s.color_is_current_color);
    const auto red = filter("drop-shadow(red 2px 3px 4px)");
    ASSERT_TRUE(red);
    EXPECT_EQ(red->drop_shadows[0].blur_radius, Pt::from_int(3));
    EXPECT_EQ(red->drop_shadows[0].color, (quirewell::core::Color{1, 0, 0}));
    EXPECT_FALSE(red->drop_shadows[0].color_is_current_color);
    const auto translucent = filter("drop-shadow(1px 1px rgba(0, 0, 0, 0.25))");
    // The alpha of the colour ends up in the shadow's opacity.
    EXPECT_EQ(translucent->drop_shadows[0].opacity, 0.25f);
    EXPECT_TRUE(filter("drop-shadow(1px 1px currentColor)")->drop_shadows[0].color_is_current_color);
}

TEST(FilterList, UrlKeepsItsCase) {
    const auto spec = filter("url(#MyFilter) blur(1px)");
    ASSERT_TRUE(spec);
    ASSERT_EQ(spec->operations.size(), 2u);
    EXPECT_EQ(spec->operations[0], Op{Op::Url{"#MyFilter"}});
    EXPECT_EQ(filter("URL('Filters.svg#Soft')")->operations[0], Op{Op::Url{"Filters.svg#Soft"}});
}

TEST(FilterList, ResolveFilterLength) {
    EXPECT_EQ(st::resolve_filter_length(CssLength::em(2), k12, k12), Pt::from_int(24));
    // Percentages and auto have no length here, so they give an empty optional instead of zero.
    EXPECT_FALSE(st::resolve_filter_length(CssLength::percent(0.5f), k12, k12));
    EXPECT_FALSE(st::resolve_filter_length(CssLength(CssLength::Auto{}), k12, k12));
}
