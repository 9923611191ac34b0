/*
 * Reads one trimmed value as a CssLength, taking text that ends in a percent sign as a fraction
 * and passing the rest to parse_css_dimension for conversion to points.
 */
#include "style/basic_values.h"

#include "css_syntax/css_scan.h"

namespace quirewell::style {

using css_syntax::trim_unicode;

namespace {

std::optional<float> whole_number(std::string_view text) { return css_syntax::parse_css_float(trim_unicode(text)); }

}  // namespace

std::optional<core::CssLength> parse_length_percentage(std::string_view raw) {
    const std::string_view text = trim_unicode(raw);
    if (text.empty()) return std::nullopt;
    if (text.back() == '%') {
        auto v = whole_number(text.substr(0, text.size() - 1));
        if (!v) return std::nullopt;
        // Stored as a fraction: 50% becomes 0.5.
        return core::CssLength::percent(*v / 100.0f);
    }
    auto px = css_syntax::parse_css_dimension(text);
    if (!px) return std::nullopt;
    // A pixel is three quarters of a point, so 16px gives 12pt.
    return core::CssLength::absolute(core::pt_from_f64(double(*px) * 0.75));
}

}  // namespace quirewell::style
