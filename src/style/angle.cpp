/*
 * Reads an angle by its unit suffix and scales the number in front of it, to radians in one reader
 * and to degrees in the other. Both trim and lower-case the text first and pass the number through
 * finite_product, which hands a failed number read on as no result.
 */
#include "style/angle.h"

#include <cmath>
#include <string>

#include "css_syntax/css_scan.h"
#include "style/value_text.h"

namespace quirewell::style {

namespace {

std::optional<float> finite_product(std::optional<float> number, float factor) {
    if (!number) return std::nullopt;
    // The product can overflow although the number was finite: 1e38 times 360 is beyond the range
    // of float.
    const float v = *number * factor;
    if (!std::isfinite(v)) return std::nullopt;
    return v;
}

}  // namespace

std::optional<float> parse_angle(std::string_view raw) {
    const std::string text = lower_trimmed(raw);
    if (text.empty() || text.size() == 2) return std::nullopt;
    if (text.size() == 1) return text == "0" ? std::optional<float>(0.0f) : std::nullopt;
    const std::string_view t = text;
    struct Unit { std::string_view suffix; float factor; };
    // grad has to stand before rad, since "100grad" ends with both and rad would leave "100g" as
    // the number.
    static constexpr Unit kUnits[] = {
        {"deg", 0.017453292f}, {"grad", 0.015707964f}, {"rad", 1.0f}, {"turn", 6.2831855f}};
    for (const Unit& u : kUnits) {
        if (!t.ends_with(u.suffix)) continue;
        const std::string_view number = css_syntax::trim_unicode(t.substr(0, t.size() - u.suffix.size()));
        if (number.empty()) return std::nullopt;
        return finite_product(parse_decimal(number), u.factor);
    }
    return std::nullopt;
}

std::optional<float> parse_gradient_angle(std::string_view raw) {
    const std::string text = lower_trimmed(raw);
    if (text.size() < 3) return std::nullopt;
    const std::string_view t = text;
    auto number_before = [&](std::size_t unit_length) { return parse_decimal(t.substr(0, t.size() - unit_length)); };
    if (t.ends_with("deg")) return finite_product(number_before(3), 1.0f);
    if (t.size() > 3) {
        if (t.ends_with("turn")) return finite_product(number_before(4), 360.0f);
        // Tested before rad for the same reason as in parse_angle; "100grad" gives 90.
        if (t.ends_with("grad")) return finite_product(number_before(4), 0.9f);
    }
    if (t.ends_with("rad")) return finite_product(number_before(3), 57.295776f);
    return std::nullopt;
}

}  // namespace quirewell::style
