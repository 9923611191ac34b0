/*
 * Turns the text of one CSS value into typed data: integers, lengths, box length lists, or the
 * name inside a var(). Lengths are trimmed and folded first, then keywords and var() are sorted
 * out, and what is left goes to the shared length reader. Box lists split the value into
 * components, send them one by one through that length path, and are widened afterwards by the
 * side expanders. No state is kept, and an empty optional is the one failure signal.
 */
#include "style/property_values.h"

#include <charconv>
#include <cmath>

#include "css_syntax/css_scan.h"
#include "css_syntax/value_tokens.h"

namespace quirewell::style {

using core::CssLength;
using css_syntax::trim_unicode;

bool is_revert_layer(std::string_view value) {
    const std::string_view t = trim_unicode(value);
    return t.size() == 12 && css_syntax::ascii_iequals(t, "revert-layer");
}

std::optional<std::string> first_var_name(std::string_view text) {
    // Adding 4 to `i` instead of subtracting it from the size keeps the unsigned arithmetic from
    // wrapping on texts shorter than four bytes.
    for (std::size_t i = 0; i + 4 <= text.size(); ++i) {
        if (!css_syntax::ascii_iequals(text.substr(i, 4), "var(")) continue;
        const std::size_t start = i + 4;
        std::size_t end = start;
        while (end < text.size() && text[end] != ',' && text[end] != ')') ++end;
        // "var( --gap , 2px)" gives "--gap". Without a comma or parenthesis the name runs to the
        // end of the text.
        return std::string(trim_unicode(text.substr(start, end - start)));
    }
    return std::nullopt;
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
        if (!css_syntax::is_ascii_digit(c)) return std::nullopt;
        v = v * 10 + (c - '0');
    }
    if (negative) v = -v;
    if (v < lo || v > hi) return std::nullopt;
    return v;
}

std::optional<LengthValue> parse_length_value(std::string_view value, AllowAuto allow_auto, AllowNegative negative) {
    const std::string folded = lower_trimmed(value);
    if (folded.empty()) return std::nullopt;
    if (folded == "inherit") return LengthValue{CssLength{CssLength::Inherit{}}};
    if (folded == "initial" || folded == "unset" || folded == "revert") return LengthValue{CssLength{CssLength::Initial{}}};
    if (folded == "revert-layer") return std::nullopt;
    if (allow_auto == AllowAuto::Yes && folded == "auto") return LengthValue{CssLength{CssLength::Auto{}}};
    // Deferral comes before the length reader, so "calc(var(--x) + 1px)" is kept as folded text
    // instead of being parsed with an unknown operand.
    if (folded == "var(" || (folded.size() >= 5 && has_var(folded))) return LengthValue{folded};
    auto length = parse_length_or_percentage(folded);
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
    const auto parts = css_syntax::split_css_components(value);
    if (parts.empty() || parts.size() > max_count) return std::nullopt;
    std::vector<LengthValue> out;
    out.reserve(parts.size());
    for (const auto& part : parts) {
        // "inherit" alone passes and becomes one length, while "inherit 4px" rejects the whole
        // list.
        if (parts.size() >= 2 && is_css_wide_keyword(lower_trimmed(part))) return std::nullopt;
        auto v = parse_length_value(part, allow_auto, negative);
        // One bad component discards the lengths already read; a partial list is not returned.
        if (!v) return std::nullopt;
        out.push_back(std::move(*v));
    }
    return out;
}

// Missing sides copy the opposite one: "1px 2px 3px" becomes top 1, right 2, bottom 3, left 2.
// Deferred texts are copied the same way, and an empty list or one above four gives nothing.
std::optional<std::vector<LengthValue>> expand_four_sides(const std::vector<LengthValue>& l) {
    switch (l.size()) {
        case 1: return std::vector<LengthValue>{l[0], l[0], l[0], l[0]};
        case 2: return std::vector<LengthValue>{l[0], l[1], l[0], l[1]};
        case 3: return std::vector<LengthValue>{l[0], l[1], l[2], l[1]};
        case 4: return l;
        default: return std::nullopt;
    }
}

// A single value serves as both start and end; a pair is returned in its order.
std::optional<std::vector<LengthValue>> expand_two_sides(const std::vector<LengthValue>& l) {
    if (l.size() == 1) return std::vector<LengthValue>{l[0], l[0]};
    if (l.size() == 2) return l;
    return std::nullopt;
}

}  // namespace quirewell::style
