/*
 * Checks how lengths in ex, ch, cap, lh and rlh become points. A style first yields a unit
 * context, from font metrics when a registry knows the family and from fixed shares of the font
 * size otherwise; the reduction then multiplies each coefficient by its unit and folds the sum
 * into the ordinary calc terms. The tests drive these two steps directly, and then through styled
 * documents, where font-size has to use the parent's units and box lengths the element's own. The
 * last test covers the conversion to plain points, which has no answer for percentages or for
 * lengths not yet reduced.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "computed_test_util.h"
#include "font/metrics.h"
#include "font/registry.h"
#include "style/computed_lengths.h"

namespace st = quirewell::style;
namespace core = quirewell::core;
namespace qf = quirewell::font;
using computed_test::StyledDocument;
using core::CalcLength;
using core::CssLength;
using core::FontRelativeLength;
using core::Pt;

namespace {

Pt pt(double v) { return core::pt_from_f64(v); }

// The base holds points, percentage, em and rem in that order; the remaining arguments are the
// coefficients of the font-relative units. relative({pt(3), 0, 0, 1}, 0, 0, 1) is calc(3pt + 1rem
// + 1cap).
CssLength relative(CalcLength base, float ex, float ch = 0, float cap = 0, float lh = 0, float rlh = 0) {
    return CssLength::FontRelative{FontRelativeLength{base, ex, ch, cap, lh, rlh}};
}

// The element and the root get the same size, so lh and rlh are equal at first. A test that needs
// them apart has to change the root values afterwards.
st::ComputedStyle style_at(double size) {
    st::ComputedStyle s;
    s.font_size = pt(size);
    s.root_font_size = pt(size);
    s.root_line_height = core::line_height_normal(pt(size));
    return s;
}

// Without a font the units are fixed shares of the size: 0.5 for ex, 0.6 for ch, 0.7 for cap and
// 1.2 for a normal line, so 12 pt gives 6, 7.2, 8.4 and 14.4.
TEST(FontRelativeUnits, FallbacksWithoutFontMetrics) {
    const auto u = st::font_relative_unit_context(style_at(12), nullptr);
    EXPECT_EQ(u.x_height, pt(6));
    EXPECT_EQ(u.zero_advance, pt(7.2));
    EXPECT_EQ(u.cap_height, pt(8.4));
    EXPECT_EQ(u.line_height, pt(14.4));
    EXPECT_EQ(u.root_line_height, pt(14.4));
    // Thousandths rounded half away from zero, symmetric for negative sizes.
    const auto odd = st::font_relative_unit_context(style_at(0.013), nullptr);
    // Half of 0.013 is 0.0065, exactly between two thousandths, and goes up to 0.007. The other
    // two are no ties: 0.0078 gives 0.008 and 0.0091 gives 0.009.
    EXPECT_EQ(odd.x_height, pt(0.007));
    EXPECT_EQ(odd.zero_advance, pt(0.008));
    EXPECT_EQ(odd.cap_height, pt(0.009));
    const auto negative = st::font_relative_unit_context(style_at(-0.013), nullptr);
    EXPECT_EQ(negative.x_height, pt(-0.007));
    EXPECT_EQ(negative.cap_height, pt(-0.009));
}

// After the unit terms are summed into points, a length with a single remaining term becomes the
// plain variant, and one with two or more stays a calc. 5ch - 6ex at 12 pt is 36 - 36 = 0, so only
// 2em is left and the result is em(2). With 50% and 1em left, the zero points do not matter and
// the calc remains.
TEST(FontRelativeUnits, Reduction) {
    const auto u = st::font_relative_unit_context(style_at(12), nullptr);
    // In its row the NaN ex term is skipped rather than spoiling the sum: 1 pt plus 1ch is 8.2 pt.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* name;
        CssLength in, out;
    };
    const std::vector<Case> cases{
        {"2ex", relative({}, 2), CssLength::absolute(pt(12))},
        {"calc(1ex + 2em)", relative({Pt{}, 0, 2, 0}, 1), CssLength::Calc{{pt(6), 0, 2, 0}}},
        {"calc(5ch - 6ex + 2em): the unit terms cancel", relative({Pt{}, 0, 2, 0}, -6, 5), CssLength::em(2)},
        {"calc(1lh - 1rlh + 50%)", relative({Pt{}, 0.5f, 0, 0}, 0, 0, 0, 1, -1), CssLength::percent(0.5f)},
        {"calc(3pt + 1cap + 1rem)", relative({pt(3), 0, 0, 1}, 0, 0, 1), CssLength::Calc{{pt(11.4), 0, 0, 1}}},
        {"zero sum, two coefficients", relative({Pt{}, 0.5f, 1, 0}, 0), CssLength::Calc{{Pt{}, 0.5f, 1, 0}}},
        {"a NaN coefficient adds nothing", relative({pt(1)}, nan, 1), CssLength::absolute(pt(8.2))},
        {"other variants pass", CssLength::em(3), CssLength::em(3)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(st::reduce_font_relative_length(u, c.in), c.out);
    }
}

TEST(FontRelativeUnits, StylePassReducesBoxLengthsOnly) {
    StyledDocument d(R"(<div id=a><p id=b>x</p><pre id=c>y</pre></div>)",
                     "div { font-size: 10pt; line-height: 20pt; width: 2ex; margin-left: calc(1ex + 2em); "
                     "padding-top: 1lh; tab-size: 3ch; border-top-left-radius: 1ex; --gap: 2cap }"
                     "p { font-size: 20pt; height: 1ex } pre { tab-size: 4 }");
    // At 10 pt without a font, 1ex is 5 pt, 1ch 6 pt and 1cap 7 pt, while 1lh is the declared 20
    // pt. So 2ex gives 10 and 3ch gives 18.
    const auto& div = d.style("a");
    EXPECT_EQ(div.width, CssLength::absolute(pt(10)));
    EXPECT_EQ(div.margin[3], (CssLength::Calc{{pt(5), 0, 2, 0}}));
    EXPECT_EQ(div.padding[0], CssLength::absolute(pt(20)));
    // Asserted before the std::get below, which would throw on the other alternative.
    ASSERT_TRUE(std::holds_alternative<core::TabSize::Length>(div.tab_size.value));
    EXPECT_EQ(std::get<core::TabSize::Length>(div.tab_size.value).value, CssLength::absolute(pt(18)));
    // The radius keeps its font-relative form after the style pass, unlike the box lengths, so a
    // reader of it has to be ready for that variant.
    EXPECT_TRUE(div.rare().border_radius[0].is<CssLength::FontRelative>());
    const CssLength* gap = div.custom_property_lengths.find("--gap");
    ASSERT_TRUE(gap);
    EXPECT_EQ(*gap, CssLength::absolute(pt(14)));
    // The child measures its own ex at its own size.
    EXPECT_EQ(d.style("b").height, CssLength::absolute(pt(10)));
    EXPECT_TRUE(std::holds_alternative<core::TabSize::Number>(d.style("c").tab_size.value));
}

// A font size cannot be measured in units of the font it is about to set, so the parent's 10 pt
// and 15 pt line count. calc(1ex + 50%) is 5 + 5 = 10, and 1lh is 15.
TEST(FontRelativeUnits, FontSizeUsesTheParentUnits) {
    StyledDocument d(R"(<div><p id=a>x</p><p id=b>x</p><p id=c>x</p><p id=d>x</p><p id=e>x</p></div>)",
                     "div { font-size: 10pt; line-height: 15pt } #a { font-size: 2ex } #b { font-size: 1cap }"
                     "#c { font-size: calc(1ex + 50%) } #d { font-size: 2ch } #e { font-size: 1lh }");
    struct Case {
        const char* id;
        double size;
    };
    for (const Case& c : std::vector<Case>{{"a", 10}, {"b", 7}, {"c", 10}, {"d", 12}, {"e", 15}}) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(d.style(c.id).font_size, pt(c.size));
    }
}

TEST(FontRelativeUnits, MetricsFromTheRegisteredFont) {
    const char* path = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
    if (!std::filesystem::exists(path)) GTEST_SKIP() << "fonts-dejavu-core is not installed";
    auto bytes = computed_test::font_file_bytes(path);
    qf::FontRegistry fonts;
    ASSERT_TRUE(fonts.register_font_bytes(bytes, "Body.ttf", qf::FontOrigin::BundleAsset).ok());
    st::ComputedStyle s = style_at(10);
    s.font_name = core::SharedText(std::string("Body"));
    const auto metrics = qf::font_metrics_for_units(fonts, "Body", pt(10));
    ASSERT_TRUE(metrics);
    const auto u = st::font_relative_unit_context(s, &fonts);
    EXPECT_EQ(u.x_height, metrics->x_height);
    EXPECT_EQ(u.zero_advance, metrics->zero_advance);
    EXPECT_EQ(u.cap_height, metrics->cap_height);
    // Without this line the test would also pass if both sides used the fallback, which is 5 pt at
    // this size.
    EXPECT_NE(u.x_height, pt(5));
    // An unknown family keeps the fallbacks.
    s.font_name = core::SharedText(std::string("Nowhere"));
    EXPECT_EQ(st::font_relative_unit_context(s, &fonts).x_height, pt(5));

    StyledDocument d("<p id=a><span id=b>x</span></p>",
                     "p { font-family: Body; font-size: 10pt; width: 2ex } span { font-size: 2ex }", {}, &fonts);
    // Added in Pt rather than computed in double, so that the exact comparisons below hold. The
    // span reaches the same value as the paragraph's width because its font-size is measured in
    // the paragraph's font.
    const Pt two_ex = core::pt_add(metrics->x_height, metrics->x_height);
    EXPECT_EQ(d.style("a").width, CssLength::absolute(two_ex));
    EXPECT_EQ(d.style("b").font_size, two_ex);
}

// The root size is set to 20 pt, away from the element's 12, so that em and rem cannot be mixed up
// unnoticed. calc(10pt + 1em) is 22. An empty result means that the length cannot be known from
// the style alone; a font-relative length is in that group until it has been reduced. An infinite
// em is different: it does give a value, namely zero.
TEST(FontRelativeUnits, LengthToPoints) {
    st::ComputedStyle s = style_at(12);
    s.root_font_size = pt(20);
    struct Case {
        const char* name;
        CssLength in;
        std::optional<Pt> out;
    };
    const std::vector<Case> cases{
        {"absolute", CssLength::absolute(pt(3)), pt(3)},
        {"em", CssLength::em(1.5f), pt(18)},
        {"rem uses the root size", CssLength::rem(1), pt(20)},
        {"calc(10pt + 1em)", CssLength::Calc{{pt(10), 0, 1, 0}}, pt(22)},
        {"calc with a percentage", CssLength::Calc{{pt(10), 0.1f, 0, 0}}, std::nullopt},
        {"percent", CssLength::percent(0.5f), std::nullopt},
        {"auto", CssLength{}, std::nullopt},
        {"font-relative", relative({}, 1), std::nullopt},
        {"infinite em", CssLength::em(std::numeric_limits<float>::infinity()), Pt{}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(st::css_length_to_points(c.in, s), c.out);
    }
}

}  // namespace
