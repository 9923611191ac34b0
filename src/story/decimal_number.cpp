#include "story/decimal_number.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "core/text.h"

namespace quirewell::story {

namespace {

// The power of ten of a decimal number's leading non-zero digit ("120" 2, "0.05" -2, "5e-3" -3), with the
// exponent saturated far beyond any floating-point range; a number without a non-zero digit gives 0.
long long decimal_magnitude(std::string_view number) {
    if (!number.empty() && number.front() == '-') number.remove_prefix(1);
    const std::size_t exponent_at = number.find_first_of("eE");
    long long exponent = 0;
    if (exponent_at != std::string_view::npos) {
        std::string_view e = number.substr(exponent_at + 1);
        number = number.substr(0, exponent_at);
        const bool negative = !e.empty() && e.front() == '-';
        if (!e.empty() && (e.front() == '-' || e.front() == '+')) e.remove_prefix(1);
        for (char c : e) exponent = std::min<long long>(exponent * 10 + (c - '0'), 1'000'000'000LL);
        if (negative) exponent = -exponent;
    }
    const std::size_t point = std::min(number.find('.'), number.size());
    const std::size_t first_digit = number.find_first_of("123456789");
    if (first_digit == std::string_view::npos) return 0;
    const long long place = first_digit < point ? (long long)(point - first_digit) - 1 : -(long long)(first_digit - point);
    return place + exponent;
}

}  // namespace

std::optional<float> parse_finite_f32(std::optional<std::string_view> text, float default_value) {
    if (!text) return default_value;
    std::string_view number = core::trim_unicode_white_space(*text);
    // from_chars takes a leading minus but no plus; "+-1" must still fail.
    if (!number.empty() && number.front() == '+') {
        number.remove_prefix(1);
        if (!number.empty() && number.front() == '-') return std::nullopt;
    }
    if (number.empty()) return std::nullopt;
    // Only digits, a point, an exponent and signs: from_chars alone would also read "inf", "nan" and hex.
    for (char c : number) {
        if (!((c >= '0' && c <= '9') || c == '.' || c == 'e' || c == 'E' || c == '+' || c == '-')) return std::nullopt;
    }
    const char* const first = number.data();
    const char* const last = first + number.size();
    float value = 0;
    const auto [end, ec] = std::from_chars(first, last, value, std::chars_format::general);
    if (end != last) return std::nullopt;
    if (ec == std::errc::result_out_of_range) {
        // Too large gives absent; too small rounds towards zero (a subnormal or a signed zero).
        if (decimal_magnitude(number) >= 0) return std::nullopt;
        long double wide = 0;
        const auto [wide_end, wide_ec] = std::from_chars(first, last, wide, std::chars_format::general);
        const bool negative = number.front() == '-';
        value = wide_ec == std::errc() && wide_end == last ? static_cast<float>(wide) : negative ? -0.0f : 0.0f;
    } else if (ec != std::errc()) {
        return std::nullopt;
    }
    if (!std::isfinite(value)) return std::nullopt;
    return value;
}

}  // namespace quirewell::story
