#include "style/property_values.h"

#include <charconv>
#include <cmath>

#include "css_native/css_scan.h"
#include "css_native/value_tokens.h"
#include "style/basic_values.h"
#include "style/limits.h"

namespace quirewell::style {

using core::CssLength;
using css_native::trim_unicode;

std::string fold_value(std::string_view value) { return css_native::ascii_lower(trim_unicode(value)); }

bool is_css_wide_keyword(std::string_view folded) {
    return folded == "initial" || folded == "inherit" || folded == "unset" || folded == "revert" ||
           folded == "revert-layer";
}

bool is_revert_layer(std::string_view value) {
    const std::string_view t = trim_unicode(value);
    return t.size() == 12 && css_native::ascii_iequals(t, "revert-layer");
}

std::optional<std::string> first_var_name(std::string_view text) {
    for (std::size_t i = 0; i + 4 <= text.size(); ++i) {
        if (!css_native::ascii_iequals(text.substr(i, 4), "var(")) continue;
        const std::size_t start = i + 4;
        std::size_t end = start;
        while (end < text.size() && text[end] != ',' && text[end] != ')') ++end;
        return std::string(trim_unicode(text.substr(start, end - start)));
    }
    return std::nullopt;
}

namespace {

bool is_blank(char c) { return css_native::is_css_space(c); }

void skip_blanks(std::string_view t, std::size_t& p) {
    while (p < t.size() && is_blank(t[p])) ++p;
}

// Scales every coefficient by k.
DimensionComponents scaled(const DimensionComponents& d, double k) {
    return {d.abs * k, d.percent * k, d.em * k, d.rem * k, d.ex * k, d.ch * k, d.cap * k,
            d.lh * k, d.rlh * k, d.vw * k, d.vh * k, d.vmin * k, d.vmax * k};
}

DimensionComponents summed(const DimensionComponents& a, const DimensionComponents& b, double sign) {
    return {a.abs + sign * b.abs,   a.percent + sign * b.percent, a.em + sign * b.em,   a.rem + sign * b.rem,
            a.ex + sign * b.ex,     a.ch + sign * b.ch,           a.cap + sign * b.cap, a.lh + sign * b.lh,
            a.rlh + sign * b.rlh,   a.vw + sign * b.vw,           a.vh + sign * b.vh,   a.vmin + sign * b.vmin,
            a.vmax + sign * b.vmax};
}

// The length a unit gives to one of its numbers, as coefficients; Other for known non-length units; nothing for
// an unknown unit.
std::optional<MathValue> unit_value(double n, std::string_view unit) {
    MathValue v;
    v.kind = MathValue::Kind::Length;
    auto& d = v.dim;
    if (unit == "px") d.abs = n * 0.75;
    else if (unit == "pt") d.abs = n;
    else if (unit == "pc") d.abs = n * 12.0;
    else if (unit == "in") d.abs = n * 72.0;
    else if (unit == "cm") d.abs = n * 72.0 / 2.54;
    else if (unit == "mm") d.abs = n * 72.0 / 25.4;
    else if (unit == "q") d.abs = n * 72.0 / 101.6;
    else if (unit == "%") d.percent = n / 100.0;
    else if (unit == "em") d.em = n;
    else if (unit == "rem") d.rem = n;
    else if (unit == "ex") d.ex = n;
    else if (unit == "ch") d.ch = n;
    else if (unit == "cap") d.cap = n;
    else if (unit == "lh") d.lh = n;
    else if (unit == "rlh") d.rlh = n;
    else if (unit == "vw" || unit == "svw" || unit == "lvw" || unit == "dvw") d.vw = n / 100.0;
    else if (unit == "vh" || unit == "svh" || unit == "lvh" || unit == "dvh") d.vh = n / 100.0;
    else if (unit == "vmin" || unit == "svmin" || unit == "lvmin" || unit == "dvmin") d.vmin = n / 100.0;
    else if (unit == "vmax" || unit == "svmax" || unit == "lvmax" || unit == "dvmax") d.vmax = n / 100.0;
    else if (unit == "deg" || unit == "grad" || unit == "rad" || unit == "turn" || unit == "s" || unit == "ms" ||
             unit == "dpi" || unit == "dppx" || unit == "x" || unit == "fr")
        v.kind = MathValue::Kind::Other;
    else
        return std::nullopt;
    return v;
}

std::optional<MathValue> parse_sum(std::string_view t, std::size_t& p, std::uint32_t depth);

// A number with its unit, a parenthesised sum or a calc() call.
std::optional<MathValue> parse_value(std::string_view t, std::size_t& p, std::uint32_t depth) {
    if (p >= t.size()) return std::nullopt;
    if (t[p] == '(' || t.compare(p, 5, "calc(") == 0) {
        if (depth >= kMaxCalcDepth) return std::nullopt;
        p += t[p] == '(' ? 1 : 5;
        skip_blanks(t, p);
        auto inner = parse_sum(t, p, depth + 1);
        if (!inner) return std::nullopt;
        skip_blanks(t, p);
        if (p >= t.size() || t[p] != ')') return std::nullopt;
        ++p;
        return inner;
    }
    auto end = css_native::scan_number_prefix(t.substr(p));
    if (!end) return std::nullopt;
    const std::string_view digits = t.substr(p, *end);
    auto number = css_native::parse_css_float(digits);
    if (!number) return std::nullopt;
    p += *end;
    std::size_t u = p;
    if (u < t.size() && t[u] == '%') {
        ++u;
    } else {
        while (u < t.size() && css_native::is_ascii_alpha(t[u])) ++u;
    }
    const std::string_view unit = t.substr(p, u - p);
    p = u;
    if (unit.empty()) {
        MathValue v;
        v.number = *number;
        return v;
    }
    return unit_value(*number, unit);
}

std::optional<MathValue> parse_product(std::string_view t, std::size_t& p, std::uint32_t depth) {
    auto left = parse_value(t, p, depth);
    if (!left) return std::nullopt;
    for (;;) {
        std::size_t q = p;
        skip_blanks(t, q);
        if (q >= t.size() || (t[q] != '*' && t[q] != '/')) return left;
        const char op = t[q++];
        skip_blanks(t, q);
        auto right = parse_value(t, q, depth);
        if (!right) return std::nullopt;
        p = q;
        using K = MathValue::Kind;
        if (op == '*') {
            if (left->kind == K::Number && right->kind == K::Number) left->number *= right->number;
            else if (left->kind == K::Number && right->kind == K::Length) *left = {K::Length, 0, scaled(right->dim, left->number)};
            else if (left->kind == K::Length && right->kind == K::Number) left->dim = scaled(left->dim, right->number);
            else left->kind = K::Other;
        } else {
            if (right->kind != K::Number || right->number == 0) {
                left->kind = K::Other;
            } else if (left->kind == K::Number) {
                left->number /= right->number;
            } else if (left->kind == K::Length) {
                left->dim = scaled(left->dim, 1.0 / right->number);
            }
        }
    }
}

std::optional<MathValue> parse_sum(std::string_view t, std::size_t& p, std::uint32_t depth) {
    auto left = parse_product(t, p, depth);
    if (!left) return std::nullopt;
    for (;;) {
        // "+" and "-" must have white space on both sides, so "1px -2px" is not a sum.
        std::size_t q = p;
        if (q >= t.size() || !is_blank(t[q])) return left;
        skip_blanks(t, q);
        if (q + 1 >= t.size() || (t[q] != '+' && t[q] != '-') || !is_blank(t[q + 1])) return left;
        const double sign = t[q] == '+' ? 1.0 : -1.0;
        ++q;
        skip_blanks(t, q);
        auto right = parse_product(t, q, depth);
        if (!right) return std::nullopt;
        p = q;
        using K = MathValue::Kind;
        if (left->kind == K::Number && right->kind == K::Number) {
            left->number += sign * right->number;
        } else if (left->kind == K::Length && right->kind == K::Length) {
            left->dim = summed(left->dim, right->dim, sign);
        } else {
            left->kind = K::Other;
        }
    }
}

float to_f32(double v) { return float(v); }

bool finite_dim(const DimensionComponents& d) {
    for (double v : {d.abs, d.percent, d.em, d.rem, d.ex, d.ch, d.cap, d.lh, d.rlh, d.vw, d.vh, d.vmin, d.vmax})
        if (!std::isfinite(v) || !std::isfinite(float(v))) return false;
    return true;
}

}  // namespace

std::optional<MathValue> parse_calc_sum(std::string_view text, std::size_t& pos) {
    std::size_t p = pos;
    skip_blanks(text, p);
    auto v = parse_sum(text, p, 0);
    if (!v) return std::nullopt;
    pos = p;
    return v;
}

std::optional<CssLength> calc_to_length(const DimensionComponents& d) {
    if (!finite_dim(d)) return std::nullopt;
    constexpr double kEps = 1e-6;
    if (std::abs(d.vw) > kEps || std::abs(d.vh) > kEps || std::abs(d.vmin) > kEps || std::abs(d.vmax) > kEps)
        return std::nullopt;
    const bool metric = d.ex != 0 || d.ch != 0 || d.cap != 0 || d.lh != 0 || d.rlh != 0;
    core::CalcLength base{core::pt_from_f64(d.abs), to_f32(d.percent), to_f32(d.em), to_f32(d.rem)};
    if (metric) {
        return CssLength{CssLength::FontRelative{
            core::FontRelativeLength{base, to_f32(d.ex), to_f32(d.ch), to_f32(d.cap), to_f32(d.lh), to_f32(d.rlh)}}};
    }
    const int used = (d.percent != 0) + (d.em != 0) + (d.rem != 0) + (d.abs != 0);
    if (used == 0 || (used == 1 && d.abs != 0)) return CssLength::absolute(base.abs);
    if (used == 1 && d.percent != 0) return CssLength::percent(base.percent);
    if (used == 1 && d.em != 0) return CssLength::em(base.em);
    if (used == 1 && d.rem != 0) return CssLength::rem(base.rem);
    return CssLength{CssLength::Calc{base}};
}

namespace {

// The whole folded text as one length; `bare_number` says how a unitless number reads.
enum class BareNumber : std::uint8_t { AsPixels, ZeroOnly };

std::optional<CssLength> read_length(std::string_view raw, BareNumber bare) {
    const std::string_view text = trim_unicode(raw);
    if (text.empty()) return std::nullopt;
    std::string folded;
    std::string_view t = text;
    for (char c : text) {
        if (c >= 'A' && c <= 'Z') {
            folded = css_native::ascii_lower(text);
            t = folded;
            break;
        }
    }
    std::size_t p = 0;
    auto v = parse_calc_sum(t, p);
    if (!v) return std::nullopt;
    skip_blanks(t, p);
    if (p != t.size()) return std::nullopt;
    if (v->kind == MathValue::Kind::Number) {
        if (bare == BareNumber::ZeroOnly) {
            if (std::abs(v->number) > 0x1p-23) return std::nullopt;
            return CssLength::absolute(core::Pt{});
        }
        DimensionComponents d;
        d.abs = v->number * 0.75;
        return calc_to_length(d);
    }
    if (v->kind != MathValue::Kind::Length) return std::nullopt;
    return calc_to_length(v->dim);
}

}  // namespace

std::optional<CssLength> parse_length_percentage(std::string_view text) {
    return read_length(text, BareNumber::AsPixels);
}

std::optional<CssLength> parse_length_or_zero(std::string_view text) { return read_length(text, BareNumber::ZeroOnly); }

std::optional<double> parse_plain_number(std::string_view text) {
    text = trim_unicode(text);
    if (text.empty()) return std::nullopt;
    auto end = css_native::scan_number_prefix(text);
    if (!end || *end != text.size()) return std::nullopt;
    std::string_view digits = text;
    if (digits.front() == '+') digits.remove_prefix(1);
    double v = 0;
    auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), v);
    if (ec != std::errc() || ptr != digits.data() + digits.size() || !std::isfinite(v)) return std::nullopt;
    return v;
}

