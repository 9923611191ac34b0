#include "style/basic_values.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "css_native/css_scan.h"
#include "css_native/value_tokens.h"

namespace quirewell::style {

using css_native::ascii_lower;
using css_native::trim_unicode;

namespace {

std::optional<float> whole_number(std::string_view text) { return css_native::parse_css_float(trim_unicode(text)); }

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    c = css_native::ascii_lower(c);
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// A colour component as a fraction 0..1: a percentage, or a plain number divided by `full_scale`.
std::optional<float> unit_component(std::string_view text, float full_scale) {
    text = trim_unicode(text);
    if (!text.empty() && text.back() == '%') {
        auto v = whole_number(text.substr(0, text.size() - 1));
        if (!v) return std::nullopt;
        return std::clamp(*v / 100.0f, 0.0f, 1.0f);
    }
    auto v = whole_number(text);
    if (!v) return std::nullopt;
    return std::clamp(*v / full_scale, 0.0f, 1.0f);
}

// One rgb() component: a number 0..255 or a percentage.
std::optional<float> rgb_component(std::string_view text) { return unit_component(text, 255.0f); }

// An alpha value: a number 0..1 or a percentage.
std::optional<float> alpha_component(std::string_view text) { return unit_component(text, 1.0f); }

// The arguments of a colour function, comma- or space-separated with an optional "/ alpha".
std::vector<std::string> color_args(std::string_view args) {
    std::string normalised(args);
    std::replace(normalised.begin(), normalised.end(), ',', ' ');
    std::string spaced;
    for (char c : normalised) {
        if (c == '/') spaced += " / ";
        else spaced.push_back(c);
    }
    auto parts = css_native::split_css_components(spaced);
    parts.erase(std::remove(parts.begin(), parts.end(), "/"), parts.end());
    return parts;
}

float hue_to_rgb(float p, float q, float t) {
    if (t < 0) t += 1;
    if (t > 1) t -= 1;
    if (t < 1.0f / 6) return p + (q - p) * 6 * t;
    if (t < 0.5f) return q;
    if (t < 2.0f / 3) return p + (q - p) * (2.0f / 3 - t) * 6;
    return p;
}

}  // namespace

// parse_length_percentage lives with the other length readers in style/property_values.cpp.

std::optional<core::CssColor> parse_css_color(std::string_view raw) {
    const std::string text = ascii_lower(trim_unicode(raw));
    if (text.empty()) return std::nullopt;
    auto rgb = [](float r, float g, float b, float a = 1.0f) { return core::CssColor{core::Color{r, g, b}, a}; };
    if (text[0] == '#') {
        const std::string_view hex = std::string_view(text).substr(1);
        for (char c : hex)
            if (hex_digit(c) < 0) return std::nullopt;
        auto one = [&](std::size_t i) { return float(hex_digit(hex[i]) * 17) / 255.0f; };
        auto two = [&](std::size_t i) { return float(hex_digit(hex[i]) * 16 + hex_digit(hex[i + 1])) / 255.0f; };
        if (hex.size() == 3) return rgb(one(0), one(1), one(2));
        if (hex.size() == 4) return rgb(one(0), one(1), one(2), one(3));
        if (hex.size() == 6) return rgb(two(0), two(2), two(4));
        if (hex.size() == 8) return rgb(two(0), two(2), two(4), two(6));
        return std::nullopt;
    }
    auto comps = css_native::tokenize_value_components(text);
    if (!comps || comps->size() != 1) return std::nullopt;
    const auto& c = (*comps)[0];
    if (c.is_function()) {
        const auto args = color_args(c.args);
        if (args.size() != 3 && args.size() != 4) return std::nullopt;
        float alpha = 1.0f;
        if (args.size() == 4) {
            auto a = alpha_component(args[3]);
            if (!a) return std::nullopt;
            alpha = *a;
        }
        if (c.text == "rgb" || c.text == "rgba") {
            auto r = rgb_component(args[0]), g = rgb_component(args[1]), b = rgb_component(args[2]);
            if (!r || !g || !b) return std::nullopt;
            return rgb(*r, *g, *b, alpha);
        }
        if (c.text == "hsl" || c.text == "hsla") {
            std::string_view hue = args[0];
            if (hue.ends_with("deg")) hue.remove_suffix(3);
            auto h = whole_number(hue);
            auto sat = args[1].ends_with('%') ? whole_number(std::string_view(args[1]).substr(0, args[1].size() - 1))
                                              : std::nullopt;
            auto light = args[2].ends_with('%') ? whole_number(std::string_view(args[2]).substr(0, args[2].size() - 1))
                                                : std::nullopt;
            if (!h || !sat || !light) return std::nullopt;
            const float hh = std::fmod(std::fmod(*h, 360.0f) + 360.0f, 360.0f) / 360.0f;
            const float s = std::clamp(*sat / 100.0f, 0.0f, 1.0f), l = std::clamp(*light / 100.0f, 0.0f, 1.0f);
            if (s == 0) return rgb(l, l, l, alpha);
            const float q = l < 0.5f ? l * (1 + s) : l + s - l * s;
            const float p = 2 * l - q;
            return rgb(hue_to_rgb(p, q, hh + 1.0f / 3), hue_to_rgb(p, q, hh), hue_to_rgb(p, q, hh - 1.0f / 3), alpha);
        }
        return std::nullopt;
    }
    if (!c.is_ident()) return std::nullopt;
    struct Named { std::string_view name; std::uint32_t rgb; };
    static constexpr Named kNamed[] = {
        {"black", 0x000000}, {"white", 0xffffff}, {"red", 0xff0000},    {"green", 0x008000}, {"blue", 0x0000ff},
        {"gray", 0x808080},  {"grey", 0x808080},  {"silver", 0xc0c0c0}, {"maroon", 0x800000}, {"purple", 0x800080},
        {"fuchsia", 0xff00ff}, {"lime", 0x00ff00}, {"olive", 0x808000}, {"yellow", 0xffff00}, {"navy", 0x000080},
        {"teal", 0x008080},  {"aqua", 0x00ffff},  {"orange", 0xffa500}, {"darkgray", 0xa9a9a9}, {"lightgray", 0xd3d3d3},
    };
    if (c.text == "transparent") return rgb(0, 0, 0, 0);
    for (const auto& n : kNamed)
        if (n.name == c.text)
            return rgb(float((n.rgb >> 16) & 0xff) / 255.0f, float((n.rgb >> 8) & 0xff) / 255.0f,
                       float(n.rgb & 0xff) / 255.0f);
    return std::nullopt;
}

}  // namespace quirewell::style
