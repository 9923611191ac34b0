/*
 * Checks the CSS colour parser against tables that pair a text with its expected components or
 * with a refusal. Each table row is parsed on its own and compared within a tolerance, while
 * results that must be exact, or equal to each other, are checked outside the tables. The cases
 * run from hexadecimal and named colours through the colour functions and relative colours to
 * mixing, hue interpolation and the nesting limit. The last ones cover the helpers around the
 * parser and the handling of alpha.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <variant>

#include "style/color.h"

namespace st = quirewell::style;
using quirewell::core::Color;
using quirewell::core::CssColor;

namespace {

// Components run from 0 to 1, and the colour is not multiplied by its alpha: red mixed evenly with
// transparent is 1, 0, 0 with alpha 0.5.
struct Expect {
    float r, g, b, a;
};

// Far below one byte step, 1/255 or about 0.0039, so a channel that is off by a single byte value
// still fails.
constexpr float kTol = 2e-4f;

// An empty want means that the text has to be refused.
void expect_color(std::string_view text, std::optional<Expect> want, float tol = kTol) {
    SCOPED_TRACE(std::string(text));
    const auto got = st::parse_css_color(text);
    if (!want) {
        // The message reads the parsed value, which is allowed because it is only evaluated when
        // the check fails, that is when there is a value.
        EXPECT_FALSE(got) << got->color.r << " " << got->color.g << " " << got->color.b << " " << got->alpha;
        return;
    }
    // Leaves only this function on failure, so the remaining rows of a table still run.
    ASSERT_TRUE(got);
    EXPECT_NEAR(got->color.r, want->r, tol);
    EXPECT_NEAR(got->color.g, want->g, tol);
    EXPECT_NEAR(got->color.b, want->b, tol);
    EXPECT_NEAR(got->alpha, want->a, tol);
}

struct Case {
    std::string_view text;
    std::optional<Expect> want;
};

void run(std::initializer_list<Case> cases, float tol = kTol) {
    for (const Case& c : cases) expect_color(c.text, c.want, tol);
}

// The expectation of a refusal, written in place of the components.
const std::optional<Expect> kNone;

}  // namespace

TEST(CssColor, HexAndNamed) {
    // The hash is optional, and short forms double each digit, so 123 is read as 11, 22, 33 in
    // hexadecimal. Two or five digits are refused. Commas and spaces after a name are ignored, but
    // a lone comma is no colour. currentcolor, inherit and var() are refused because their value
    // depends on the element.
    run({
        {"#FFF", Expect{1, 1, 1, 1}},
        {"fff", Expect{1, 1, 1, 1}},
        {"FfF", Expect{1, 1, 1, 1}},
        {"#0000", Expect{0, 0, 0, 0}},
        {"#000000cc", Expect{0, 0, 0, 204 / 255.0f}},
        {"#ff", kNone},
        {"#fffff", kNone},
        {"#ggg", kNone},
        {"123", Expect{0x11 / 255.0f, 0x22 / 255.0f, 0x33 / 255.0f, 1}},
        {"RED", Expect{1, 0, 0, 1}},
        {"Red", Expect{1, 0, 0, 1}},
        {"red,", Expect{1, 0, 0, 1}},
        {"red ,,", Expect{1, 0, 0, 1}},
        {"  red  ", Expect{1, 0, 0, 1}},
        {"transparent", Expect{0, 0, 0, 0}},
        {"Transparent", Expect{0, 0, 0, 0}},
        {"rebeccapurple", Expect{102 / 255.0f, 51 / 255.0f, 153 / 255.0f, 1}},
        {"currentcolor", kNone},
        {"none", kNone},
        {"inherit", kNone},
        {"", kNone},
        {",", kNone},
        {"var(--x)", kNone},
    });
    // Hexadecimal and named colours hold exactly the byte value divided by 255.
    EXPECT_EQ(st::parse_css_color("#102030")->color, (Color{16 / 255.0f, 32 / 255.0f, 48 / 255.0f}));
    // Both spellings must give the same colour. The second is built by replacing the four letters
    // wherever they occur, so darkslategray becomes darkslategrey.
    for (std::string_view grey : {"gray", "darkgray", "darkslategray", "dimgray", "lightgray", "lightslategray",
                                  "slategray"}) {
        std::string other(grey);
        other.replace(other.find("gray"), 4, "grey");
        SCOPED_TRACE(other);
        EXPECT_EQ(st::parse_css_color(grey), st::parse_css_color(other));
    }
}

TEST(CssColor, RgbHslHwb) {
    // Channels are clamped, so rgb(300 -5 0) is plain red. With commas the alpha is a fourth item
    // and a slash is refused, while doubled or trailing commas are tolerated. none counts as 0 in
    // a channel but leaves the alpha at 1.
    const Expect red{1, 0, 0, 1}, green{0, 1, 0, 1};
    // Hues wrap, so 480 degrees is 120, and half a turn is 180. When whiteness and blackness in
    // hwb() exceed 100% together they are scaled to fit: 60% and 60% become one half each, a mid
    // grey. 1e39 is refused because it is larger than a float can hold.
    run({
        {"rgb(255 0 0)", red},
        {"rgb(100% 0% 0%)", red},
        {"rgb(255, 0, 0)", red},
        {"rgba(255, 0, 0, 1)", red},
        {"RGB(255 0 0 / 100%)", red},
        {"rgb(300 -5 0)", red},
        {"rgb(255, 0, 0 / 0.5)", kNone},
        {"rgb(255 0)", kNone},
        {"rgb(1, 2)", kNone},
        {"rgb(1 2 3 /)", kNone},
        {"rgb(none 0 0)", Expect{0, 0, 0, 1}},
        {"rgb(0 0 0 / none)", Expect{0, 0, 0, 1}},
        {"rgb(0, 0, 0, none)", Expect{0, 0, 0, 1}},
        {"rgb(255, 0, 0,)", red},
        {"rgb(255,, 0, 0)", red},
        {"rgb(calc(255) 0 0)", kNone},
        {"rgba(0, 0, 0, .5)", Expect{0, 0, 0, 0.5f}},
        {"rgb(255 0 0", kNone},
        {"hsl(120 100% 50%)", green},
        {"hsl(120deg, 100%, 50%)", green},
        {"hsl(120 100 50)", green},
        {"hsla(480, 100%, 50%, 1)", green},
        {"hsl(0 0% 50%)", Expect{0.5f, 0.5f, 0.5f, 1}},
        {"hsl(0 150% 50%)", red},
        {"hsl(0.5turn 100% 50%)", Expect{0, 1, 1, 1}},
        {"hwb(0 60% 60%)", Expect{0.5f, 0.5f, 0.5f, 1}},
        {"hwb(0, 0%, 0%)", kNone},
        {"hwb(120 0% 0%)", green},
        // Numbers that are not finite are refused rather than stored.
        {"rgb(nan 0 0)", kNone},
        {"rgb(inf 0 0)", kNone},
        {"rgb(1e39 0 0)", kNone},
        {"hsl(1e39 100% 50%)", kNone},
    });
}

TEST(CssColor, RelativeSrgb) {
    // Inside a relative rgb() the channels count from 0 to 255, so calc(r - 55) on red gives 200.
    // An omitted alpha is taken from the source colour, as the 128/255 of #ff000080 shows, and a
    // none after the slash is 0 here, unlike in the plain form. Arithmetic needs calc(): a bare r
    // / 2 is refused.
    const Expect red{1, 0, 0, 1};
    // Saturation and lightness count in percent. Red has lightness 50, so calc(l - 20) gives 30
    // and a red channel of 0.6. Adding 120 to the hue of green gives 240, a blue of the same
    // strength.
    run({
        {"rgb(from red r g b)", red},
        {"rgb(from red b g r)", Expect{0, 0, 1, 1}},
        {"rgb(from #ff000080 r g b)", Expect{1, 0, 0, 128 / 255.0f}},
        {"rgb(from red r g b / 0.5)", Expect{1, 0, 0, 0.5f}},
        {"rgb(from red r g b / none)", Expect{1, 0, 0, 0}},
        {"rgb(from red calc(r / 2) g b)", Expect{0.5f, 0, 0, 1}},
        {"rgb(from red r / 2 g b)", kNone},
        {"rgb(from red calc(r - 55) 0 0)", Expect{200 / 255.0f, 0, 0, 1}},
        {"rgb(from red r g b / calc(alpha / 2))", Expect{1, 0, 0, 0.5f}},
        {"hsl(from green h s l)", Expect{0, 128 / 255.0f, 0, 1}},
        {"hsl(from green calc(h + 120) s l)", Expect{0, 0, 128 / 255.0f, 1}},
        {"hsl(from red h s calc(l - 20))", Expect{0.6f, 0, 0, 1}},
        {"hwb(from white h w b)", Expect{1, 1, 1, 1}},
        {"from red r g b", kNone},
        {"rgb(from nosuchcolour r g b)", kNone},
        {"rgb(from rgb(from red r g b) r g b)", red},
        {"rgb(from red r g x)", kNone},
        {"rgb(from red r g b %)", kNone},
    });
    // hwb(from red calc(h + w) w b): whiteness x 100 (0) is added to the hue, so red stays red.
    expect_color("hwb(from red calc(h + w) w b)", Expect{1, 0, 0, 1});
    // hwb(from #ff8080 calc(h + w) w b): whiteness is 0.5, so 50 degrees are added to the hue.
    const auto shifted = st::parse_css_color("hwb(from #ff8080 calc(h + w) w b)");
    // The byte 0x80 is 128/255, or 50.196%, and in the sum it counts as 50.196 degrees. That is
    // why the same number appears here as both hue and whiteness.
    const auto direct = st::parse_css_color("hwb(50.196deg 50.196% 0%)");
    ASSERT_TRUE(shifted && direct);
    // Green is the channel that changes with hue between red and yellow, so it alone reveals the
    // shift. The tolerance is wider because 50.196 is rounded.
    EXPECT_NEAR(shifted->color.g, direct->color.g, 1e-3f);
}

TEST(CssColor, LabFamilyAndColorFunction) {
    // The tolerance is raised to 2e-3 for the conversions between colour spaces and the rounded
    // expectations. Lightness is clamped, so lab(150 0 0) is white and so is oklab(100 0 0).
    // color() takes exactly three channels, and its relative form accepts only the channel names
    // of the space it names: x y z works for xyz, r g b does not.
    run({
        {"lab(50 0 0)", Expect{0.46626f, 0.46634f, 0.46636f, 1}},
        {"lab(50% 0 0)", Expect{0.46626f, 0.46634f, 0.46636f, 1}},
        {"lab(150 0 0)", Expect{0.99987f, 1, 1, 1}},
        {"oklab(1 0 0)", Expect{1, 1, 1, 1}},
        {"oklab(100 0 0)", Expect{1, 1, 1, 1}},
        {"lab(50 0 0)x", Expect{0.46626f, 0.46634f, 0.46636f, 1}},
        {"color(srgb 1 0 0)", Expect{1, 0, 0, 1}},
        {"color(srgb 2 -1 0.5)", Expect{1, 0, 0.5f, 1}},
        {"color(srgb-linear 0.5 0.5 0.5)", Expect{0.735357f, 0.735357f, 0.735357f, 1}},
        {"color(xyz 0.9505 1 1.089)", Expect{1, 1, 1, 1}},
        {"color(xyz-d65 0.9505 1 1.089)", Expect{1, 1, 1, 1}},
        {"color(cmyk 1 0 0)", kNone},
        {"color(srgb 1 0)", kNone},
        {"color(srgb 1 0 0 0)", kNone},
        {"color(srgb 50% 0 0)", Expect{0.5f, 0, 0, 1}},
        {"color(srgb inf 0 0)", kNone},
        {"color(from red srgb r g b / 0.5)", Expect{1, 0, 0, 0.5f}},
        {"color(from red xyz x y z)", Expect{1, 0, 0, 1}},
        {"color(from red xyz r g b)", kNone},
        {"oklab(from #808080 l a b)", Expect{128 / 255.0f, 128 / 255.0f, 128 / 255.0f, 1}},
        {"lab(from red l a b)", Expect{1, 0, 0, 1}},
    }, 2e-3f);
    // In lab() 100% on the a axis stands for 125, and in oklab() for 0.4. Both sides go through
    // the same conversion, so they can be compared exactly.
    EXPECT_EQ(st::parse_css_color("lab(50 100% 0)"), st::parse_css_color("lab(50 125 0)"));
    EXPECT_EQ(st::parse_css_color("oklab(0.5 100% 0)"), st::parse_css_color("oklab(0.5 0.4 0)"));
    // Negative chroma is clamped to 0, and a hue of none is read as 0.
    EXPECT_EQ(st::parse_css_color("lch(50 -10 30)"), st::parse_css_color("lch(50 0 30)"));
    EXPECT_EQ(st::parse_css_color("lch(50 0 none)"), st::parse_css_color("lch(50 0 0)"));
    // Out of gamut: clipped per channel into 0..1.
    const auto vivid = st::parse_css_color("oklch(0.7 0.3 30)");
    ASSERT_TRUE(vivid);
    for (float v : {vivid->color.r, vivid->color.g, vivid->color.b}) EXPECT_TRUE(v >= 0 && v <= 1) << v;
    // The red of display-p3 lies outside sRGB: converted, its red exceeds 1 and the others fall
    // below 0, so clipping gives exactly 1, 0, 0.
    const auto p3 = st::parse_css_color("color(display-p3 1 0 0)");
    ASSERT_TRUE(p3);
    EXPECT_EQ(p3->color, (Color{1, 0, 0}));
    // The opposite hue of red in lch() is a blue-green.
    const auto opposite = st::parse_css_color("lch(from red l c calc(h + 180))");
    ASSERT_TRUE(opposite);
    // Only loose limits are checked, enough to tell that the hue moved to the other side.
    EXPECT_LT(opposite->color.r, 0.1f);
    EXPECT_GT(opposite->color.b, 0.5f);
}

TEST(CssColor, ColorMix) {
    // A single percentage leaves the rest to the other colour. A sum below 100% is scaled up and
    // lowers the alpha: 20% and 20% mix evenly with alpha 0.4. A sum above 100% is only scaled
    // down, and a sum of zero is refused. In hsl, red is 0 and blue 240 degrees, so the shorter
    // way passes 300, magenta, and the longer one 120, green.
    run({
        {"color-mix(in srgb, red, blue)", Expect{0.5f, 0, 0.5f, 1}},
        {"color-mix(in srgb, red 25%, blue)", Expect{0.25f, 0, 0.75f, 1}},
        {"color-mix(in srgb, red, blue 25%)", Expect{0.75f, 0, 0.25f, 1}},
        {"color-mix(in srgb, red 20%, blue 20%)", Expect{0.5f, 0, 0.5f, 0.4f}},
        {"color-mix(in srgb, red 80%, blue 80%)", Expect{0.5f, 0, 0.5f, 1}},
        {"color-mix(in srgb, red 0%, blue 0%)", kNone},
        {"color-mix(in srgb, red 150%, blue)", Expect{1, 0, 0, 1}},
        {"color-mix(in srgb, red, transparent)", Expect{1, 0, 0, 0.5f}},
        {"color-mix(in srgb, transparent, transparent)", Expect{0, 0, 0, 0}},
        {"color-mix(in hsl, red, blue)", Expect{1, 0, 1, 1}},
        {"color-mix(in hsl longer hue, red, blue)", Expect{0, 1, 0, 1}},
        {"color-mix(in hsl increasing hue, blue, red)", Expect{1, 0, 1, 1}},
        {"color-mix(in hsl decreasing hue, red, blue)", Expect{1, 0, 1, 1}},
        {"color-mix(in hsl longer, red, blue)", kNone},
        {"color-mix(in hsl longer hue hue, red, blue)", kNone},
        {"color-mix(in srgb longer hue, red, blue)", Expect{0.5f, 0, 0.5f, 1}},
        {"color-mix(in cmyk, red, blue)", kNone},
        {"color-mix(in sRGB, red, blue)", Expect{0.5f, 0, 0.5f, 1}},
        {"color-mix(in srgb, 50% red, blue)", kNone},
        {"color-mix(in srgb, rgb(255 0 0) 50%, blue)", Expect{0.5f, 0, 0.5f, 1}},
        {"color-mix(in srgb, red, blue, green)", kNone},
        {"color-mix(in srgb, red)", kNone},
        {"color-mix(in srgb, currentcolor, red)", kNone},
        {"color-mix(in srgb, color-mix(in srgb, red, blue), blue)", Expect{0.25f, 0, 0.75f, 1}},
    });
    // Equal hues stay where they are, even by the longer way; a full turn would have given 220 at
    // the midpoint.
    EXPECT_FLOAT_EQ(st::interpolate_hue(st::HueInterpolationMethod::Longer, 40, 40, 0.5f), 40);
    // From 350 to 10 is 20 degrees across zero, so the midpoint of 360 has to be wrapped to 0.
    EXPECT_FLOAT_EQ(st::interpolate_hue(st::HueInterpolationMethod::Shorter, 350, 10, 0.5f), 0);
    EXPECT_FLOAT_EQ(st::interpolate_hue(st::HueInterpolationMethod::Increasing, 350, 10, 0.5f), 0);
    // Downwards from 10 to 350 is also 20 degrees, and half of it ends at 0.
    EXPECT_FLOAT_EQ(st::interpolate_hue(st::HueInterpolationMethod::Decreasing, 10, 350, 0.5f), 0);
}

// Relative colours and color-mix() operands nest at most 32 levels; deeper input is refused, not a stack overflow.
TEST(CssColor, NestingIsBounded) {
    // Wraps red in the given number of function calls, so levels is exactly the nesting depth
    // being tested.
    auto nest = [](int levels, std::string_view open, std::string_view close) {
        std::string text;
        for (int i = 0; i < levels; ++i) text += open;
        text += "red";
        for (int i = 0; i < levels; ++i) text += close;
        return text;
    };
    auto nested_mix = [&](int levels) { return nest(levels, "color-mix(in srgb, ", ", red)"); };
    auto nested_relative = [&](int levels) { return nest(levels, "rgb(from ", " r g b)"); };
    // 32 levels pass and 33 fail, for mixes and relative colours alike, which fixes the limit from
    // both sides.
    EXPECT_TRUE(st::parse_css_color(nested_mix(32)));
    EXPECT_FALSE(st::parse_css_color(nested_mix(33)));
    EXPECT_TRUE(st::parse_css_color(nested_relative(32)));
    EXPECT_FALSE(st::parse_css_color(nested_relative(33)));
    EXPECT_FALSE(st::parse_css_color(nested_mix(100000)));
    EXPECT_FALSE(st::parse_css_color(nested_relative(100000)));
    // Deep parentheses inside a channel expression are bounded by the math reader.
    EXPECT_FALSE(st::parse_css_color("rgb(from red " + std::string(100000, '(') + "r" + std::string(100000, ')') +
                                     " g b)"));
}

TEST(CssColor, Helpers) {
    using V = st::ColorOrCurrentColor;
    EXPECT_EQ(st::parse_color_or_currentcolor("CurrentColor"), V(st::CurrentColor{}));
    EXPECT_EQ(st::parse_color_or_currentcolor("red"), V(Color{1, 0, 0}));
    // This result has no alpha, so the colour is laid over white: black at one half becomes 0.5 in
    // each channel, and transparent becomes white.
    EXPECT_EQ(st::parse_color_or_currentcolor("rgb(0 0 0 / 0.5)"), V(Color{0.5f, 0.5f, 0.5f}));
    EXPECT_EQ(st::parse_color_or_currentcolor("transparent"), V(Color{1, 1, 1}));
    EXPECT_FALSE(st::parse_color_or_currentcolor("none"));

    EXPECT_TRUE(st::needs_context_resolution("VAR(--x)"));
    // Flagged for the function name alone, although both operands are fixed colours. The search
    // ignores case and also looks inside other functions, as the gradient below shows.
    EXPECT_TRUE(st::needs_context_resolution("color-mix(in srgb, red, blue)"));
    EXPECT_TRUE(st::needs_context_resolution("linear-gradient(currentColor, red)"));
    EXPECT_FALSE(st::needs_context_resolution("red"));
    EXPECT_FALSE(st::needs_context_resolution(""));

    EXPECT_TRUE(st::is_css_wide_keyword("inherit"));
    EXPECT_TRUE(st::is_css_wide_keyword("revert-layer"));
    // The comparison is exact, so the caller has to pass the keyword in lower case and without
    // surrounding spaces.
    EXPECT_FALSE(st::is_css_wide_keyword("Inherit"));
    EXPECT_FALSE(st::is_css_wide_keyword("revert-layers"));
    EXPECT_FALSE(st::is_css_wide_keyword(" inherit"));
}

TEST(CssColor, AlphaIsKept) {
    // Alpha is a separate, non-premultiplied component: transparent stays transparent and rgba() keeps its alpha.
    const auto t = st::parse_css_color("transparent");
    ASSERT_TRUE(t);
    // An exact comparison works here because 0 and, further down, 0.5 are represented exactly in a
    // float.
    EXPECT_EQ(t->alpha, 0.0f);
    const auto half = st::parse_css_color("rgba(0,0,0,.5)");
    ASSERT_TRUE(half);
    EXPECT_EQ(half->alpha, 0.5f);
    // The colour stays black instead of being blended with white, which is what the helper
    // returning a colour or currentcolor does.
    EXPECT_EQ(half->color, (Color{0, 0, 0}));
}
