#include "style/property_effects.h"

#include "core/text_style.h"
#include "css_native/css_scan.h"
#include "style/alpha.h"

namespace quirewell::style {

std::uint8_t parse_blend_mode(std::string_view text) {
    static constexpr std::string_view kModes[] = {
        "normal",     "multiply",   "screen",    "overlay",   "darken",     "lighten",
        "color-dodge", "color-burn", "hard-light", "soft-light", "difference", "exclusion",
        "hue",        "saturation", "color",     "luminosity", "plus-lighter", "plus-darker"};
    const std::string f = lower_trimmed(text);
    for (std::size_t i = 0; i < std::size(kModes); ++i)
        if (kModes[i] == f) return std::uint8_t(i);
    return kUnsetKeyword;
}

std::uint8_t parse_isolation(std::string_view text) {
    const std::string f = lower_trimmed(text);
    if (f == "auto") return 0;
    if (f == "isolate") return 1;
    if (f == "inherit") return 2;
    if (f == "initial" || f == "unset" || f == "revert" || f == "revert-layer") return 3;
    return kUnsetKeyword;
}

std::optional<OpacityValue> parse_opacity_value(std::string_view text) {
    const std::string f = lower_trimmed(text);
    using K = OpacityValue::Kind;
    if (f == "inherit") return OpacityValue{K::Inherit, 1.0f};
    if (f == "initial" || f == "unset" || f == "revert" || f == "revert-layer") return OpacityValue{K::Initial, 1.0f};
    auto alpha = parse_alpha_value(f);
    if (!alpha) return std::nullopt;
    return OpacityValue{K::Value, *alpha};
}

bool parse_opacity_property(std::string_view value, SpecifiedStyle& s) {
    if (auto v = parse_opacity_value(value)) {
        s.opacity = *v;
        s.opacity_deferred.reset();
        s.set_flag(RevertFlag::Opacity, false);
        return true;
    }
    const std::string f = lower_trimmed(value);
    if (!has_var(f)) return false;
    s.opacity.reset();
    s.opacity_deferred = f;
    s.set_flag(RevertFlag::Opacity, false);
    return true;
}

bool parse_transform_box_property(std::string_view value, SpecifiedStyle& s) {
    const std::string f = lower_trimmed(value);
    std::uint8_t code;
    if (f == "fill-box" || f == "view-box" || f == "border-box" || f == "stroke-box") code = 0;
    else if (f == "content-box") code = 1;
    else if (f == "inherit") code = 2;
    else if (f == "initial" || f == "unset" || f == "revert" || f == "revert-layer") code = 3;
    else return false;
    s.transform_box = code;
    return true;
}

bool parse_transform_style_property(std::string_view value, SpecifiedStyle& s) {
    const std::string f = lower_trimmed(value);
    std::uint8_t code;
    if (f == "flat") code = 0;
    else if (f == "preserve-3d") code = 1;
    else if (f == "inherit") code = 2;
    else if (f == "initial" || f == "unset" || f == "revert" || f == "revert-layer") code = 3;
    else return false;
    s.transform_style = code;
    return true;
}

bool parse_filter_property(std::string_view value, bool backdrop, SpecifiedStyle& s) {
    const core::Pt em = core::TextStyle::default_style().font_size;
    auto spec = parse_filter_list(value, em, em);
    if (!spec) return false;
    (backdrop ? s.backdrop_filter : s.filter) =
        FilterField{std::move(*spec), std::string(css_native::trim_unicode(value))};
    s.set_flag(backdrop ? RevertFlag::BackdropFilter : RevertFlag::Filter, false);
    return true;
}

}  // namespace quirewell::style
