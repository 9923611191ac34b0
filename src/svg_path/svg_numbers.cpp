/*
 * Reads SVG attribute text into numbers, lengths, lists, view boxes, opacities and matrices.
 * parse_svg_number is the base: it checks the grammar by hand, then lets from_chars compute the
 * value. Length, opacity and view box readers trim or cut the text first and pass the pieces to
 * it, while the transform reader goes through the number list. Cutting is done by
 * svg_separated_tokens, which calls back for each piece and cannot be stopped early, so callbacks
 * that want fewer tokens ignore the rest. No state is kept between calls.
 */
#include "svg_path/svg_numbers.h"

#include <charconv>
#include <cmath>
#include <limits>

#include "core/pt.h"

namespace quirewell::svg_path {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

// Lowers the first argument alone, so the second must already be in lower case.
bool equals_lower(std::string_view text, std::string_view lower) {
    if (text.size() != lower.size()) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (ascii_lower(text[i]) != lower[i]) return false;
    }
    return true;
}

// The length of the White_Space character that ends `text`, or 0.
std::size_t trailing_white_space_length(std::string_view text) {
    const std::size_t n = text.size();
    if (n == 0) return 0;
    // Counts from the end: u(1) is the last byte.
    const auto u = [&](std::size_t back) { return static_cast<unsigned char>(text[n - back]); };
    const unsigned char last = u(1);
    if ((last >= 0x09 && last <= 0x0D) || last == 0x20) return 1;
    if (n >= 2 && u(2) == 0xC2 && (last == 0x85 || last == 0xA0)) return 2;
    // Must compare with 3, not just test for non-zero: for " ab" the forward reader returns 1 for
    // the leading blank, which says nothing about the end of the text.
    if (n >= 3 && svg_white_space_length(text.substr(n - 3)) == 3) return 3;
    return 0;
}

// Mantissa digits with an optional exponent, validated by hand so that nothing the grammar refuses (a leading
// "+" aside, which from_chars never takes) reaches from_chars.
bool is_decimal_body(std::string_view t) {
    std::size_t i = 0;
    std::size_t digits = 0;
    while (i < t.size() && is_digit(t[i])) ++i, ++digits;
    if (i < t.size() && t[i] == '.') {
        ++i;
        while (i < t.size() && is_digit(t[i])) ++i, ++digits;
    }
    if (digits == 0) return false;
    if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
        ++i;
        if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
        std::size_t exp_digits = 0;
        while (i < t.size() && is_digit(t[i])) ++i, ++exp_digits;
        if (exp_digits == 0) return false;
    }
    return i == t.size();
}

}  // namespace

// Returns the full byte length of the character so callers can remove it without splitting a UTF-8
// sequence. Bytes are compared as unsigned, since a plain char may be negative above 0x7F.
std::size_t svg_white_space_length(std::string_view text) {
    if (text.empty()) return 0;
    const auto b = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char c = b(0);
    if ((c >= 0x09 && c <= 0x0D) || c == 0x20) return 1;
    if (c == 0xC2 && text.size() >= 2 && (b(1) == 0x85 || b(1) == 0xA0)) return 2;
    // Guards the reads of the second and third byte below.
    if (text.size() < 3) return 0;
    const unsigned c1 = b(1), c2 = b(2);
    if (c == 0xE1 && c1 == 0x9A && c2 == 0x80) return 3;                 // U+1680
    if (c == 0xE2 && c1 == 0x80 && (c2 <= 0x8A && c2 >= 0x80)) return 3;  // U+2000..U+200A
    if (c == 0xE2 && c1 == 0x80 && (c2 == 0xA8 || c2 == 0xA9 || c2 == 0xAF)) return 3;  // U+2028, U+2029, U+202F
    if (c == 0xE2 && c1 == 0x81 && c2 == 0x9F) return 3;  // U+205F
    if (c == 0xE3 && c1 == 0x80 && c2 == 0x80) return 3;  // U+3000
    return 0;
}

