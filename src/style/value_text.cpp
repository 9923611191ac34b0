/*
 * Scanners that cut value text into pieces, and readers that turn a piece into a number. The
 * scanners walk the text once and count open parentheses, so a separator inside a nested function
 * stays within its piece. The views they return are trimmed and point into the caller's text,
 * which must outlive them.
 */
#include "style/value_text.h"

#include <cmath>

#include "css_syntax/css_scan.h"

namespace quirewell::style {

using css_syntax::trim_unicode;

// The first slash outside parentheses and square brackets decides: "a / b / c" gives "a" and "b /
// c". Without such a slash, or with an empty side, there is no result.
std::optional<std::pair<std::string_view, std::string_view>> split_once_top_level_slash(std::string_view text) {
    std::size_t parens = 0, brackets = 0;
    for (std::size_t p = 0; p < text.size(); ++p) {
        const char c = text[p];
        // A closing bracket without an opening one is ignored, which keeps the unsigned counters
        // from wrapping below zero.
        if (c == '(') ++parens;
        else if (c == ')') { if (parens) --parens; }
        else if (c == '[') ++brackets;
        else if (c == ']') { if (brackets) --brackets; }
        else if (c == '/' && parens == 0 && brackets == 0) {
            const std::string_view left = trim_unicode(text.substr(0, p));
            const std::string_view right = trim_unicode(text.substr(p + 1));
            if (left.empty() || right.empty()) return std::nullopt;
            return std::pair{left, right};
        }
    }
    return std::nullopt;
}

// The name must include its opening parenthesis. Its first occurrence anywhere in the text is
// used, in either letter case: "blur( 2px )" with the name "blur(" gives "2px".
std::optional<std::string_view> extract_function_arguments(std::string_view text, std::string_view name) {
    if (name.empty() || text.size() < name.size()) return std::nullopt;
    std::size_t at = std::string_view::npos;
    for (std::size_t p = 0; p + name.size() <= text.size(); ++p) {
        if (css_syntax::ascii_istarts_with(text.substr(p), name)) {
            at = p;
            break;
        }
    }
    if (at == std::string_view::npos) return std::nullopt;
    const std::size_t open = at + name.size();  // just after the "(" that ends the name
    std::size_t depth = 1;
    for (std::size_t p = open; p < text.size(); ++p) {
        if (text[p] == '(') ++depth;
        else if (text[p] == ')' && --depth == 0) return trim_unicode(text.substr(open, p - open));
    }
    return std::nullopt;
}

std::vector<std::string_view> split_top_level_on(std::string_view text, char separator) {
    std::vector<std::string_view> out;
    std::size_t depth = 0, start = 0;
    for (std::size_t p = 0; p < text.size(); ++p) {
        const char c = text[p];
        if (c == '(') ++depth;
        else if (c == ')') { if (depth) --depth; }
        else if (c == separator && depth == 0) {
            // Empty pieces are kept here but not at the end: "a,,b" gives three pieces, the middle
            // one empty, while "a," gives one.
            out.push_back(trim_unicode(text.substr(start, p - start)));
            start = p + 1;
        }
    }
    const std::string_view last = trim_unicode(text.substr(std::min(start, text.size())));
    if (!last.empty()) out.push_back(last);
    return out;
}

std::vector<std::string_view> split_css_components_unicode(std::string_view text) {
    std::vector<std::string_view> out;
    std::size_t depth = 0, start = 0, p = 0;
    auto push = [&](std::size_t end) {
        // Runs of spaces leave empty pieces between them, which are dropped.
        const std::string_view piece = trim_unicode(text.substr(start, end - start));
        if (!piece.empty()) out.push_back(piece);
    };
    while (p < text.size()) {
        // Decoding whole code points is needed because some Unicode spaces take several bytes; the
        // position moves on by the decoded length.
        const auto [cp, len] = css_syntax::decode_utf8(text, p);
        if (cp == '(') ++depth;
        else if (cp == ')') { if (depth) --depth; }
        else if (depth == 0 && css_syntax::is_unicode_space(cp)) {
            push(p);
            start = p + len;
        }
        p += len;
    }
    push(text.size());
    return out;
}

std::optional<float> parse_decimal(std::string_view text) {
    return css_syntax::parse_css_float(trim_unicode(text));
}

std::optional<float> parse_percentage_fraction(std::string_view raw) {
    std::string_view text = trim_unicode(raw);
    if (text.empty() || text.back() != '%') return std::nullopt;
    while (!text.empty() && text.back() == '%') text.remove_suffix(1);
    const auto v = parse_decimal(text);
    if (!v) return std::nullopt;
    // "25%" gives 0.25. The fraction is not clamped, so values above 1 or below 0 pass through.
    const float fraction = *v / 100.0f;
    return fraction;
}

std::string lower_trimmed(std::string_view text) { return css_syntax::ascii_lower(trim_unicode(text)); }

}  // namespace quirewell::style
