/*
 * Turns CSS colour text into channel fractions plus alpha and converts between sRGB, HSL and HWB.
 * parse_css_color_at looks at the head of the text and hands it to the reader for that notation.
 * rgb(), hsl() and hwb() share one path: cut out the arguments, split them into three channels and
 * an optional alpha, read each to a fraction or hue, then convert. The relative "from" form parses
 * its origin colour by calling back into parse_css_color_at one level deeper, so a depth count
 * goes through the calls and stops the recursion at kMaxValueNesting. An empty optional means the
 * text is no valid colour, and one bad channel or alpha rejects the whole colour.
 */
#include "style/color.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <span>
#include <string>

#include "css_syntax/css_scan.h"
#include "style/alpha.h"
#include "style/angle.h"
#include "style/color_internal.h"
#include "style/color_names.h"
#include "style/css_math.h"
#include "style/limits.h"
#include "style/value_text.h"

namespace quirewell::style {

using css_syntax::ascii_iequals;
using css_syntax::ascii_istarts_with;
using css_syntax::ascii_lower;
using css_syntax::trim_unicode;

namespace color_detail {

// Writes the shortest fixed-notation text that reads back as the same float. Fixed notation
// matters because the text is spliced into an expression, where the "e" of an exponent would be a
// letter. 64 bytes hold the longest finite float in this form, so r.ptr marks the end of a
// complete number.
void append_plain_float(std::string& out, float v) {
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
    out.append(buf, r.ptr);
}

// Last gate of the sRGB readers: a NaN or infinity from an extreme hue or expression makes the
// colour invalid instead of reaching callers.
std::optional<CssColor> finite_color(const CssColor& c) {
    if (!std::isfinite(c.color.r) || !std::isfinite(c.color.g) || !std::isfinite(c.color.b) ||
        !std::isfinite(c.alpha))
        return std::nullopt;
    return c;
}

// fmod keeps the sign of its input, so negative results need one more turn: -30 gives 330, and 750
// gives 30.
float normalize_hue(float degrees) {
    float h = std::fmod(degrees, 360.0f);
    if (h < 0) h += 360.0f;
    return h;
}

// Cartesian a/b to polar form, with the hue in degrees: a = 0, b = 0.1 gives chroma 0.1 and hue
// 90. ab_from_chroma_hue is the inverse.
std::pair<float, float> chroma_hue(float a, float b) {
    const float c = std::hypot(a, b);
    const float h = float(std::atan2(double(b), double(a))) * (180.0f / 3.14159274f);
    return {c, normalize_hue(h)};
}

std::pair<float, float> ab_from_chroma_hue(float chroma, float hue_degrees) {
    const float radians = hue_degrees * (3.14159274f / 180.0f);
    return {chroma * float(std::cos(double(radians))), chroma * float(std::sin(double(radians)))};
}

// Reads the colour after "from" and returns it with the remaining channel text, which is a view
// into `arguments`. The depth + 1 here is what bounds colours nested inside colours.
std::optional<std::pair<CssColor, std::string_view>> relative_origin(std::string_view arguments, std::uint32_t depth) {
    const auto split = split_relative_color_origin(arguments);
    if (!split) return std::nullopt;
    const auto origin = parse_css_color_at(split->first, depth + 1);
    if (!origin) return std::nullopt;
    return std::pair{*origin, split->second};
}

// Only a slash outside brackets separates the alpha, so a division inside calc() stays with its
// channel.
ChannelsAndAlpha split_alpha(std::string_view arguments) {
    if (const auto slash = split_once_top_level_slash(arguments)) return {slash->first, slash->second};
    return {arguments, std::nullopt};
}

// A missing alpha means opaque, while an alpha that is present but unreadable gives nothing and so
// invalidates the colour.
std::optional<float> direct_alpha(std::optional<std::string_view> alpha_text) {
    if (!alpha_text) return 1.0f;
    return parse_alpha_value(*alpha_text);
}

// Unlike direct_alpha, a missing alpha keeps the origin's: a half-transparent origin stays half
// transparent.
std::optional<float> relative_alpha(std::optional<std::string_view> alpha_text, float origin_alpha,
                                    const ChannelTable& table) {
    if (!alpha_text) return origin_alpha;
    return resolve_relative_alpha(*alpha_text, origin_alpha, table);
}

}  // namespace color_detail

using namespace color_detail;

namespace {

// Channel spreads and saturations up to this size count as grey, which keeps rounding noise from
// producing a hue and keeps the divisions by the spread away from zero.
constexpr float kGuard = 1.1920929e-07f;  // 2^-23

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    c = css_syntax::ascii_lower(c);
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// The "#" is optional, so a bare fff reads as white. Lengths 3 and 4 are the one-digit forms, 4
// and 8 carry alpha, and other lengths are refused.
std::optional<CssColor> parse_hex(std::string_view text) {
    if (!text.empty() && text[0] == '#') text.remove_prefix(1);
    const std::size_t n = text.size();
    if (n != 3 && n != 4 && n != 6 && n != 8) return std::nullopt;
    int v[8];
    for (std::size_t i = 0; i < n; ++i)
        if ((v[i] = hex_value(text[i])) < 0) return std::nullopt;
    int bytes[4] = {0, 0, 0, 255};
    const bool shorthand = n <= 4;
    const std::size_t channels = (n == 4 || n == 8) ? 4 : 3;
    // A single digit is doubled by multiplying by 17: 8 becomes 136, which is 0x88, and f becomes
    // 255. In the long form two digits combine, so "80" gives 8 * 16 + 0 = 128.
    for (std::size_t i = 0; i < channels; ++i)
        bytes[i] = shorthand ? v[i] * 17 : v[2 * i] * 16 + v[2 * i + 1];
    return CssColor{Color{float(bytes[0]) / 255.0f, float(bytes[1]) / 255.0f, float(bytes[2]) / 255.0f},
                    float(bytes[3]) / 255.0f};
}

// System colour keywords, lower-cased and sorted, with the light-scheme values a browser prints them in (the
// deprecated ones as the keywords they now stand for). Programs that export HTML write them: a word processor's
// table borders are "solid windowtext 1.0pt".
constexpr std::array<NamedColor, 42> kSystemColors{{
    {"accentcolor", 0x00, 0x75, 0xff},
    {"accentcolortext", 0xff, 0xff, 0xff},
    {"activeborder", 0x00, 0x00, 0x00},
    {"activecaption", 0xff, 0xff, 0xff},
    {"activetext", 0xff, 0x00, 0x00},
    {"appworkspace", 0xff, 0xff, 0xff},
    {"background", 0xff, 0xff, 0xff},
    {"buttonborder", 0x00, 0x00, 0x00},
    {"buttonface", 0xef, 0xef, 0xef},
    {"buttonhighlight", 0xef, 0xef, 0xef},
    {"buttonshadow", 0xef, 0xef, 0xef},
    {"buttontext", 0x00, 0x00, 0x00},
    {"canvas", 0xff, 0xff, 0xff},
    {"canvastext", 0x00, 0x00, 0x00},
    {"captiontext", 0x00, 0x00, 0x00},
    {"field", 0xff, 0xff, 0xff},
    {"fieldtext", 0x00, 0x00, 0x00},
    {"graytext", 0x80, 0x80, 0x80},
    {"highlight", 0x33, 0x67, 0xd1},
    {"highlighttext", 0xff, 0xff, 0xff},
    {"inactiveborder", 0x00, 0x00, 0x00},
    {"inactivecaption", 0xff, 0xff, 0xff},
    {"inactivecaptiontext", 0x80, 0x80, 0x80},
    {"infobackground", 0xff, 0xff, 0xff},
    {"infotext", 0x00, 0x00, 0x00},
    {"linktext", 0x00, 0x00, 0xee},
    {"mark", 0xff, 0xff, 0x00},
    {"marktext", 0x00, 0x00, 0x00},
    {"menu", 0xff, 0xff, 0xff},
    {"menutext", 0x00, 0x00, 0x00},
    {"scrollbar", 0xff, 0xff, 0xff},
    {"selecteditem", 0x19, 0x67, 0xd2},
    {"selecteditemtext", 0xff, 0xff, 0xff},
    {"threeddarkshadow", 0x00, 0x00, 0x00},
    {"threedface", 0xef, 0xef, 0xef},
    {"threedhighlight", 0x00, 0x00, 0x00},
    {"threedlightshadow", 0x00, 0x00, 0x00},
    {"threedshadow", 0x00, 0x00, 0x00},
    {"visitedtext", 0x55, 0x1a, 0x8b},
    {"window", 0xff, 0xff, 0xff},
    {"windowframe", 0x00, 0x00, 0x00},
    {"windowtext", 0x00, 0x00, 0x00},
}};

// Expects lower-cased text, since names are compared byte by byte. `transparent` is handled apart
// because table entries carry no alpha.
std::optional<CssColor> parse_named(std::string_view lower) {
    if (lower == "transparent") return CssColor{Color{0, 0, 0}, 0.0f};
    for (const std::span<const NamedColor> table : {std::span<const NamedColor>(kNamedColors),
                                                    std::span<const NamedColor>(kSystemColors)}) {
        // Binary search: both tables must stay sorted by name, or existing keywords would no
        // longer be found. lower_bound gives the first name not below the key, hence the equality
        // test after it.
        const auto it = std::lower_bound(table.begin(), table.end(), lower,
                                         [](const NamedColor& c, std::string_view key) { return c.name < key; });
        if (it != table.end() && it->name == lower)
            return CssColor{Color{float(it->r) / 255.0f, float(it->g) / 255.0f, float(it->b) / 255.0f}, 1.0f};
    }
    return std::nullopt;
}

// The argument text of rgb()/hsl()/hwb(): between the prefix and the final ")".
std::optional<std::string_view> notation_arguments(std::string_view text, std::initializer_list<std::string_view> prefixes) {
    // The closing bracket must be the last byte, so trailing text makes the notation invalid. The
    // size test below ensures that this bracket lies beyond the prefix; "rgb()" passes with empty
    // arguments and fails later on the channel count.
    if (text.empty() || text.back() != ')') return std::nullopt;
    for (std::string_view prefix : prefixes) {
        if (ascii_istarts_with(text, prefix) && text.size() > prefix.size())
            return trim_unicode(text.substr(prefix.size(), text.size() - prefix.size() - 1));
    }
    return std::nullopt;
}

bool is_none(std::string_view text) { return ascii_iequals(text, "none"); }

bool starts_from(std::string_view args) { return ascii_istarts_with(args, "from "); }

enum class Srgb { Rgb, Hsl, Hwb };

// For hsl() and hwb() the first channel is a hue in degrees and the other two are fractions; for
// rgb() the index plays no part.
std::optional<float> read_channel(Srgb kind, int index, std::string_view text) {
    if (kind == Srgb::Rgb) return parse_rgb_channel(text);
    return index == 0 ? parse_color_hue(text) : parse_color_channel(text);
}

Color convert(Srgb kind, float a, float b, float c) {
    if (kind == Srgb::Rgb) return Color{a, b, c};
    if (kind == Srgb::Hsl) return hsl_to_rgb(a, b, c);
    return hwb_to_rgb(a, b, c);
}

// The relative rgb()/hsl()/hwb() forms.
std::optional<CssColor> parse_relative_srgb(Srgb kind, std::string_view args, std::uint32_t depth) {
    const auto relative = relative_origin(args, depth);
    if (!relative) return std::nullopt;
    const CssColor* origin = &relative->first;
    const auto channels = split_relative_channels(relative->second);
    if (!channels) return std::nullopt;
    // Each origin channel is held twice: `comp` has the fractions (hue in degrees) that convert()
    // takes, and `table` has the numbers a CSS expression sees, 0 to 255 for rgb() and 0 to 100
    // for percentages. For a red channel of 0.5 these are 0.5 and 127.5.
    std::array<float, 3> comp;  // the origin in the notation's own units
    ChannelTable table;
    const Color& o = origin->color;
    if (kind == Srgb::Rgb) {
        comp = {o.r, o.g, o.b};
        table.entries = {{{"r", o.r * 255.0f}, {"g", o.g * 255.0f}, {"b", o.b * 255.0f}, {"alpha", origin->alpha}}};
    } else if (kind == Srgb::Hsl) {
        comp = srgb_to_hsl(o);
        table.entries = {{{"h", comp[0]}, {"s", comp[1] * 100.0f}, {"l", comp[2] * 100.0f}, {"alpha", origin->alpha}}};
    } else {
        comp = srgb_to_hwb(o);
        table.entries = {{{"h", comp[0]}, {"w", comp[1] * 100.0f}, {"b", comp[2] * 100.0f}, {"alpha", origin->alpha}}};
    }
    std::array<float, 3> out;
    for (int i = 0; i < 3; ++i) {
        const std::string text = ascii_lower(trim_unicode(channels->channels[std::size_t(i)]));
        const std::string_view own = table.entries[std::size_t(i)].first;
        std::optional<float> v;
        // A channel that names itself takes the stored component directly, which avoids a round
        // trip through text and the clamping applied to expressions.
        if (text == own) {
            v = comp[std::size_t(i)];
        } else if (text == "none") {
            v = 0.0f;
        } else if (kind == Srgb::Rgb) {
            // Channel keywords may stand in another position, so "b g r" swaps red and blue.
            if (text == "r" || text == "g" || text == "b") {
                v = comp[std::size_t(text == "r" ? 0 : text == "g" ? 1 : 2)];
            } else if (text == "alpha") {
                // Alpha is a number from 0 to 1 but is used here on the 0 to 255 scale, so an
                // alpha of 1 contributes 1/255.
                v = origin->alpha / 255.0f;
            } else if (auto direct = parse_rgb_channel(text)) {
                v = direct;
            } else if (auto e = evaluate_channel_expression(text, table)) {
                // The expression works in 0 to 255 units: with an origin red of 255, calc(r / 2)
                // yields 127.5 and becomes 0.5.
                v = std::clamp(*e / 255.0f, 0.0f, 1.0f);
            }
        } else if (i == 0) {
            // A hue is neither scaled nor clamped, because the conversion to RGB wraps it around
            // the circle.
            if (auto direct = parse_color_hue(text)) v = direct;
            else v = evaluate_channel_expression(text, table);
        } else {
            // Another channel's keyword also ends up in the expression branch, where the result is
            // on the 0 to 100 scale: 40 becomes 0.4.
            if (auto direct = parse_color_channel(text)) v = direct;
            else if (auto e = evaluate_channel_expression(text, table)) v = std::clamp(*e / 100.0f, 0.0f, 1.0f);
        }
        if (!v) return std::nullopt;
        out[std::size_t(i)] = *v;
    }
    const auto alpha = relative_alpha(channels->alpha, origin->alpha, table);
    if (!alpha) return std::nullopt;
    return finite_color(CssColor{convert(kind, out[0], out[1], out[2]), *alpha});
}

std::optional<CssColor> parse_srgb_notation(Srgb kind, std::string_view text, std::uint32_t depth) {
    if (depth > kMaxValueNesting) return std::nullopt;
    std::optional<std::string_view> args;
    if (kind == Srgb::Rgb) args = notation_arguments(text, {"rgba(", "rgb("});
    else if (kind == Srgb::Hsl) args = notation_arguments(text, {"hsla(", "hsl("});
    else args = notation_arguments(text, {"hwb("});
    if (!args) return std::nullopt;
    // Must come before the comma split, since the relative form has a grammar of its own and its
    // origin may itself contain commas.
    if (starts_from(*args)) return parse_relative_srgb(kind, *args, depth);
    const auto items = split_top_level_commas(*args);
    std::array<std::string_view, 3> channels;
    std::optional<std::string_view> alpha_text;
    // Owns the component strings that `channels` points into, so it has to live until the channels
    // have been read below.
    std::vector<std::string> modern;
    // No top-level comma means the space-separated form with an optional "/ alpha". Otherwise it
    // is the comma form, where a fourth item is the alpha; hwb() has no comma form and is refused.
    if (items.size() < 2) {
        const auto [channel_part, alpha] = split_alpha(*args);
        alpha_text = alpha;
        modern = split_css_components(channel_part);
        if (modern.size() != 3) return std::nullopt;
        for (std::size_t i = 0; i < 3; ++i) channels[i] = modern[i];
    } else if (kind != Srgb::Hwb && (items.size() == 3 || items.size() == 4)) {
        for (std::size_t i = 0; i < 3; ++i) channels[i] = items[i];
        if (items.size() == 4) alpha_text = items[3];
    } else {
        return std::nullopt;
    }
    float v[3];
    for (int i = 0; i < 3; ++i) {
        const auto c = read_channel(kind, i, channels[std::size_t(i)]);
        if (!c) return std::nullopt;
        v[i] = *c;
    }
    const auto alpha = direct_alpha(alpha_text);
    if (!alpha) return std::nullopt;
    return finite_color(CssColor{convert(kind, v[0], v[1], v[2]), *alpha});
}

}  // namespace

namespace color_detail {

// Trailing commas are dropped before parsing, so "red," reads as red. The depth test comes first,
// so nesting that is too deep is refused before further work.
std::optional<CssColor> parse_css_color_at(std::string_view raw, std::uint32_t depth) {
    if (depth > kMaxValueNesting) return std::nullopt;
    std::string_view text = trim_unicode(raw);
    while (!text.empty() && text.back() == ',') text.remove_suffix(1);
    text = trim_unicode(text);
    if (text.empty()) return std::nullopt;
    if (auto hex = parse_hex(text)) return hex;
    // Keywords and function names are short: only the head is lower-cased, into a stack buffer, so a colour parse
    // allocates nothing here.
    char head[24];
    // A text longer than the buffer is cut, which is enough for the function prefixes tested
    // below. Names are looked up only when the whole text fits, so a cut text cannot pass for a
    // keyword.
    const std::size_t head_size = std::min(text.size(), sizeof head);
    for (std::size_t i = 0; i < head_size; ++i) head[i] = css_syntax::ascii_lower(text[i]);
    const std::string_view lower(head, head_size);
    if (text.size() <= sizeof head)
        if (auto named = parse_named(lower)) return named;
    // The prefixes include the opening bracket, which keeps rgb( apart from rgba( and color( apart
    // from color-mix(. The readers get `text`, not the shortened head.
    auto starts = [&](std::string_view prefix) { return lower.starts_with(prefix); };
    if (starts("rgb(") || starts("rgba(")) return parse_rgb_notation_at(text, depth);
    if (starts("hsl(") || starts("hsla(")) return parse_hsl_notation_at(text, depth);
    if (starts("hwb(")) return parse_hwb_notation_at(text, depth);
    if (starts("lab(") || starts("lch(")) return parse_lab_family_color_at(text, LabVariant::Cie, depth);
    if (starts("oklab(") || starts("oklch(")) return parse_lab_family_color_at(text, LabVariant::Ok, depth);
    if (starts("color(")) return parse_color_function_at(text, depth);
    if (starts("color-mix(")) return parse_color_mix_at(text, depth);
    return std::nullopt;
}

// These wrappers fix the notation, and the prefix is checked again behind them: hsl() text given
// to the rgb() reader yields nothing.
std::optional<CssColor> parse_rgb_notation_at(std::string_view text, std::uint32_t depth) {
    return parse_srgb_notation(Srgb::Rgb, text, depth);
}
std::optional<CssColor> parse_hsl_notation_at(std::string_view text, std::uint32_t depth) {
    return parse_srgb_notation(Srgb::Hsl, text, depth);
}
std::optional<CssColor> parse_hwb_notation_at(std::string_view text, std::uint32_t depth) {
    return parse_srgb_notation(Srgb::Hwb, text, depth);
}

}  // namespace color_detail

// Public entry points start at nesting depth 0; code already inside a colour must use the _at
// forms to keep the count going.
std::optional<CssColor> parse_css_color(std::string_view text) { return parse_css_color_at(text, 0); }
std::optional<CssColor> parse_rgb_notation(std::string_view text) { return parse_rgb_notation_at(text, 0); }
std::optional<CssColor> parse_hsl_notation(std::string_view text) { return parse_hsl_notation_at(text, 0); }
std::optional<CssColor> parse_hwb_notation(std::string_view text) { return parse_hwb_notation_at(text, 0); }

std::optional<ColorOrCurrentColor> parse_color_or_currentcolor(std::string_view text) {
    if (ascii_iequals(trim_unicode(text), "currentcolor")) return CurrentColor{};
    const auto c = parse_css_color(text);
    if (!c) return std::nullopt;
    const float a = std::clamp(c->alpha, 0.0f, 1.0f);
    if (a >= 1.0f) return c->color;
    auto over_white = [a](float v) { return v * a + (1.0f - a); };
    return Color{over_white(c->color.r), over_white(c->color.g), over_white(c->color.b)};
}

// Replaces each whole word currentcolor in the text with an rgb() notation and parses the result,
// so the keyword also works deep inside a mix or a relative colour. Text without the word is
// parsed as it stands.
std::optional<CssColor> parse_css_color_with_current(std::string_view text, Color current) {
    static constexpr std::string_view kWord = "currentcolor";
    // Bytes that can be part of a CSS name, including the bytes of non-ASCII UTF-8 characters. A
    // match touching one of them belongs to a longer name, such as --currentcolor-2, and is left
    // alone.
    auto name_byte = [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
               static_cast<unsigned char>(c) >= 0x80;
    };
    // The colour as an rgb() text with enough digits that the substituted value reads back unchanged.
    std::string rgb = "rgb(";
    for (float channel : {current.r, current.g, current.b}) {
        char buffer[32];
        // Non-finite channels become 0 and the rest are clamped, so the inserted text is valid:
        // red gives "rgb(255.000000 0.000000 0.000000)".
        const float scaled = std::isfinite(channel) ? std::clamp(channel, 0.0f, 1.0f) * 255.0f : 0.0f;
        const auto end = std::to_chars(buffer, buffer + sizeof buffer, scaled, std::chars_format::fixed, 6).ptr;
        rgb.append(buffer, end);
        rgb += ' ';
    }
    // Overwrites the space left after the third channel.
    rgb.back() = ')';
    std::string out;
    out.reserve(text.size());
    bool replaced = false;
    for (std::size_t i = 0; i < text.size();) {
        if (i + kWord.size() <= text.size() && ascii_iequals(text.substr(i, kWord.size()), kWord) &&
            (i == 0 || !name_byte(text[i - 1])) &&
            (i + kWord.size() == text.size() || !name_byte(text[i + kWord.size()]))) {
            out += rgb;
            i += kWord.size();
            replaced = true;
            continue;
        }
        out += text[i++];
    }
    return parse_css_color(replaced ? std::string_view(out) : text);
}

// A plain substring search over the lower-cased text, so it is also true when one of these words
// merely occurs inside a longer name.
bool needs_context_resolution(std::string_view text) {
    const std::string lower = ascii_lower(text);
    return lower.find("var(") != std::string::npos || lower.find("currentcolor") != std::string::npos ||
           lower.find("color-mix(") != std::string::npos;
}

// The comparison is exact, so the text has to be trimmed and lower-cased beforehand.
bool is_css_wide_keyword(std::string_view text) {
    return text == "initial" || text == "inherit" || text == "unset" || text == "revert" || text == "revert-layer";
}

std::optional<float> parse_rgb_channel(std::string_view raw) {
    const std::string_view text = trim_unicode(raw);
    if (is_none(text)) return 0.0f;
    // The percentage is tried before the plain number because their scales differ: 50% and 127.5
    // both give 0.5.
    if (auto p = parse_percentage_fraction(text)) return std::clamp(*p, 0.0f, 1.0f);
    if (auto n = parse_decimal(text)) return std::clamp(*n / 255.0f, 0.0f, 1.0f);
    return std::nullopt;
}

// As parse_rgb_channel, but plain numbers run to 100, so 40 and 40% both give 0.4.
std::optional<float> parse_color_channel(std::string_view raw) {
    const std::string_view text = trim_unicode(raw);
    if (is_none(text)) return 0.0f;
    if (auto p = parse_percentage_fraction(text)) return std::clamp(*p, 0.0f, 1.0f);
    if (auto n = parse_decimal(text)) return std::clamp(*n / 100.0f, 0.0f, 1.0f);
    return std::nullopt;
}

// A plain number counts as degrees. The value is not wrapped, so 400 stays 400 until hsl_to_rgb
// reduces it.
std::optional<float> parse_color_hue(std::string_view raw) {
    const std::string_view text = trim_unicode(raw);
    if (is_none(text)) return 0.0f;
    if (auto angle = parse_gradient_angle(text)) return angle;
    return parse_decimal(text);
}

Color hsl_to_rgb(float hue, float saturation, float lightness) {
    const float s = std::clamp(saturation, 0.0f, 1.0f);
    const float l = std::clamp(lightness, 0.0f, 1.0f);
    // The hue becomes a fraction of a turn in 0 to 1, with negative angles brought round.
    float t = std::fmod(hue / 360.0f, 1.0f);
    if (t < 0) t += 1.0f;
    if (s <= kGuard) return Color{l, l, l};
    // q is the largest channel value and p the smallest. Hue 120 with saturation 1 and lightness
    // 0.5 gives q = 1 and p = 0, so only green reaches 1.
    const float q = l < 0.5f ? l * (1.0f + s) : l + s - l * s;
    const float p = 2.0f * l - q;
    // The three channels follow the same curve a third of a turn apart: rising for a sixth of a
    // turn, level at q up to a half, falling until two thirds, then level at p.
    auto channel = [&](float x) {
        float u = std::fmod(x, 1.0f);
        if (u < 0) u += 1.0f;
        if (u < 1.0f / 6.0f) return p + (q - p) * 6.0f * u;
        if (u < 0.5f) return q;
        if (u < 2.0f / 3.0f) return p + (q - p) * (2.0f / 3.0f - u) * 6.0f;
        return p;
    };
    return Color{channel(t + 1.0f / 3.0f), channel(t), channel(t - 1.0f / 3.0f)};
}

Color hwb_to_rgb(float hue, float whiteness, float blackness) {
    const float w = std::clamp(whiteness, 0.0f, 1.0f);
    const float b = std::clamp(blackness, 0.0f, 1.0f);
    // Whiteness and blackness that fill the whole colour leave no room for the hue, so their ratio
    // gives a grey: 0.6 and 0.6 make 0.5. The sum is at least 1 here, so the division is defined.
    if (w + b >= 1.0f) {
        const float grey = w / (w + b);
        return Color{grey, grey, grey};
    }
    const Color pure = hsl_to_rgb(hue, 1.0f, 0.5f);
    // The pure hue is squeezed into the range left between white and black: red with whiteness 0.2
    // and blackness 0.3 has k = 0.5 and becomes (0.7, 0.2, 0.2).
    const float k = 1.0f - w - b;
    return Color{pure.r * k + w, pure.g * k + w, pure.b * k + w};
}

namespace {

// Hue (degrees), the largest and the smallest channel.
std::array<float, 3> hue_max_min(const Color& c) {
    const float mx = std::max({c.r, c.g, c.b});
    const float mn = std::min({c.r, c.g, c.b});
    const float d = mx - mn;
    // Grey has no hue; returning 0 here also prevents a division by zero below.
    if (d <= kGuard) return {0.0f, mx, mn};
    float h;
    // The largest channel selects the sector, in units of 60 degrees. mx is a copy of one of the
    // channels, so exact comparison works. For (0.5, 0.25, 0.75) blue leads: 0.25 / 0.5 + 4 = 4.5,
    // which is 270 degrees.
    if (mx == c.r) {
        h = std::fmod((c.g - c.b) / d, 6.0f);
        if (h < 0) h += 6.0f;
    } else if (mx == c.g) {
        h = (c.b - c.r) / d + 2.0f;
    } else {
        h = (c.r - c.g) / d + 4.0f;
    }
    float deg = std::fmod(h * 60.0f, 360.0f);
    if (deg < 0) deg += 360.0f;
    return {deg, mx, mn};
}

}  // namespace

std::array<float, 3> srgb_to_hsl(const Color& c) {
    const auto [h, mx, mn] = hue_max_min(c);
    const float d = mx - mn;
    const float l = (mx + mn) / 2.0f;
    // Black and white would make the divisor below zero, so greys leave here with saturation 0.
    if (d <= kGuard) return {h, 0.0f, l};
    const float s = d / (1.0f - std::fabs(2.0f * l - 1.0f));
    return {h, s, l};
}

// Whiteness is the smallest channel and blackness what the largest lacks to 1: (0.7, 0.2, 0.2)
// gives hue 0, 0.2 and 0.3, the inverse of hwb_to_rgb.
std::array<float, 3> srgb_to_hwb(const Color& c) {
    const auto [h, mx, mn] = hue_max_min(c);
    return {h, mn, 1.0f - mx};
}

// Splits "from red r g b" into "red" and "r g b"; both parts are views into the argument and
// neither may be empty.
std::optional<std::pair<std::string_view, std::string_view>> split_relative_color_origin(std::string_view raw) {
    std::string_view text = trim_unicode(raw);
    if (!ascii_istarts_with(text, "from")) return std::nullopt;
    text = trim_unicode(text.substr(4));
    if (text.empty()) return std::nullopt;
    std::size_t end = 0;
    // A hex origin runs to the next space. Decoding whole UTF-8 characters lets non-ASCII spaces
    // end it too.
    if (text[0] == '#') {
        end = 1;
        while (end < text.size()) {
            const auto [cp, len] = css_syntax::decode_utf8(text, end);
            if (css_syntax::is_unicode_space(cp)) break;
            end += len;
        }
    } else {
        auto run_byte = [](char c) {
            return css_syntax::is_ascii_alpha(c) || css_syntax::is_ascii_digit(c) || c == '-' || c == '_' || c == '\\';
        };
        while (end < text.size() && run_byte(text[end])) ++end;
        if (end == 0) return std::nullopt;
        // A name followed by a bracket is a function, so the origin extends to the matching ")".
        // This keeps nested calls such as color-mix(in srgb, rgb(1 2 3), red) in one piece.
        if (end < text.size() && text[end] == '(') {
            std::size_t depth = 0;
            char quote = 0;
            bool closed = false;
            for (std::size_t p = end; p < text.size(); ++p) {
                const char c = text[p];
                // Brackets inside quotes do not count, and a backslash skips the next byte so that
                // an escaped quote does not end the string.
                if (quote) {
                    if (c == '\\') ++p;
                    else if (c == quote) quote = 0;
                    continue;
                }
                if (c == '"' || c == '\'') quote = c;
                else if (c == '(') ++depth;
                else if (c == ')' && --depth == 0) {
                    end = p + 1;
                    closed = true;
                    break;
                }
            }
            if (!closed) return std::nullopt;
        }
    }
    const std::string_view origin = text.substr(0, end);
    const std::string_view channels = trim_unicode(text.substr(end));
    if (origin.empty() || channels.empty()) return std::nullopt;
    return std::pair{origin, channels};
}

std::optional<RelativeChannels> split_relative_channels(std::string_view text) {
    RelativeChannels out;
    const auto [channel_part, alpha] = split_alpha(text);
    out.alpha = alpha;
    // Views into `text`: the components are found again by position, since split_css_components copies.
    const auto parts = split_css_components(channel_part);
    if (parts.size() != 3) return std::nullopt;
    // The search resumes behind the previous component, so repeated ones such as "r r r" map to
    // three separate places. A component that is not found verbatim makes the split fail.
    std::size_t from = 0;
    for (std::size_t i = 0; i < 3; ++i) {
        const std::size_t at = channel_part.find(parts[i], from);
        if (at == std::string_view::npos) return std::nullopt;
        out.channels[i] = channel_part.substr(at, parts[i].size());
        from = at + parts[i].size();
    }
    return out;
}

// Puts the origin's channel values in place of their keywords and evaluates the resulting text as
// maths. The result is in the table's units, and scaling and clamping are left to the caller.
std::optional<float> evaluate_channel_expression(std::string_view text, const ChannelTable& table) {
    std::string substituted;
    substituted.reserve(text.size() + 16);
    std::size_t p = 0;
    while (p < text.size()) {
        if (!css_syntax::is_ascii_alpha(text[p])) {
            substituted.push_back(text[p++]);
            continue;
        }
        // Takes a whole word including digits and hyphens, so the r in "round" is not replaced.
        // For the same reason "l - 10" has its l replaced, while "l-10" is one word and stays as
        // it is.
        std::size_t q = p;
        while (q < text.size() &&
               (css_syntax::is_ascii_alpha(text[q]) || css_syntax::is_ascii_digit(text[q]) || text[q] == '-'))
            ++q;
        const std::string_view word = text.substr(p, q - p);
        bool replaced = false;
        for (const auto& [keyword, value] : table.entries) {
            if (ascii_iequals(word, keyword)) {
                append_plain_float(substituted, value);
                replaced = true;
                break;
            }
        }
        if (!replaced) substituted.append(word);
        p = q;
    }
    const auto v = parse_math_text(trim_unicode(substituted));
    if (!v) return std::nullopt;
    const auto n = math_value_as_number(*v);
    // Finite plain numbers alone are accepted; anything else makes the channel unreadable.
    if (!n || !std::isfinite(*n)) return std::nullopt;
    return n;
}

// A literal alpha is tried before an expression. With an origin alpha of 0.8, calc(alpha / 2)
// gives 0.4; expression results are clamped to 0 to 1.
std::optional<float> resolve_relative_alpha(std::string_view raw, float origin_alpha, const ChannelTable& table) {
    const std::string text = ascii_lower(trim_unicode(raw));
    if (text == "none") return 0.0f;
    if (text == "alpha") return std::clamp(origin_alpha, 0.0f, 1.0f);
    if (auto a = parse_alpha_value(text)) return a;
    if (auto e = evaluate_channel_expression(text, table)) return std::clamp(*e, 0.0f, 1.0f);
    return std::nullopt;
}

}  // namespace quirewell::style