std::optional<std::int64_t> parse_plain_integer(std::string_view text, std::int64_t lo, std::int64_t hi) {
    if (text.empty()) return std::nullopt;
    bool negative = false;
    if (text.front() == '+' || text.front() == '-') {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty() || text.size() > 19) return std::nullopt;
    std::int64_t v = 0;
    for (char c : text) {
        if (!css_native::is_ascii_digit(c)) return std::nullopt;
        v = v * 10 + (c - '0');
    }
    if (negative) v = -v;
    if (v < lo || v > hi) return std::nullopt;
    return v;
}

std::optional<LengthValue> parse_length_value(std::string_view value, AllowAuto allow_auto, AllowNegative negative) {
    const std::string folded = fold_value(value);
    if (folded.empty()) return std::nullopt;
    if (folded == "inherit") return LengthValue{CssLength{CssLength::Inherit{}}};
    if (folded == "initial" || folded == "unset" || folded == "revert") return LengthValue{CssLength{CssLength::Initial{}}};
    if (folded == "revert-layer") return std::nullopt;
    if (allow_auto == AllowAuto::Yes && folded == "auto") return LengthValue{CssLength{CssLength::Auto{}}};
    if (folded == "var(" || (folded.size() >= 5 && has_var(folded))) return LengthValue{folded};
    auto length = parse_length_percentage(folded);
    if (!length) return std::nullopt;
    if (negative == AllowNegative::No && folded.find('(') == std::string::npos) {
        bool below = false;
        if (auto a = length->get_if<CssLength::Absolute>()) below = a->value < core::Pt{};
        else if (auto pc = length->get_if<CssLength::Percent>()) below = pc->value < 0;
        else if (auto e = length->get_if<CssLength::Em>()) below = e->value < 0;
        else if (auto r = length->get_if<CssLength::Rem>()) below = r->value < 0;
        if (below) return std::nullopt;
    }
    return LengthValue{std::move(*length)};
}

