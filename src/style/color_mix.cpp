// color-mix(): the interpolation prelude, the two operands and the premultiplied mix in a chosen space, with hue
// interpolation in the polar spaces.

#include <algorithm>
#include <cmath>
#include <string>

#include "css_syntax/css_scan.h"
#include "style/color.h"
#include "style/color_internal.h"
#include "style/limits.h"
#include "style/value_text.h"

namespace quirewell::style {

using namespace color_detail;
using css_syntax::ascii_iequals;
using css_syntax::ascii_lower;
using css_syntax::trim_unicode;

namespace {

// Mixes two colours for color-mix(). The argument text is split into a prelude and two operands,
// and each operand's colour is parsed one nesting level deeper before both are converted to the
// chosen space. There the components are averaged with weights that combine percentage and alpha,
// and the result is converted back to sRGB. Polar spaces keep the hue in the last slot so that it
// can be interpolated as an angle. Failure at any stage gives an absent result. The guard constant
// is the threshold below which a weight or alpha sum counts as zero, ahead of the divisions.
constexpr float kGuard = 1.1920929e-07f;  // 2^-23

bool is_rectangular_space(std::string_view s) {
    return s == "srgb" || s == "srgb-linear" || s == "display-p3" || s == "a98-rgb" || s == "prophoto-rgb" ||
           s == "rec2020" || s == "xyz" || s == "xyz-d50" || s == "xyz-d65";
}

}  // namespace

std::optional<ColorInterpolation> parse_color_interpolation(std::string_view text) {
    std::vector<std::string_view> words;
    std::size_t p = 0;
    while (p < text.size()) {
        while (p < text.size() && css_syntax::is_css_space(text[p])) ++p;
        const std::size_t start = p;
        while (p < text.size() && !css_syntax::is_css_space(text[p])) ++p;
        if (p > start) words.push_back(text.substr(start, p - start));
    }
    // Only two words ("in oklab") or four ("in hsl longer hue") can succeed; three or five are
    // rejected further down.
    if (words.size() < 2 || !ascii_iequals(words[0], "in")) return std::nullopt;
    ColorInterpolation out;
    // An unknown space name passes here and is rejected later, when mix_colors finds no components
    // for it.
    out.space = ascii_lower(words[1]);
    if (words.size() == 2) return out;
    if (words.size() != 4 || !ascii_iequals(words[3], "hue")) return std::nullopt;
    const std::string method = ascii_lower(words[2]);
    if (method == "shorter") out.method = HueInterpolationMethod::Shorter;
    else if (method == "longer") out.method = HueInterpolationMethod::Longer;
    else if (method == "increasing") out.method = HueInterpolationMethod::Increasing;
    else if (method == "decreasing") out.method = HueInterpolationMethod::Decreasing;
    else return std::nullopt;
    return out;
}

// Splits at the last white space outside parentheses, so "rgb(1 2 3) 40%" gives "rgb(1 2 3)" and
// 0.4. The returned colour is a view, so the caller's text must outlive it.
std::optional<ColorMixOperand> split_mix_operand(std::string_view raw) {
    const std::string_view text = trim_unicode(raw);
    if (text.empty()) return std::nullopt;
    std::size_t depth = 0, last_space = std::string_view::npos, last_len = 0, p = 0;
    while (p < text.size()) {
        const auto [cp, len] = css_syntax::decode_utf8(text, p);
        if (cp == '(') ++depth;
        else if (cp == ')') { if (depth) --depth; }
        else if (depth == 0 && css_syntax::is_unicode_space(cp)) last_space = p, last_len = len;
        p += len;
    }
    if (last_space != std::string_view::npos) {
        const std::string_view color = trim_unicode(text.substr(0, last_space));
        // White space may be a multi-byte code point, so the tail starts after its full encoded
        // length.
        const std::string_view rest = trim_unicode(text.substr(last_space + last_len));
        if (!color.empty() && !rest.empty() && rest.back() == '%') {
            if (const auto n = parse_decimal(rest.substr(0, rest.size() - 1)))
                return ColorMixOperand{color, std::clamp(*n / 100.0f, 0.0f, 1.0f)};
        }
    }
    // Without a readable trailing percentage the whole text is the colour, and mix_colors chooses
    // the weight.
    return ColorMixOperand{text, std::nullopt};
}

std::optional<MixComponents> srgb_to_mix_space(std::string_view space, const CssColor& color) {
    const Color& c = color.color;
    if (is_rectangular_space(space)) {
        const auto v = srgb_to_color_space(space, c);
        if (!v) return std::nullopt;
        return MixComponents{*v, false};
    }
    if (space == "lab") return MixComponents{srgb_to_lab(c), false};
    if (space == "oklab") return MixComponents{srgb_to_oklab(c), false};
    if (space == "lch" || space == "oklch") {
        const auto lab = space == "lch" ? srgb_to_lab(c) : srgb_to_oklab(c);
        const auto [ch, h] = chroma_hue(lab[1], lab[2]);
        return MixComponents{{lab[0], ch, h}, true};
    }
    if (space == "hsl") {
        const auto hsl = srgb_to_hsl(c);
        // Hue moves from first to last here, and mix_colors undoes this order when it calls
        // hsl_to_rgb.
        return MixComponents{{hsl[1], hsl[2], hsl[0]}, true};
    }
    if (space == "hwb") {
        const auto hwb = srgb_to_hwb(c);
        return MixComponents{{hwb[1], hwb[2], hwb[0]}, true};
    }
    return std::nullopt;
}

float interpolate_hue(HueInterpolationMethod method, float h1, float h2, float t) {
    // Brings the difference into 0..360 as an increasing turn: from 350 to 10, fmod gives -340 and
    // the correction 20.
    float d = std::fmod(h2 - h1, 360.0f);
    if (d < 0) d += 360.0f;
    switch (method) {
        // For 350 to 10, shorter and increasing keep 20, while longer and decreasing take -340. A
        // difference of exactly 180 stays positive for both shorter and longer, and equal hues
        // stay put under every method.
        case HueInterpolationMethod::Shorter: if (d > 180.0f) d -= 360.0f; break;
        case HueInterpolationMethod::Longer: if (d > 0 && d < 180.0f) d -= 360.0f; break;
        case HueInterpolationMethod::Increasing: break;
        case HueInterpolationMethod::Decreasing: if (d > 0) d -= 360.0f; break;
    }
    return normalize_hue(h1 + t * d);
}

std::optional<CssColor> mix_colors(std::string_view space, HueInterpolationMethod method, const CssColor& first,
                                   std::optional<float> p1, const CssColor& second, std::optional<float> p2) {
    if (p1) p1 = std::clamp(*p1, 0.0f, 1.0f);
    if (p2) p2 = std::clamp(*p2, 0.0f, 1.0f);
    float w1 = 0.5f, w2 = 0.5f, m = 1.0f;
    // Percentages totalling less than 1 make the result more transparent: 0.2 and 0.3 give m =
    // 0.5, with shares of 0.4 and 0.6. Totals above 1 are only rescaled.
    if (p1 && p2) w1 = *p1, w2 = *p2, m = std::min(1.0f, *p1 + *p2);
    else if (p1) w1 = *p1, w2 = 1.0f - *p1;
    else if (p2) w1 = 1.0f - *p2, w2 = *p2;
    if (w1 + w2 <= kGuard) return std::nullopt;
    const auto a = srgb_to_mix_space(space, first);
    const auto b = srgb_to_mix_space(space, second);
    if (!a || !b) return std::nullopt;
    // Each factor is a colour's share times its alpha, so a fully transparent operand adds no
    // tint: opaque red mixed equally with transparent blue stays red at alpha 0.5.
    const float f = first.alpha * w1 / (w1 + w2);
    const float g = second.alpha * w2 / (w1 + w2);
    const float h = std::clamp(f + g, 0.0f, 1.0f);
    const float alpha = std::clamp(m * h, 0.0f, 1.0f);
    // Both colours are practically transparent here, and dividing by h would give meaningless
    // components or NaN.
    if (h <= kGuard) return CssColor{Color{0, 0, 0}, alpha};
    std::array<float, 3> c;
    const std::size_t linear_count = a->polar ? 2 : 3;
    for (std::size_t i = 0; i < linear_count; ++i) c[i] = (a->c[i] * f + b->c[i] * g) / h;
    // The hue is never averaged directly; its progress is the second colour's alpha-weighted
    // share, so f = 0.5 and g = 0.25 move it a third of the way.
    if (a->polar) c[2] = interpolate_hue(method, a->c[2], b->c[2], g / h);
    Color out;
    if (space == "oklab") {
        // Lightness runs 0..1 in the OK spaces but 0..100 in lab and lch, hence the different
        // clamps.
        out = oklab_to_srgb(std::clamp(c[0], 0.0f, 1.0f), c[1], c[2]);
    } else if (space == "oklch" || space == "lch") {
        const auto [aa, bb] = ab_from_chroma_hue(std::max(c[1], 0.0f), c[2]);
        out = space == "oklch" ? oklab_to_srgb(std::clamp(c[0], 0.0f, 1.0f), aa, bb)
                               : lab_to_srgb(std::clamp(c[0], 0.0f, 100.0f), aa, bb);
    } else if (space == "lab") {
        out = lab_to_srgb(std::clamp(c[0], 0.0f, 100.0f), c[1], c[2]);
    } else if (space == "hsl") {
        out = hsl_to_rgb(c[2], std::clamp(c[0], 0.0f, 1.0f), std::clamp(c[1], 0.0f, 1.0f));
    } else if (space == "hwb") {
        out = hwb_to_rgb(c[2], c[0], c[1]);
    } else {
        const auto v = color_space_to_srgb(space, c[0], c[1], c[2]);
        if (!v) return std::nullopt;
        out = *v;
    }
    return finite_color(CssColor{out, alpha});
}

namespace color_detail {

std::optional<CssColor> parse_color_mix_at(std::string_view text, std::uint32_t depth) {
    // Tested on entry, before any splitting, so color-mix() nested in its own operands cannot
    // recurse without bound.
    if (depth > kMaxValueNesting) return std::nullopt;
    const auto args = extract_function_arguments(text, "color-mix(");
    if (!args) return std::nullopt;
    const auto items = split_top_level_commas(*args);
    // Commas inside an operand's own parentheses do not count, so "rgb(1, 2, 3)" remains one item.
    if (items.size() != 3) return std::nullopt;
    const auto interpolation = parse_color_interpolation(items[0]);
    const auto op1 = split_mix_operand(items[1]);
    const auto op2 = split_mix_operand(items[2]);
    if (!interpolation || !op1 || !op2) return std::nullopt;
    const auto c1 = parse_css_color_at(op1->color, depth + 1);
    if (!c1) return std::nullopt;
    const auto c2 = parse_css_color_at(op2->color, depth + 1);
    if (!c2) return std::nullopt;
    return mix_colors(interpolation->space, interpolation->method, *c1, op1->percentage, *c2, op2->percentage);
}

}  // namespace color_detail

std::optional<CssColor> parse_color_mix(std::string_view text) { return parse_color_mix_at(text, 0); }

}  // namespace quirewell::style
