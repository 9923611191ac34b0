/*
 * Turns the alpha text of a colour function into a float by trying it as a literal first and,
 * failing that, following custom properties until a number or percentage turns up.
 * resolve_alpha_component drives this; resolve_numeric_custom_property calls itself one level
 * deeper for each value it looks up, and that depth is what ends a chain of properties that refer
 * to each other.
 */
#include "style/alpha.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "css_syntax/css_scan.h"
#include "css_syntax/value_tokens.h"
#include "style/value_text.h"

namespace quirewell::style {

using css_syntax::trim_unicode;

namespace {

std::optional<float> plain_number(std::string_view text) { return css_syntax::parse_css_float(text); }

// "N%" (one or more percent signs) as N / 100.
std::optional<float> percentage(std::string_view text) {
    std::size_t n = text.size();
    while (n > 0 && text[n - 1] == '%') --n;
    // Refuses text without a percent sign and text that is nothing but percent signs; "50%%" still
    // gives 0.5.
    if (n == text.size() || n == 0) return std::nullopt;
    auto v = plain_number(text.substr(0, n));
    if (!v) return std::nullopt;
    return *v / 100.0f;
}

}  // namespace

std::optional<float> parse_alpha_value(std::string_view raw) {
    const std::string_view text = trim_unicode(raw);
    if (css_syntax::ascii_iequals(text, "none")) return 1.0f;
    std::optional<float> v = parse_percentage_fraction(text);
    if (!v) v = plain_number(text);
    if (!v) return std::nullopt;
    return std::clamp(*v, 0.0f, 1.0f);
}

std::optional<float> resolve_numeric_custom_property(const CustomPropertyLookup& lookup, std::string_view raw,
                                                     std::uint32_t depth) {
    if (depth > kMaxCustomPropertyDepth) return std::nullopt;
    const std::string_view text = trim_unicode(raw);
    if (text.empty()) return std::nullopt;
    std::optional<std::string_view> name;
    std::optional<std::string> fallback;
    if (text.starts_with("--")) {
        name = text;
    } else if (auto comps = css_syntax::tokenize_value_components(text);
               comps && comps->size() == 1 && (*comps)[0].is_function() &&
               css_syntax::ascii_iequals((*comps)[0].text, "var")) {
        const std::string& args = (*comps)[0].args;
        const std::size_t comma = args.find(',');
        const std::string_view first = trim_unicode(std::string_view(args).substr(0, comma));
        if (!first.starts_with("--")) return std::nullopt;
        // Only the first comma splits, so a fallback keeps the commas of its own.
        if (comma != std::string::npos) fallback = std::string(trim_unicode(std::string_view(args).substr(comma + 1)));
        const std::string var_name(first);
        auto value = lookup ? lookup(var_name) : std::nullopt;
        // A property that is defined decides the result even when it does not resolve to a number;
        // the fallback counts only when the lookup finds nothing.
        if (value) return resolve_numeric_custom_property(lookup, *value, depth + 1);
        if (fallback) return resolve_numeric_custom_property(lookup, *fallback, depth + 1);
        return std::nullopt;
    }
    if (name) {
        auto value = lookup ? lookup(*name) : std::nullopt;
        if (!value) return std::nullopt;
        return resolve_numeric_custom_property(lookup, *value, depth + 1);
    }
    if (auto pct = percentage(text)) return std::clamp(*pct, 0.0f, 1.0f);
    return plain_number(text);
}

std::optional<float> resolve_alpha_component(const CustomPropertyLookup& lookup, std::uint32_t depth,
                                             std::string_view text) {
    if (depth >= kMaxCustomPropertyDepth) return std::nullopt;
    if (auto literal = parse_alpha_value(text)) return std::clamp(*literal, 0.0f, 1.0f);
    // Starting two levels deeper leaves a reference less room: from depth 9 it is read at 11 and
    // its value at 12, the last level allowed, while from depth 10 a reference gives nothing.
    auto resolved = resolve_numeric_custom_property(lookup, text, depth + 2);
    if (!resolved) return std::nullopt;
    return std::clamp(*resolved, 0.0f, 1.0f);
}

}  // namespace quirewell::style
