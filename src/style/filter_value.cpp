/*
 * Parses filter text into a PaintFilterSpec. parse_filter_list splits the list into components and
 * picks a branch by the lower-cased function name. Each branch appends one operation and, except
 * for url(), folds the same value into the spec's collapsed fields, so the two must be changed
 * together. Lengths go through resolve_filter_length with the caller's font sizes, and drop-shadow
 * arguments have their own parser built on it. A failure at any depth returns nothing for the
 * whole list, so no partly filled spec reaches the caller.
 */
#include "style/filter_value.h"

#include <algorithm>
#include <cmath>

#include "css_syntax/css_scan.h"
#include "style/angle.h"
#include "style/color.h"
#include "style/css_math.h"
#include "style/image_value.h"
#include "style/value_text.h"

namespace quirewell::style {

using core::CssLength;
using core::Pt;
using css_syntax::ascii_iequals;
using css_syntax::trim_unicode;

namespace {

// Reads the argument of the functions that take a plain amount: an empty argument counts as 1, and
// "50%" and "0.5" both give 0.5. The range is left to the caller, because some functions clamp to
// 0..1 and others only cut off negatives.
std::optional<float> amount(std::string_view raw) {
    const std::string_view text = trim_unicode(raw);
    if (text.empty()) return 1.0f;
    if (text.back() == '%') {
        const auto n = parse_decimal(text.substr(0, text.size() - 1));
        if (!n) return std::nullopt;
        return *n / 100.0f;
    }
    return parse_decimal(text);
}

// A factor that is infinite or not a number gives a zero length, so it never reaches the
// conversion to points.
Pt scaled(float k, Pt size) {
    if (!std::isfinite(k)) return Pt{};
    return core::pt_from_f32(k * core::pt_to_f32(size));
}

}  // namespace

std::optional<Pt> resolve_filter_length(const CssLength& length, Pt font_size, Pt root_font_size) {
    if (const auto* a = length.get_if<CssLength::Absolute>()) return a->value;
    if (const auto* e = length.get_if<CssLength::Em>()) return scaled(e->value, font_size);
    if (const auto* r = length.get_if<CssLength::Rem>()) return scaled(r->value, root_font_size);
    if (const auto* c = length.get_if<CssLength::Calc>()) {
        // A calc() may carry a percentage only if it is practically zero. The resolver then gets a
        // zero percentage base, so such a remainder adds nothing.
        if (std::fabs(c->value.percent) > 1e-6f) return std::nullopt;
        return core::resolve_calc_length(c->value, Pt{}, font_size, root_font_size);
    }
    return std::nullopt;
}

// Sorts the components into lengths and a colour. Only the order among the lengths matters: the
// first is the x offset, the second y, the third the blur, even when the colour stands between
// them.
std::optional<FilterDropShadowSpec> parse_drop_shadow_arguments(std::string_view text, Pt font_size,
                                                                Pt root_font_size) {
    std::vector<CssLength> lengths;
    std::optional<CssColor> color;
    bool current = false;
    for (std::string_view part : split_css_components_unicode(text)) {
        if (ascii_iequals(part, "inset")) return std::nullopt;
        if (auto l = parse_length_or_percentage(part)) {
            lengths.push_back(*l);
            continue;
        }
        const bool is_current = ascii_iequals(part, "currentcolor");
        std::optional<CssColor> c;
        if (!is_current) {
            c = parse_css_color(part);
            if (!c) return std::nullopt;
        }
        // currentcolor fills the single colour slot just as an explicit colour does, so "red
        // currentcolor" is refused like two named colours.
        if (color || current) return std::nullopt;
        current = is_current;
        color = c;
    }
    if (lengths.size() != 2 && lengths.size() != 3) return std::nullopt;
    FilterDropShadowSpec out;
    const auto x = resolve_filter_length(lengths[0], font_size, root_font_size);
    const auto y = resolve_filter_length(lengths[1], font_size, root_font_size);
    if (!x || !y) return std::nullopt;
    out.offset_x = *x;
    out.offset_y = *y;
    if (lengths.size() == 3) {
        const auto blur = resolve_filter_length(lengths[2], font_size, root_font_size);
        // Offsets may be negative, a blur radius may not.
        if (!blur || blur->raw() < 0) return std::nullopt;
        out.blur_radius = *blur;
    }
    // With no colour, or with currentcolor, the spec keeps its defaults, so both spellings give
    // equal results.
    if (color) {
        out.color = color->color;
        out.opacity = std::clamp(color->alpha, 0.0f, 1.0f);
        out.color_is_current_color = false;
    }
    return out;
}

std::optional<PaintFilterSpec> parse_filter_list(std::string_view raw, Pt font_size, Pt root_font_size) {
    const std::string_view text = trim_unicode(raw);
    if (text.empty()) return std::nullopt;
    PaintFilterSpec spec;
    if (ascii_iequals(text, "none")) return spec;
    bool any = false;
    for (std::string_view part : split_css_components_unicode(text)) {
        if (part.empty()) continue;
        any = true;
        if (part.size() < 4) return std::nullopt;
        // The reference keeps its letter case: fragment ids and file names are case-sensitive.
        if (css_syntax::ascii_istarts_with(part, "url(")) {
            const auto image = parse_url_or_none(part);
            if (!image) return std::nullopt;
            // A reference is recorded only as an operation; the collapsed factors stay as they
            // were.
            spec.operations.push_back(FilterOperation{FilterOperation::Url{std::get<CssGradient::Image>(image->value).source}});
            continue;
        }
        const std::size_t paren = part.find('(');
        if (paren == std::string_view::npos) return std::nullopt;
        // The name keeps its opening parenthesis, "Blur(2px)" giving "blur(", because the argument
        // extraction below and the comparisons that follow use that form.
        const std::string name = css_syntax::ascii_lower(part.substr(0, paren + 1));
        const auto args = extract_function_arguments(part, name);
        if (!args) return std::nullopt;
        using Op = FilterOperation;
        auto clamp01 = [](float v) { return std::clamp(v, 0.0f, 1.0f); };
        if (name == "hue-rotate(") {
            float r = 0;
            if (!args->empty()) {
                const auto a = parse_angle(*args);
                if (!a) return std::nullopt;
                r = *a;
            }
            spec.operations.push_back(Op{Op::HueRotate{r}});
            // Angles add up, in radians. This branch leaves the iteration early and so makes its
            // own finite check on the sum.
            spec.hue_rotate += r;
            if (!std::isfinite(spec.hue_rotate)) return std::nullopt;
            continue;
        }
        if (name == "blur(") {
            Pt r;
            if (!args->empty()) {
                const auto l = parse_length_or_percentage(*args);
                if (!l) return std::nullopt;
                const auto p = resolve_filter_length(*l, font_size, root_font_size);
                if (!p || p->raw() < 0) return std::nullopt;
                r = *p;
            }
            spec.operations.push_back(Op{Op::Blur{r}});
            spec.blur_radius = core::pt_add(spec.blur_radius, r);
            continue;
        }
        if (name == "drop-shadow(") {
            const auto s = parse_drop_shadow_arguments(*args, font_size, root_font_size);
            if (!s) return std::nullopt;
            spec.operations.push_back(Op{Op::DropShadow{*s}});
            spec.drop_shadows.push_back(*s);
            continue;
        }
        // The functions left all take a plain amount. An unknown name gets this far too and is
        // refused by the last branch of the chain.
        const auto a = amount(*args);
        if (!a) return std::nullopt;
        if (name == "saturate(") {
            // No upper limit here: 150% gives 1.5, while a negative amount becomes 0.
            const float v = std::max(*a, 0.0f);
            spec.operations.push_back(Op{Op::Saturate{v}});
            spec.saturate *= v;
        } else if (name == "grayscale(") {
            // Grayscale is stored as the matching loss of saturation: grayscale(30%) becomes a
            // Saturate of 0.7, and an empty argument gives 0.
            const float v = 1.0f - clamp01(*a);
            spec.operations.push_back(Op{Op::Saturate{v}});
            spec.saturate *= v;
        } else if (name == "brightness(") {
            const float v = std::max(*a, 0.0f);
            spec.operations.push_back(Op{Op::Brightness{v}});
            spec.brightness *= v;
        } else if (name == "contrast(") {
            const float v = std::max(*a, 0.0f);
            spec.operations.push_back(Op{Op::Contrast{v}});
            spec.contrast *= v;
        } else if (name == "invert(") {
            const float v = clamp01(*a);
            spec.operations.push_back(Op{Op::Invert{v}});
            // Multiplies what each step leaves over, which keeps the result within 0..1: two steps
            // of 0.5 give 1 - 0.5 * 0.5 = 0.75. Sepia combines the same way.
            spec.invert = 1.0f - (1.0f - v) * (1.0f - spec.invert);
        } else if (name == "sepia(") {
            const float v = clamp01(*a);
            spec.operations.push_back(Op{Op::Sepia{v}});
            spec.sepia = 1.0f - (1.0f - v) * (1.0f - spec.sepia);
        } else if (name == "opacity(") {
            const float v = clamp01(*a);
            spec.operations.push_back(Op{Op::Opacity{v}});
            spec.opacity *= v;
        } else {
            return std::nullopt;
        }
        // Products of finite factors can still overflow; a stored factor is always finite.
        if (!std::isfinite(spec.saturate) || !std::isfinite(spec.brightness) || !std::isfinite(spec.contrast) ||
            !std::isfinite(spec.hue_rotate))
            return std::nullopt;
    }
    // A list with nothing but empty components is refused, so it can't pass for "none".
    if (!any) return std::nullopt;
    return spec;
}

}  // namespace quirewell::style