std::optional<std::vector<LengthValue>> parse_box_length_list(std::string_view value, std::size_t max_count,
                                                              AllowAuto allow_auto, AllowNegative negative) {
    const auto parts = css_native::split_css_components(value);
    if (parts.empty() || parts.size() > max_count) return std::nullopt;
    std::vector<LengthValue> out;
    out.reserve(parts.size());
    for (const auto& part : parts) {
        if (parts.size() >= 2 && is_css_wide_keyword(fold_value(part))) return std::nullopt;
        auto v = parse_length_value(part, allow_auto, negative);
        if (!v) return std::nullopt;
        out.push_back(std::move(*v));
    }
    return out;
}

std::optional<std::vector<LengthValue>> expand_four_sides(const std::vector<LengthValue>& l) {
    switch (l.size()) {
        case 1: return std::vector<LengthValue>{l[0], l[0], l[0], l[0]};
        case 2: return std::vector<LengthValue>{l[0], l[1], l[0], l[1]};
        case 3: return std::vector<LengthValue>{l[0], l[1], l[2], l[1]};
        case 4: return l;
        default: return std::nullopt;
    }
}

std::optional<std::vector<LengthValue>> expand_two_sides(const std::vector<LengthValue>& l) {
    if (l.size() == 1) return std::vector<LengthValue>{l[0], l[0]};
    if (l.size() == 2) return l;
    return std::nullopt;
}

std::vector<std::string_view> split_top_level_on(std::string_view text, char separator) {
    std::vector<std::string_view> out;
    int depth = 0;
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '(') ++depth;
        else if (c == ')' && depth > 0) --depth;
        else if (c == separator && depth == 0) {
            out.push_back(trim_unicode(text.substr(start, i - start)));
            start = i + 1;
        }
    }
    out.push_back(trim_unicode(text.substr(start)));
    return out;
}

}  // namespace quirewell::style
