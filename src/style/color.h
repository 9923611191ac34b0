#pragma once

// Colour values: every CSS colour syntax (hexadecimal, the named colours, transparent, rgb()/rgba(), hsl()/hsla(),
// hwb(), lab(), lch(), oklab(), oklch(), color() with the predefined spaces, color-mix() and the relative form
// "from <colour>" of each) read into one CssColor: gamma-encoded sRGB red, green and blue in 0..1 and a separate,
// non-premultiplied alpha in 0..1. Whatever space the text names, the result is already in sRGB (out-of-gamut
// colours are clipped channel by channel); it keeps no colour space, no "none" components and no current colour.
//
// All parsers are pure and silent: an absent result means "not a colour". Numbers that are not finite never reach
// a result (such a colour is absent). Relative colours and color-mix() operands re-enter parse_css_color; the
// nesting is bounded by kMaxValueNesting and deeper input is absent.

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "core/geometry.h"
#include "core/text_style.h"

namespace quirewell::style {

using core::Color;
using core::CssColor;

// Any colour text (letter case free, surrounding white space and trailing commas ignored); nothing otherwise.
std::optional<CssColor> parse_css_color(std::string_view text);

// The marker of the currentcolor keyword.
struct CurrentColor {
    friend bool operator==(CurrentColor, CurrentColor) = default;
};
// An opaque colour or currentcolor.
using ColorOrCurrentColor = std::variant<Color, CurrentColor>;

// "currentcolor" (any case) gives the marker; any other colour is composited over white and its alpha dropped.
std::optional<ColorOrCurrentColor> parse_color_or_currentcolor(std::string_view text);

// A colour text whose currentcolor keywords (also inside color-mix() and relative colours) stand for `current`:
// "color-mix(in srgb, currentcolor 50%, white)" mixes the element's colour. Nothing when the text is no colour.
std::optional<CssColor> parse_css_color_with_current(std::string_view text, Color current);

// Whether the text mentions "var(", "currentcolor" or "color-mix(" (ASCII case-insensitive) and so can only be
// resolved against an element.
bool needs_context_resolution(std::string_view text);

// True for exactly "initial", "inherit", "unset", "revert" and "revert-layer" (byte for byte).
bool is_css_wide_keyword(std::string_view text);

// --- functional notations, handed the normalised colour text (prefix included, letter case as written) ---------

std::optional<CssColor> parse_rgb_notation(std::string_view text);
std::optional<CssColor> parse_hsl_notation(std::string_view text);
std::optional<CssColor> parse_hwb_notation(std::string_view text);
// lab()/lch() (LabVariant::Cie) or oklab()/oklch() (LabVariant::Ok).
enum class LabVariant : std::uint8_t { Cie, Ok };
std::optional<CssColor> parse_lab_family_color(std::string_view text, LabVariant variant);
std::optional<CssColor> parse_color_function(std::string_view text);
std::optional<CssColor> parse_color_mix(std::string_view text);

// --- component readers --------------------------------------------------------------------------------------

// "none" 0, a percentage / 100, a number / 255; clamped to 0..1.
std::optional<float> parse_rgb_channel(std::string_view text);
// "none" 0, a percentage / 100, a number / 100; clamped to 0..1.
std::optional<float> parse_color_channel(std::string_view text);
// "none" 0, an angle (deg, grad, rad, turn) or a bare number, in degrees; not normalised.
std::optional<float> parse_color_hue(std::string_view text);

// --- conversions ----------------------------------------------------------------------------------------------

// HSL (hue in degrees, saturation and lightness as fractions) and HWB to sRGB.
Color hsl_to_rgb(float hue, float saturation, float lightness);
Color hwb_to_rgb(float hue, float whiteness, float blackness);
// sRGB to hue (degrees, 0 for greys), saturation, lightness; and to hue, whiteness, blackness.
std::array<float, 3> srgb_to_hsl(const Color& c);
std::array<float, 3> srgb_to_hwb(const Color& c);

// CIE Lab (D50) and OKLab to clamped sRGB, and back (unclamped).
Color lab_to_srgb(float l, float a, float b);
Color oklab_to_srgb(float l, float a, float b);
std::array<float, 3> srgb_to_lab(const Color& c);
std::array<float, 3> srgb_to_oklab(const Color& c);
// CIE XYZ (D65) to clamped sRGB.
Color xyz_d65_to_srgb(float x, float y, float z);
// Three components of a predefined space ("srgb", "srgb-linear", "display-p3", "a98-rgb", "prophoto-rgb",
// "rec2020", "xyz", "xyz-d50", "xyz-d65"; lower case) to clamped sRGB; nothing for any other name.
std::optional<Color> color_space_to_srgb(std::string_view space, float c1, float c2, float c3);
// sRGB into a predefined space, unclamped; nothing for any other name.
std::optional<std::array<float, 3>> srgb_to_color_space(std::string_view space, const Color& c);

// --- color-mix() ------------------------------------------------------------------------------------------------

enum class HueInterpolationMethod : std::uint8_t { Shorter = 0, Longer = 1, Increasing = 2, Decreasing = 3 };

struct ColorInterpolation {
    std::string space;  // lower case, not validated when read
    HueInterpolationMethod method = HueInterpolationMethod::Shorter;
};

struct ColorMixOperand {
    std::string_view color;             // the operand's colour text (a view into the argument)
    std::optional<float> percentage;    // a fraction 0..1
};

// "in <space>" optionally followed by "<method> hue".
std::optional<ColorInterpolation> parse_color_interpolation(std::string_view text);
// "<colour> [<percentage>]".
std::optional<ColorMixOperand> split_mix_operand(std::string_view text);

// The components of a colour in a mix space (the hue last in a polar space) and whether it is polar.
struct MixComponents {
    std::array<float, 3> c{};
    bool polar = false;
};
std::optional<MixComponents> srgb_to_mix_space(std::string_view space, const CssColor& color);

// A hue between h1 and h2 at progress t, in 0..360.
float interpolate_hue(HueInterpolationMethod method, float h1, float h2, float t);

// Mixes two colours with premultiplied alpha in `space`; nothing for an unknown space or two zero percentages.
std::optional<CssColor> mix_colors(std::string_view space, HueInterpolationMethod method, const CssColor& first,
                                   std::optional<float> first_percentage, const CssColor& second,
                                   std::optional<float> second_percentage);

// --- relative colours -----------------------------------------------------------------------------------------

// The four (keyword, value) pairs that name a relative colour's channels inside channel expressions.
struct ChannelTable {
    std::array<std::pair<std::string_view, float>, 4> entries;
};

// "from <origin> <channels>": the origin text and the channels text, both non-empty.
std::optional<std::pair<std::string_view, std::string_view>> split_relative_color_origin(std::string_view text);

struct RelativeChannels {
    std::array<std::string_view, 3> channels;
    std::optional<std::string_view> alpha;
};
// Exactly three channel texts and an optional alpha after "/".
std::optional<RelativeChannels> split_relative_channels(std::string_view text);

// A channel text with the table's keywords substituted, evaluated as a math expression to a finite plain number.
std::optional<float> evaluate_channel_expression(std::string_view text, const ChannelTable& table);

// The alpha of a relative colour: "none" 0, "alpha" the origin's, a literal alpha, or an expression.
std::optional<float> resolve_relative_alpha(std::string_view text, float origin_alpha, const ChannelTable& table);

}  // namespace quirewell::style
