/*
 * Reads the text of an image value into a CssGradient by offering it to one grammar after another;
 * a grammar that does not recognise the text returns nullopt and the next is tried. The url()
 * reader also serves the candidates of image-set(). For an item that depends on an element,
 * parse_gradient first runs the gradient grammars with readers that ask the GradientContext, then
 * falls back to the plain ones.
 */
#include "style/image_value.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "css_syntax/css_scan.h"
#include "style/color.h"
#include "style/css_math.h"
#include "style/gradient_internal.h"
#include "style/value_text.h"

namespace quirewell::style {

using core::CssColor;
using core::CssLength;
using css_syntax::ascii_iequals;
using css_syntax::ascii_istarts_with;
using css_syntax::trim_unicode;

namespace {

bool quoted(std::string_view t) {
    // The length test comes first: it keeps front() and back() off an empty view and stops a lone
    // quote character from matching itself.
    return t.size() > 1 && (t.front() == '\'' || t.front() == '"') && t.back() == t.front();
}

}  // namespace

std::vector<CssGradient> parse_image_value(std::string_view text) {
    std::vector<CssGradient> out;
    // An item no grammar accepts is dropped, so indexes in the result can differ from those in the
    // text; an item "none" stays as a None entry.
    for (const std::string& item : split_top_level_commas(text))
        if (auto image = parse_image_function(item)) out.push_back(std::move(*image));
    return out;
}

std::optional<CssGradient> parse_image_function(std::string_view text) {
    if (ascii_iequals(trim_unicode(text), "none")) return CssGradient{CssGradient::None{}};
    // url() and image-set() go before the gradients, which are searched for anywhere in the text:
    // a reference that merely contains "linear-gradient(" could otherwise be taken for one.
    if (auto v = parse_url_or_none(text)) return v;
    if (auto v = parse_image_set(text)) return v;
    if (auto v = parse_linear_gradient(text)) return v;
    if (auto v = parse_radial_gradient(text)) return v;
    return parse_conic_gradient(text);
}

std::optional<CssGradient> parse_url_or_none(std::string_view raw) {
    const std::string_view text = trim_unicode(raw);
    if (text.empty() || ascii_iequals(text, "none")) return std::nullopt;
    if (!ascii_istarts_with(text, "url(") || text.back() != ')') return std::nullopt;
    // Drops "url(" and the final parenthesis: "url(a.png)" has 10 characters, so 5 are kept from
    // index 4. The checks above guarantee at least 5 characters, so the subtraction cannot wrap.
    std::string_view inner = trim_unicode(text.substr(4, text.size() - 5));
    if (inner.empty()) return std::nullopt;
    if (quoted(inner)) inner = inner.substr(1, inner.size() - 2);
    inner = trim_unicode(inner);
    // Tested again because url("") only turns out empty once its quotes are gone.
    if (inner.empty()) return std::nullopt;
    return CssGradient{CssGradient::Image{std::string(inner)}};
}

std::optional<CssGradient> parse_image_set(std::string_view raw) {
    const std::string_view text = trim_unicode(raw);
    if (text.empty() || text.back() != ')') return std::nullopt;
    std::size_t prefix;
    if (ascii_istarts_with(text, "image-set(")) prefix = 10;
    else if (ascii_istarts_with(text, "-webkit-image-set(")) prefix = 18;
    else return std::nullopt;
    std::optional<CssGradient> best;
    float best_score = 0;
    for (const std::string& candidate : split_top_level_commas(text.substr(prefix, text.size() - prefix - 1))) {
        const auto parts = split_css_components_unicode(candidate);
        if (parts.empty()) continue;
        std::optional<CssGradient> image = parse_url_or_none(parts[0]);
        if (!image && quoted(parts[0]) && parts[0].size() > 2)
            image = CssGradient{CssGradient::Image{std::string(parts[0].substr(1, parts[0].size() - 2))}};
        if (!image) continue;
        // The score is the distance from 1dppx, so a candidate without a usable resolution keeps 0
        // and ranks as an exact 1x.
        float score = 0;
        for (std::size_t i = 1; i < parts.size(); ++i) {
            const std::string c = lower_trimmed(parts[i]);
            if (c.empty()) continue;
            const std::string_view t = c;
            std::size_t unit;
            float factor;
            // dppx must be tested before x, which it also ends with: "2dppx" cut by one character
            // would leave "2dpp". The dpi and dpcm factors are 1/96 and 2.54/96, so 192dpi becomes
            // 2 and scores 1.
            if (t.ends_with("dppx")) unit = 4, factor = 1.0f;
            else if (t.ends_with("x")) unit = 1, factor = 1.0f;
            else if (t.ends_with("dpi")) unit = 3, factor = 0.010416667f;
            else if (t.ends_with("dpcm")) unit = 4, factor = 0.026458332f;
            else continue;
            const auto n = parse_decimal(t.substr(0, t.size() - unit));
            if (!n) continue;
            const float product = *n * factor;
            if (std::isfinite(product) && product > 0) {
                score = std::fabs(product - 1.0f);
                break;
            }
        }
        // The first image is taken whatever its score, since best_score starts at 0 and no score
        // is lower. Resolutions 3x, 2x and 0.5x score 2, 1 and 0.5, so the last wins.
        if (!best || best_score > score) {
            best = std::move(image);
            best_score = score;
        }
    }
    return best;
}

std::optional<std::vector<ParsedStop>> parse_color_stop_in_context(std::string_view argument,
                                                                   const GradientContext& context) {
    const auto parts = split_css_components(argument);
    if (parts.empty() || parts.size() > 3) return std::nullopt;
    const std::string_view color_text = trim_unicode(parts[0]);
    std::optional<CssColor> color;
    if (ascii_iequals(color_text, "currentcolor")) color = CssColor{context.current_color(), 1.0f};
    else if (!(color = context.resolve_color(color_text))) color = parse_css_color(color_text);
    if (!color) return std::nullopt;
    const gradient_detail::LengthReader read_length = [&](std::string_view text) {
        auto length = parse_length_or_zero(text);
        return length ? length : context.resolve_var_length(text);
    };
    return gradient_detail::stops_at_positions(*color, parts, read_length, context.font_size(),
                                               context.root_font_size());
}

std::optional<CssGradient> parse_gradient(std::string_view item, const GradientContext& context) {
    if (ascii_iequals(trim_unicode(item), "none")) return CssGradient{CssGradient::None{}};
    if (auto v = parse_url_or_none(item)) return v;
    if (auto v = parse_image_set(item)) return v;
    if (needs_context_resolution(item)) {
        using namespace gradient_detail;
        // Strict mode makes an argument that is neither a stop nor a hint fail the gradient, and
        // the item then goes on to the plain grammars below, which skip such arguments.
        const ColorStopReader stop = [&](std::string_view arg) { return parse_color_stop_in_context(arg, context); };
        if (auto v = linear_gradient(item, stop, true)) return v;
        if (auto v = radial_gradient(item, stop, true)) return v;
        const ColorReader color = [&](std::string_view text) -> std::optional<CssColor> {
            const std::string_view t = trim_unicode(text);
            if (ascii_iequals(t, "currentcolor")) return CssColor{context.current_color(), 1.0f};
            if (auto c = context.resolve_color(t)) return c;
            return parse_css_color(t);
        };
        const PositionReader position = [&](std::string_view text) -> std::optional<float> {
            if (const auto l = context.resolve_var_length(text)) {
                if (const auto* p = l->get_if<CssLength::Percent>()) return std::clamp(p->value, 0.0f, 1.0f);
                if (const auto* c = l->get_if<CssLength::Calc>()) {
                    const float guard = 1.1920929e-07f;
                    // A conic position is a fraction of a turn, so a calc() counts only when its
                    // absolute, em and rem parts vanish: calc(10% + 1em) is not accepted as a
                    // percentage here.
                    if (c->value.abs.raw() == 0 && std::fabs(c->value.em) <= guard && std::fabs(c->value.rem) <= guard)
                        return std::clamp(c->value.percent, 0.0f, 1.0f);
                }
            }
            const auto n = context.resolve_number(text);
            // Out-of-range numbers are refused, whereas percentages above are clamped: a resolved
            // 150% gives 1, a plain 1.5 gives nothing.
            if (n && *n >= 0 && *n <= 1) return n;
            return std::nullopt;
        };
        if (auto v = conic_gradient(item, color, position, true)) return v;
    }
    if (auto v = parse_linear_gradient(item)) return v;
    if (auto v = parse_radial_gradient(item)) return v;
    return parse_conic_gradient(item);
}

}  // namespace quirewell::style
