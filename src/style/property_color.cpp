#include "style/property_color.h"

#include <algorithm>

#include "css_syntax/css_scan.h"
#include "style/basic_values.h"
#include "style/specified_style.h"

namespace quirewell::style {

using css_syntax::trim_unicode;

bool has_var_or_color_mix(std::string_view text) {
    if (text.size() < 4) return false;
    const std::string folded = css_syntax::ascii_lower(text);
    return folded.find("var(") != std::string::npos || folded.find("color-mix(") != std::string::npos;
}

std::optional<core::Color> parse_rgb_triplet(std::string_view text) {
    float channels[3];
    int count = 0;
    std::size_t start = 0;
    for (;;) {
        const std::size_t comma = text.find(',', start);
        const std::string_view piece = trim_unicode(text.substr(start, comma - start));
        if (!piece.empty()) {
            if (count == 3) return std::nullopt;
            auto n = parse_decimal(piece);
            if (!n) return std::nullopt;
            channels[count++] = float(*n) / 255.0f;
        }
        if (comma == std::string_view::npos) break;
        start = comma + 1;
    }
    if (count != 3) return std::nullopt;
    return core::Color{channels[0], channels[1], channels[2]};
}

namespace {

// The keyword forms shared by both handlers; nothing when the value is no keyword.
std::optional<SpecifiedColor::Kind> color_keyword(std::string_view f, bool background) {
    if (f.size() < 5 || f.size() > 12) return std::nullopt;
    if (f == "inherit") return SpecifiedColor::Kind::Inherit;
    if (f == "initial") return SpecifiedColor::Kind::Initial;
    if (f == "unset" || f == "revert") return background ? SpecifiedColor::Kind::Initial : SpecifiedColor::Kind::Inherit;
    if (f == "currentcolor") return background ? SpecifiedColor::Kind::CurrentColor : SpecifiedColor::Kind::Inherit;
    return std::nullopt;
}

bool apply_color(std::string_view value, SpecifiedStyle& s, bool background) {
    const std::string f = lower_trimmed(value);
    auto& field = background ? s.background_color : s.color;
    auto& deferred = background ? s.background_color_deferred : s.color_deferred;
    const RevertFlag flag = background ? RevertFlag::BackgroundColor : RevertFlag::Color;
    if (f == "revert-layer") {
        field.reset();
        deferred.reset();
        s.set_flag(flag, true);
        return true;
    }
    if (auto kind = color_keyword(f, background)) {
        field = SpecifiedColor{*kind, {}, 1.0f};
        deferred.reset();
        s.set_flag(flag, false);
        return true;
    }
    if (auto c = parse_css_color(f)) {
        const float alpha = std::clamp(c->alpha, 0.0f, 1.0f);
        if (background && !(c->alpha > 0.0f)) field = SpecifiedColor{SpecifiedColor::Kind::Transparent, c->color, 0.0f};
        else field = SpecifiedColor{SpecifiedColor::Kind::Rgba, c->color, alpha};
        deferred.reset();
        s.set_flag(flag, false);
        return true;
    }
    if (!has_var_or_color_mix(f)) return false;
    field.reset();
    deferred = f;
    s.set_flag(flag, false);
    return true;
}

}  // namespace

bool parse_color_property(std::string_view value, SpecifiedStyle& style) { return apply_color(value, style, false); }

bool parse_background_color_property(std::string_view value, SpecifiedStyle& style) {
    return apply_color(value, style, true);
}

}  // namespace quirewell::style