// The result is a view into the same text, empty when there is nothing but blanks.
std::string_view svg_trim(std::string_view text) {
    while (std::size_t n = svg_white_space_length(text)) text.remove_prefix(n);
    while (std::size_t n = trailing_white_space_length(text)) text.remove_suffix(n);
    return text;
}

std::optional<float> parse_svg_number(std::string_view text) {
    bool negative = false;
    std::string_view body = text;
    // The sign is taken off first because from_chars refuses "+". A second sign, as in "--5", then
    // fails the body check.
    if (!body.empty() && (body[0] == '+' || body[0] == '-')) {
        negative = body[0] == '-';
        body.remove_prefix(1);
    }
    if (equals_lower(body, "inf") || equals_lower(body, "infinity")) {
        return negative ? -std::numeric_limits<float>::infinity() : std::numeric_limits<float>::infinity();
    }
    if (equals_lower(body, "nan")) return std::numeric_limits<float>::quiet_NaN();
    if (!is_decimal_body(body)) return std::nullopt;
    float value = 0;
    const auto r = std::from_chars(body.data(), body.data() + body.size(), value);
    if (r.ec == std::errc::result_out_of_range) {
        // Beyond the float range either way: overflow is an infinity, underflow zero. A double tells which.
        double wide = 0;
        // from_chars reports the same error for too large and too small and leaves the value
        // unset, so the double decides: "1e39" is above the largest float and gives infinity,
        // "1e-60" gives zero.
        const auto w = std::from_chars(body.data(), body.data() + body.size(), wide);
        bool overflow;
        if (w.ec == std::errc()) {
            overflow = std::fabs(wide) > double(std::numeric_limits<float>::max());
        } else {
            // When even a double cannot hold it, the sign of the exponent decides: "1e400" is an
            // infinity and "1e-400" zero.
            const std::size_t e = body.find_first_of("eE");
            overflow = !(e != std::string_view::npos && e + 1 < body.size() && body[e + 1] == '-');
        }
        value = overflow ? std::numeric_limits<float>::infinity() : 0.0f;
    } else if (r.ec != std::errc() || r.ptr != body.data() + body.size()) {
        return std::nullopt;
    }
    return negative ? -value : value;
}

std::optional<float> parse_svg_length(std::string_view text) {
    std::string_view t = svg_trim(text);
    // The units are tried once each, in this order. "5ptpx" loses px and then pt and reads as 5,
    // while "5pxpt" loses pt after px has had its turn, and "5px" does not read.
    for (std::string_view unit : {"px", "pt", "mm", "cm", "in"}) {
        while (t.size() >= unit.size() && t.substr(t.size() - unit.size()) == unit) t.remove_suffix(unit.size());
    }
    return parse_svg_number(svg_trim(t));
}

std::optional<float> first_svg_length(std::optional<std::string_view> text) {
    if (!text) return std::nullopt;
    std::optional<std::string_view> first;
    svg_separated_tokens(*text, [&](std::string_view token) {
        if (!first) first = token;
    });
    if (!first) return std::nullopt;
    return parse_svg_length(*first);
}

// Cuts at white space and commas alone, so "10-5" is one token that does not read and is skipped,
// unlike in path data, where it is two numbers.
std::vector<float> parse_svg_number_list(std::string_view text) {
    std::vector<float> out;
    svg_number_tokens(text, [&](float v) { out.push_back(v); });
    return out;
}

std::vector<float> parse_svg_length_list(std::string_view text) {
    std::vector<float> out;
    svg_length_tokens(text, [&](float v) { out.push_back(v); });
    return out;
}

std::optional<SvgViewBox> parse_view_box(std::optional<std::string_view> text) {
    if (!text) return std::nullopt;
    float v[4] = {};
    int count = 0;
    bool bad = false;
    svg_separated_tokens(*text, [&](std::string_view token) {
        // Tokens past the fourth are ignored, readable or not. An unreadable one among the first
        // four spoils the whole box.
        if (count >= 4 || bad) return;
        auto n = parse_svg_number(token);
        if (!n) {
            bad = true;
            return;
        }
        v[count++] = *n;
    });
    if (bad || count < 4) return std::nullopt;
    // The negated comparison also refuses NaN, which "v <= 0" would let through.
    if (!(v[2] > 0) || !(v[3] > 0)) return std::nullopt;
    return SvgViewBox{v[0], v[1], v[2], v[3]};
}

