#include "style/property_decoration.h"

#include <cmath>
#include <string>

#include "css_syntax/css_scan.h"
#include "css_syntax/value_tokens.h"
#include "style/color.h"
#include "style/css_math.h"
#include "style/property_border.h"
#include "style/property_color.h"
#include "style/property_values.h"
#include "style/value_text.h"

namespace quirewell::style {

using core::CssLength;

namespace {

// The CSS-wide forms of the decoration properties. Line, colour, style and thickness take unset and revert as
// initial; underline position and skip-ink take them as inherit.
enum class WideForm : std::uint8_t { Inherit, Initial, RevertLayer };
enum class WideGroup : std::uint8_t { UnsetIsInitial, UnsetIsInherit };

std::optional<WideForm> wide_form(std::string_view folded, WideGroup group) {
    if (folded == "inherit") return WideForm::Inherit;
    if (folded == "initial") return WideForm::Initial;
    if (folded == "unset" || folded == "revert")
        return group == WideGroup::UnsetIsInitial ? WideForm::Initial : WideForm::Inherit;
    if (folded == "revert-layer") return WideForm::RevertLayer;
    return std::nullopt;
}

// unset and inherit give Inherit, initial and revert give Initial (the emphasis properties).
std::optional<WideForm> emphasis_wide_form(std::string_view folded) {
    if (folded == "inherit" || folded == "unset") return WideForm::Inherit;
    if (folded == "initial" || folded == "revert") return WideForm::Initial;
    if (folded == "revert-layer") return WideForm::RevertLayer;
    return std::nullopt;
}

BorderColorValue wide_color(WideForm form) {
    return BorderColorValue{form == WideForm::Inherit ? BorderColorValue::Kind::Inherit
                                                      : BorderColorValue::Kind::Initial};
}

bool non_negative(const CssLength& l) {
    if (auto a = l.get_if<CssLength::Absolute>()) return !(a->value < core::Pt{});
    if (auto p = l.get_if<CssLength::Percent>()) return p->value >= 0;
    if (auto e = l.get_if<CssLength::Em>()) return e->value >= 0;
    if (auto r = l.get_if<CssLength::Rem>()) return r->value >= 0;
    return true;
}

}  // namespace

// ---- text-decoration ----

std::optional<TextDecorationLineValue> parse_text_decoration_line(std::string_view text) {
    const std::string f = lower_trimmed(text);
    TextDecorationLineValue v;
    bool seen = false;
    for (std::string_view word : css_syntax::split_unicode_words(f)) {
        if (word == "none") return TextDecorationLineValue{};
        if (word == "underline") v.underline = seen = true;
        else if (word == "overline") v.overline = seen = true;
        else if (word == "line-through") v.line_through = seen = true;
    }
    if (!seen) return std::nullopt;
    return v;
}

bool parse_text_decoration_line_property(std::string_view value, SpecifiedStyle& s) {
    const std::string f = lower_trimmed(value);
    if (auto w = wide_form(f, WideGroup::UnsetIsInitial)) {
        s.set_flag(RevertFlag::TextDecorationLine, *w == WideForm::RevertLayer);
        if (*w == WideForm::RevertLayer) s.text_decoration_line.reset();
        else
            s.text_decoration_line = TextDecorationLineValue{
                *w == WideForm::Inherit ? TextDecorationLineValue::Kind::Inherit : TextDecorationLineValue::Kind::Initial};
        return true;
    }
    auto line = parse_text_decoration_line(f);
    if (!line) return false;
    s.text_decoration_line = *line;
    s.set_flag(RevertFlag::TextDecorationLine, false);
    return true;
}

bool parse_text_decoration_color(std::string_view value, SpecifiedStyle& s) {
    const std::string f = lower_trimmed(value);
    auto store = [&](std::optional<BorderColorValue> color, std::optional<std::string> deferred, bool flag) {
        s.text_decoration_color = std::move(color);
        s.text_decoration_color_deferred = std::move(deferred);
        s.set_flag(RevertFlag::TextDecorationColor, flag);
        return true;
    };
    if (auto w = wide_form(f, WideGroup::UnsetIsInitial)) {
        if (*w == WideForm::RevertLayer) return store(std::nullopt, std::nullopt, true);
        return store(wide_color(*w), std::nullopt, false);
    }
    if (f == "currentcolor") return store(BorderColorValue{BorderColorValue::Kind::CurrentColor}, std::nullopt, false);
    if (auto c = parse_css_color(f)) return store(border_color_from(*c), std::nullopt, false);
    // A var() or a color-mix() that needs the element is resolved by the cascade.
    if (has_var_or_color_mix(f)) return store(std::nullopt, f, false);
    return false;
}

bool parse_text_decoration_style(std::string_view value, SpecifiedStyle& s) {
    static constexpr KeywordCode kStyles[] = {{"solid", 0}, {"double", 1}, {"dotted", 2}, {"dashed", 3}, {"wavy", 4}};
    const std::string f = lower_trimmed(value);
    if (auto w = wide_form(f, WideGroup::UnsetIsInitial)) {
        s.text_decoration_style = *w == WideForm::RevertLayer ? kUnsetKeyword : *w == WideForm::Inherit ? 5 : 6;
        s.set_flag(RevertFlag::TextDecorationStyle, *w == WideForm::RevertLayer);
        return true;
    }
    const std::uint8_t code = lookup_keyword(f, kStyles);
    if (code == kUnsetKeyword) return false;
    s.text_decoration_style = code;
    s.set_flag(RevertFlag::TextDecorationStyle, false);
    return true;
}

std::optional<DecorationThickness> parse_text_decoration_thickness(std::string_view text) {
    using K = DecorationThickness::Kind;
    const std::string f = lower_trimmed(text);
    if (f == "auto") return DecorationThickness{K::Auto, {}};
    if (f == "from-font") return DecorationThickness{K::FromFont, {}};
    // One, three and five CSS pixels, and half a point.
    static constexpr struct {
        std::string_view word;
        std::int64_t thousandths;
    } kKeywords[] = {{"thin", 750}, {"medium", 2250}, {"thick", 3750}, {"hairline", 500}};
    for (const auto& k : kKeywords)
        if (f == k.word) return DecorationThickness{K::Length, CssLength::absolute(core::pt_from_milli(k.thousandths))};
    auto l = parse_length_or_percentage(f);
    if (!l) return std::nullopt;
    const bool kind_ok = l->get_if<CssLength::Absolute>() || l->get_if<CssLength::Percent>() ||
                         l->get_if<CssLength::Em>() || l->get_if<CssLength::Rem>() || l->get_if<CssLength::Calc>();
    if (!kind_ok || !non_negative(*l)) return std::nullopt;
    return DecorationThickness{K::Length, std::move(*l)};
}

bool parse_text_decoration_thickness_property(std::string_view value, SpecifiedStyle& s) {
    using K = DecorationThickness::Kind;
    const std::string f = lower_trimmed(value);
    auto store = [&](std::optional<DecorationThickness> v, std::optional<std::string> deferred, bool flag) {
        s.text_decoration_thickness = std::move(v);
        s.text_decoration_thickness_deferred = std::move(deferred);
        s.set_flag(RevertFlag::TextDecorationThickness, flag);
        return true;
    };
    if (auto w = wide_form(f, WideGroup::UnsetIsInitial)) {
        if (*w == WideForm::RevertLayer) return store(std::nullopt, std::nullopt, true);
        return store(DecorationThickness{*w == WideForm::Inherit ? K::Inherit : K::Initial, {}}, std::nullopt, false);
    }
    if (auto t = parse_text_decoration_thickness(f)) return store(std::move(*t), std::nullopt, false);
    if (has_var(f)) return store(std::nullopt, f, false);
    return false;
}

std::optional<UnderlinePosition> parse_text_underline_position(std::string_view text) {
    const std::string f = lower_trimmed(text);
    if (f == "auto") return UnderlinePosition{0, 2};
    const auto parts = css_syntax::split_css_components(f);
    if (parts.empty()) return std::nullopt;
    UnderlinePosition v{0, 2};
    bool side = false, vertical = false;
    for (const auto& p : parts) {
        if (p == "left" || p == "right") {
            if (side) return std::nullopt;
            side = true;
            v.side = p == "left" ? 0 : 1;
        } else if (p == "under" || p == "from-font") {
            if (vertical) return std::nullopt;
            vertical = true;
            v.vertical = p == "under" ? 2 : 1;
        } else {
            return std::nullopt;  // "auto" among others included
        }
    }
    return v;
}

bool parse_text_underline_position_property(std::string_view value, SpecifiedStyle& s) {
    const std::string f = lower_trimmed(value);
    auto store = [&](std::optional<UnderlinePosition> v, std::optional<std::string> deferred, bool flag) {
        s.text_underline_position = v;
        s.text_underline_position_deferred = std::move(deferred);
        s.set_flag(RevertFlag::TextUnderlinePosition, flag);
        return true;
    };
    if (auto w = wide_form(f, WideGroup::UnsetIsInherit)) {
        if (*w == WideForm::RevertLayer) return store(std::nullopt, std::nullopt, true);
        return store(UnderlinePosition{std::uint8_t(*w == WideForm::Inherit ? 3 : 4), 2}, std::nullopt, false);
    }
    if (auto p = parse_text_underline_position(f)) return store(*p, std::nullopt, false);
    if (has_var(f)) return store(std::nullopt, f, false);
    return false;
}

bool parse_text_decoration_skip_ink(std::string_view value, SpecifiedStyle& s) {
    static constexpr KeywordCode kModes[] = {{"auto", 0}, {"none", 1}, {"all", 2}};
    const std::string f = lower_trimmed(value);
    if (auto w = wide_form(f, WideGroup::UnsetIsInherit)) {
        s.text_decoration_skip_ink = *w == WideForm::RevertLayer ? kUnsetKeyword : *w == WideForm::Inherit ? 3 : 4;
        s.set_flag(RevertFlag::TextDecorationSkipInk, *w == WideForm::RevertLayer);
        return true;
    }
    const std::uint8_t code = lookup_keyword(f, kModes);
    if (code == kUnsetKeyword) return false;
    s.text_decoration_skip_ink = code;
    s.set_flag(RevertFlag::TextDecorationSkipInk, false);
    return true;
}

bool parse_text_decoration_shorthand(std::string_view value, SpecifiedStyle& s) {
    using K = DecorationThickness::Kind;
    const std::string f = lower_trimmed(value);
    if (auto w = wide_form(f, WideGroup::UnsetIsInitial)) {
        const bool rl = *w == WideForm::RevertLayer;
        if (rl) {
            s.text_decoration_line.reset();
            s.text_decoration_color.reset();
            s.text_decoration_thickness.reset();
            s.text_decoration_style = kUnsetKeyword;
        } else {
            s.text_decoration_line = TextDecorationLineValue{
                *w == WideForm::Inherit ? TextDecorationLineValue::Kind::Inherit : TextDecorationLineValue::Kind::Initial};
            s.text_decoration_color = BorderColorValue{BorderColorValue::Kind::CurrentColor};
            s.text_decoration_thickness = DecorationThickness{K::Initial, {}};
            s.text_decoration_style = 6;
        }
        s.text_decoration_color_deferred.reset();
        s.text_decoration_thickness_deferred.reset();
        for (RevertFlag flag : {RevertFlag::TextDecorationLine, RevertFlag::TextDecorationColor,
                                RevertFlag::TextDecorationThickness, RevertFlag::TextDecorationStyle})
            s.set_flag(flag, rl);
        return true;
    }
    auto line = parse_text_decoration_line(f);
    if (!line) return false;
    s.text_decoration_line = *line;
    s.set_flag(RevertFlag::TextDecorationLine, false);
    // Each longhand takes the first component its own handler accepts; one component may serve several.
    const auto parts = css_syntax::split_css_components(f);
    auto first_accepted = [&](bool (*handler)(std::string_view, SpecifiedStyle&)) {
        for (const auto& p : parts)
            if (handler(p, s)) return true;
        return false;
    };
    if (!first_accepted(parse_text_decoration_color)) {
        s.text_decoration_color = BorderColorValue{BorderColorValue::Kind::CurrentColor};
        s.text_decoration_color_deferred.reset();
        s.set_flag(RevertFlag::TextDecorationColor, false);
    }
    if (!first_accepted(parse_text_decoration_thickness_property)) {
        s.text_decoration_thickness = DecorationThickness{K::Initial, {}};
        s.text_decoration_thickness_deferred.reset();
        s.set_flag(RevertFlag::TextDecorationThickness, false);
    }
    if (!first_accepted(parse_text_decoration_style)) {
        s.text_decoration_style = 6;
        s.set_flag(RevertFlag::TextDecorationStyle, false);
    }
    return true;
}

// ---- shadows ----

namespace {

enum class ShadowGrammar : std::uint8_t { Text, Box };

bool negative_blur(const CssLength& l) {
    if (auto a = l.get_if<CssLength::Absolute>()) return a->value < core::Pt{};
    if (auto e = l.get_if<CssLength::Em>()) return e->value < 0;
    if (auto r = l.get_if<CssLength::Rem>()) return r->value < 0;
    if (auto c = l.get_if<CssLength::Calc>()) {
        const auto& v = c->value;
        return std::fabs(v.percent) <= 1e-6f && std::fabs(v.em) <= 1e-6f && std::fabs(v.rem) <= 1e-6f &&
               v.abs < core::Pt{};
    }
    return false;
}

std::optional<core::BoxShadow> parse_shadow_item(std::string_view item, ShadowGrammar grammar) {
    core::BoxShadow shadow;
    std::vector<CssLength> lengths;
    bool has_color = false, has_position = false;
    std::optional<std::string> color_text;
    for (std::string_view raw : split_css_components_unicode(item)) {
        const std::string_view c = css_syntax::trim_unicode(raw);
        if (c.empty()) continue;
        if (grammar == ShadowGrammar::Box &&
            (css_syntax::ascii_iequals(c, "inset") || css_syntax::ascii_iequals(c, "outset"))) {
            if (has_position) return std::nullopt;
            has_position = true;
            shadow.inset = css_syntax::ascii_iequals(c, "inset");
            continue;
        }
        if (auto l = parse_length_or_zero(c)) {
            bool ok = l->get_if<CssLength::Absolute>() || l->get_if<CssLength::Em>() || l->get_if<CssLength::Rem>();
            if (auto calc = l->get_if<CssLength::Calc>()) ok = std::fabs(calc->value.percent) <= 1e-6f;
            if (!ok) return std::nullopt;
            lengths.push_back(std::move(*l));
            continue;
        }
        if (auto color = parse_css_color(c)) {
            if (has_color || color_text) return std::nullopt;
            has_color = true;
            shadow.color = *color;
            continue;
        }
        if (css_syntax::ascii_iequals(c, "currentcolor")) {
            if (has_color || color_text) return std::nullopt;
            color_text = "currentcolor";
            continue;
        }
        if (color_text) return std::nullopt;
        std::string folded = css_syntax::ascii_lower(c);
        if (!has_var(folded) || has_color) return std::nullopt;
        color_text = std::move(folded);
    }
    const std::size_t max_lengths = grammar == ShadowGrammar::Box ? 4 : 3;
    if (lengths.size() < 2 || lengths.size() > max_lengths) return std::nullopt;
    if (lengths.size() >= 3 && negative_blur(lengths[2])) return std::nullopt;
    shadow.offset_x = std::move(lengths[0]);
    shadow.offset_y = std::move(lengths[1]);
    if (lengths.size() >= 3) shadow.blur = std::move(lengths[2]);
    if (lengths.size() == 4) shadow.spread = std::move(lengths[3]);
    if (!has_color) {
        shadow.color_text = color_text ? std::move(*color_text) : std::string("currentcolor");
        shadow.color = core::CssColor{core::Color{0, 0, 0}, 1.0f};
    }
    return shadow;
}

std::optional<std::vector<core::BoxShadow>> parse_shadows(std::string_view text, ShadowGrammar grammar) {
    const std::string_view t = css_syntax::trim_unicode(text);
    if (css_syntax::ascii_iequals(t, "none")) return std::vector<core::BoxShadow>{};
    const auto items = css_syntax::split_top_level_commas(t);
    if (items.empty()) return std::nullopt;
    std::vector<core::BoxShadow> out;
    out.reserve(items.size());
    for (const auto& item : items) {
        auto shadow = parse_shadow_item(item, grammar);
        if (!shadow) return std::nullopt;
        out.push_back(std::move(*shadow));
    }
    return out;
}

}  // namespace

std::optional<std::vector<core::BoxShadow>> parse_shadow_list(std::string_view text) {
    return parse_shadows(text, ShadowGrammar::Text);
}

std::optional<std::vector<core::BoxShadow>> parse_box_shadow_list(std::string_view text) {
    return parse_shadows(text, ShadowGrammar::Box);
}

bool parse_text_shadow(std::string_view value, SpecifiedStyle& s) {
    using K = TextShadowValue::Kind;
    const std::string f = lower_trimmed(value);
    if (f == "inherit" || f == "unset" || f == "revert" || f == "initial" || f == "revert-layer") {
        const bool rl = f == "revert-layer";
        if (rl) s.text_shadow.reset();
        else s.text_shadow = TextShadowValue{f == "initial" ? K::Initial : K::Inherit, {}};
        s.text_shadow_deferred.reset();
        s.set_flag(RevertFlag::TextShadow, rl);
        return true;
    }
    if (auto list = parse_shadow_list(value)) {
        s.text_shadow = TextShadowValue{K::List, std::move(*list)};
        s.text_shadow_deferred.reset();
        s.set_flag(RevertFlag::TextShadow, false);
        return true;
    }
    if (!has_var(f)) return false;
    s.text_shadow.reset();
    s.text_shadow_deferred = f;
    s.set_flag(RevertFlag::TextShadow, false);
    return true;
}

void store_box_shadow(SpecifiedStyle& s, std::vector<core::BoxShadow> list) {
    if (list.empty()) s.box_shadow_first.reset();
    else s.box_shadow_first = list.front();
    s.box_shadow = std::move(list);
    s.set_flag(RevertFlag::BoxShadow, false);
}

// ---- emphasis marks ----

std::uint8_t parse_text_emphasis_style(std::string_view text) {
    const std::string f = lower_trimmed(text);
    if (f == "none") return 0;
    const auto parts = css_syntax::split_css_components(f);
    if (parts.empty()) return kUnsetKeyword;
    bool dot = false;
    for (const auto& p : parts) {
        if (p == "dot") dot = true;
        else if (p != "filled") return kUnsetKeyword;
    }
    return dot ? 1 : kUnsetKeyword;
}

namespace {

// The emphasis colour of a folded text: currentcolor, or a colour with its alpha kept.
std::optional<BorderColorValue> emphasis_color(std::string_view folded) {
    if (folded == "currentcolor") return BorderColorValue{BorderColorValue::Kind::CurrentColor};
    if (auto c = parse_css_color(folded)) return border_color_from(*c);
    return std::nullopt;
}

}  // namespace

bool parse_text_emphasis_style_property(std::string_view value, SpecifiedStyle& s) {
    const std::string f = lower_trimmed(value);
    std::uint8_t code;
    if (auto w = emphasis_wide_form(f)) code = *w == WideForm::RevertLayer ? kUnsetKeyword : *w == WideForm::Inherit ? 2 : 3;
    else if ((code = parse_text_emphasis_style(f)) == kUnsetKeyword) return false;
    s.text_emphasis_style = code;
    s.set_flag(RevertFlag::TextEmphasisStyle, f == "revert-layer");
    return true;
}

bool parse_text_emphasis_color(std::string_view value, SpecifiedStyle& s) {
    const std::string f = lower_trimmed(value);
    if (auto w = emphasis_wide_form(f)) {
        if (*w == WideForm::RevertLayer) s.text_emphasis_color.reset();
        else s.text_emphasis_color = wide_color(*w);
        s.set_flag(RevertFlag::TextEmphasisColor, *w == WideForm::RevertLayer);
        return true;
    }
    auto color = emphasis_color(f);
    if (!color) return false;
    s.text_emphasis_color = *color;
    s.set_flag(RevertFlag::TextEmphasisColor, false);
    return true;
}

bool parse_text_emphasis_position(std::string_view value, SpecifiedStyle& s) {
    const std::string f = lower_trimmed(value);
    std::uint8_t code = kUnsetKeyword;
    if (auto w = emphasis_wide_form(f)) {
        code = *w == WideForm::RevertLayer ? kUnsetKeyword : *w == WideForm::Inherit ? 2 : 3;
    } else {
        bool over = false, under = false;
        for (const auto& p : css_syntax::split_css_components(f)) {
            under = under || p == "under";
            over = over || p == "over";
        }
        if (!under && !over) return false;
        code = under ? 1 : 0;
    }
    s.text_emphasis_position = code;
    s.set_flag(RevertFlag::TextEmphasisPosition, f == "revert-layer");
    return true;
}

bool parse_text_emphasis_shorthand(std::string_view value, SpecifiedStyle& s) {
    const std::string f = lower_trimmed(value);
    if (auto w = emphasis_wide_form(f)) {
        const bool rl = *w == WideForm::RevertLayer;
        s.text_emphasis_style = rl ? kUnsetKeyword : *w == WideForm::Inherit ? 2 : 3;
        if (rl) s.text_emphasis_color.reset();
        else s.text_emphasis_color = wide_color(*w);
        s.set_flag(RevertFlag::TextEmphasisStyle, rl);
        s.set_flag(RevertFlag::TextEmphasisColor, rl);
        return true;
    }
    std::optional<BorderColorValue> color;
    std::string style_words;
    for (const auto& p : css_syntax::split_css_components(f)) {
        if (auto c = emphasis_color(p)) {
            if (!color) color = *c;
            continue;
        }
        if (!style_words.empty()) style_words += ' ';
        style_words += p;
    }
    const std::uint8_t style = parse_text_emphasis_style(style_words);
    if (style == kUnsetKeyword) return false;
    s.text_emphasis_style = style;
    s.text_emphasis_color = color ? *color : BorderColorValue{BorderColorValue::Kind::CurrentColor};
    s.set_flag(RevertFlag::TextEmphasisStyle, false);
    s.set_flag(RevertFlag::TextEmphasisColor, false);
    return true;
}

}  // namespace quirewell::style
