/*
 * Decides whether a custom property's value fits the syntax string it was registered with.
 * registered_value_accepted first lets through values that cannot be judged yet, then normalises
 * the syntax and tries its alternatives, split at "|", from left to right until one accepts.
 * Numbers and integers are scanned by hand here, while colours and lengths go to the shared
 * parsers, with is_length and is_percentage sorting the parsed result by kind. Nothing is stored
 * or converted; the answer is only yes or no.
 */
#include "style/computed_registered.h"

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <string>

#include "css_syntax/css_scan.h"
#include "style/css_math.h"
#include "style/color.h"

namespace quirewell::style {

namespace {

using css_syntax::ascii_lower;
using css_syntax::trim_unicode;

// Removes every leading and trailing `c`, not just one matching pair; characters inside the text
// stay.
std::string_view strip_char(std::string_view text, char c) {
    while (!text.empty() && text.front() == c) text.remove_prefix(1);
    while (!text.empty() && text.back() == c) text.remove_suffix(1);
    return text;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Drops one sign at most, so "+-1" still starts with a sign afterwards and fails the digit checks
// of both callers.
std::string_view without_sign(std::string_view text) {
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) text.remove_prefix(1);
    return text;
}

// Digits with an optional fraction and exponent, or inf, infinity or nan in any case, after an optional sign.
bool is_number(std::string_view text) {
    text = without_sign(text);
    const std::string lower = ascii_lower(text);
    if (lower == "inf" || lower == "infinity" || lower == "nan") return true;
    std::size_t i = 0, digits = 0;
    while (i < text.size() && is_digit(text[i])) ++i, ++digits;
    if (i < text.size() && text[i] == '.') {
        ++i;
        while (i < text.size() && is_digit(text[i])) ++i, ++digits;
    }
    // Counts digits on both sides of the point together, so "5." and ".5" pass while "." alone
    // does not.
    if (digits == 0) return false;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
        std::size_t exponent_digits = 0;
        while (i < text.size() && is_digit(text[i])) ++i, ++exponent_digits;
        if (exponent_digits == 0) return false;
    }
    // Anything left over, such as the unit in "12px", makes the text no number.
    return i == text.size();
}

bool is_integer(std::string_view text) {
    const bool negative = !text.empty() && text.front() == '-';
    const std::string_view digits = without_sign(text);
    if (digits.empty()) return false;
    std::int64_t v = 0;
    for (char c : digits) {
        if (!is_digit(c)) return false;
        v = v * 10 + (c - '0');
        // Stopping as soon as v passes 2^31 keeps the multiplication from overflowing on long
        // digit strings. 2147483648 itself gets through here, and the return below then accepts it
        // only with a minus sign.
        if (v > std::int64_t(1) << 31) return false;
    }
    return negative ? v <= std::int64_t(1) << 31 : v < std::int64_t(1) << 31;
}

bool is_length(std::string_view text) {
    auto l = parse_length_or_percentage(text);
    if (!l || l->is<core::CssLength::Percent>()) return false;
    // A calc() counts as a length only if its percentage part is practically zero.
    if (const auto* c = l->get_if<core::CssLength::Calc>()) return std::fabs(c->value.percent) <= FLT_EPSILON;
    return true;
}

bool is_percentage(std::string_view text) {
    auto l = parse_length_or_percentage(text);
    if (!l) return false;
    if (l->is<core::CssLength::Percent>()) return true;
    const auto* c = l->get_if<core::CssLength::Calc>();
    // A calc() passes only if a percentage is all it holds: any absolute, em or rem part refuses
    // it.
    return c && c->value.abs == core::Pt{} && std::fabs(c->value.em) <= FLT_EPSILON &&
           std::fabs(c->value.rem) <= FLT_EPSILON && std::fabs(c->value.percent) > FLT_EPSILON;
}

}  // namespace

bool registered_value_accepted(std::string_view syntax, std::string_view value) {
    value = trim_unicode(value);
    // These early exits come before the syntax is looked at, so they hold for every registered
    // type. The var( search runs on the lowered text and finds it anywhere in the value.
    if (value.empty()) return true;
    const std::string lower = ascii_lower(value);
    if (lower == "unset" || lower == "inherit" || lower == "initial" || lower == "revert" ||
        lower == "revert-layer" || lower.find("var(") != std::string::npos)
        return true;
    // Double quotes go first, then single ones, so a syntax still written as a quoted string
    // compares equal to the bare lower-case names below.
    const std::string grammar = ascii_lower(trim_unicode(strip_char(strip_char(trim_unicode(syntax), '"'), '\'')));
    if (grammar == "*") return true;
    bool tested = false;
    std::string_view rest = grammar;
    while (true) {
        const std::size_t bar = rest.find('|');
        std::string_view component = trim_unicode(rest.substr(0, bar));
        while (!component.empty() && (component.back() == '#' || component.back() == '+')) component.remove_suffix(1);
        component = trim_unicode(component);
        bool known = true, accepted = false;
        if (component == "<color>") accepted = parse_css_color(value).has_value();
        else if (component == "<number>") accepted = is_number(value);
        else if (component == "<integer>") accepted = is_integer(value);
        else if (component == "<length>") accepted = is_length(value);
        else if (component == "<percentage>") accepted = is_percentage(value);
        else if (component == "<length-percentage>") accepted = parse_length_or_percentage(value).has_value();
        else known = false;
        tested = tested || known;
        if (accepted) return true;
        if (bar == std::string_view::npos) break;
        rest.remove_prefix(bar + 1);
    }
    // Without a match, the value passes only if no alternative was one of the tested types.
    return !tested;
}

}  // namespace quirewell::style