std::optional<float> parse_svg_opacity(std::string_view text) {
    std::string_view t = svg_trim(text);
    std::optional<float> v;
    if (!t.empty() && t.back() == '%') {
        // The inner trim lets "50 %" read like "50%", both giving 0.5.
        v = parse_svg_number(svg_trim(t.substr(0, t.size() - 1)));
        if (v) *v = *v / 100.0f;
    } else {
        v = parse_svg_number(t);
    }
    // Has to come before the clamp: NaN fails both comparisons there and would be returned as it
    // is.
    if (!v || !std::isfinite(*v)) return std::nullopt;
    return *v < 0.0f ? 0.0f : (*v > 1.0f ? 1.0f : *v);
}

SinCos svg_sin_cos_degrees(float degrees) {
    const float radians = degrees * 0.017453292f;
    return SinCos{float(std::sin(double(radians))), float(std::cos(double(radians)))};
}

// Multiplies each function onto the right of the result, so "translate(10) scale(2)" takes x = 3
// to 6 and then to 16. On a missing bracket the functions read so far are kept.
core::Matrix parse_svg_transform(std::string_view text) {
    core::Matrix result = core::Matrix::identity();
    std::string_view rest = svg_trim(text);
    while (!rest.empty()) {
        const std::size_t open = rest.find('(');
        if (open == std::string_view::npos) break;
        const std::string_view name = svg_trim(rest.substr(0, open));
        const std::size_t close = rest.find(')', open + 1);
        if (close == std::string_view::npos) break;
        const std::vector<float> v = parse_svg_number_list(rest.substr(open + 1, close - open - 1));
        // Counts the arguments that read as numbers. With too few, the matrix stays the identity
        // or is filled in part: translate(10) moves x alone, and scale(2) applies to both axes.
        const std::size_t n = v.size();
        core::Matrix m = core::Matrix::identity();
        if (name == "translate") {
            if (n >= 1) m.e = v[0];
            if (n >= 2) m.f = v[1];
        } else if (name == "scale") {
            if (n == 1) m.a = m.d = v[0];
            if (n >= 2) m.a = v[0], m.d = v[1];
        } else if (name == "rotate") {
            const SinCos sc = svg_sin_cos_degrees(n >= 1 ? v[0] : 0.0f);
            const core::Matrix rotation{sc.cos, sc.sin, -sc.sin, sc.cos, 0, 0};
            if (n >= 3) {
                const core::Matrix to{1, 0, 0, 1, v[1], v[2]};
                const core::Matrix back{1, 0, 0, 1, -v[1], -v[2]};
                // Rotates about the given point: back moves it to the origin and acts first, then
                // the rotation, then to restores the position. Two arguments are not enough for a
                // centre and rotate about the origin.
                m = core::Matrix::concat(core::Matrix::concat(to, rotation), back);
            } else {
                m = rotation;
            }
        } else if (name == "matrix") {
            if (n >= 6) m = core::Matrix{v[0], v[1], v[2], v[3], v[4], v[5]};
        }
        result = core::Matrix::concat(result, m);
        // Drops the function just read through its ")", so the text shrinks on every pass and the
        // loop ends.
        rest = rest.substr(close + 1);
        while (std::size_t ws = svg_white_space_length(rest)) rest.remove_prefix(ws);
    }
    return result;
}

float quantize_svg_coordinate(float value) {
    // Tested first so that an infinity or NaN does not reach the Pt conversion.
    if (!std::isfinite(value)) return 0.0f;
    return core::pt_to_f32(core::pt_from_f32(value));
}

}  // namespace quirewell::svg_path
