/*
 * Formats values as PDF syntax: numbers, names, strings, object references and colour components.
 * Reals are rounded to a scaled 64-bit integer and then written by integer arithmetic, so the
 * output has no exponent and does not depend on the locale. The append variants add to a caller's
 * string, and the format variants wrap them or return a new one.
 */
#include "pdf/pdf_tokens.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include "core/unit_interval.h"
#include "core/utf8.h"

namespace quirewell::pdf {
namespace {

constexpr char kHexUpper[] = "0123456789ABCDEF";

void append_u64(std::string& out, std::uint64_t value) {
    char buffer[24];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, result.ptr);
}

// Casting a double outside the 64-bit range is undefined, so both ends are clamped first,
// infinities included. The lower clamp is one above the minimum, which gives it the same magnitude
// as the upper one. NaN passes both tests, so callers must keep it out.
std::int64_t saturated_round(double scaled) {
    const double r = std::round(scaled);  // halves away from zero
    if (r >= 9223372036854775808.0) return std::numeric_limits<std::int64_t>::max();
    if (r <= -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min() + 1;
    return static_cast<std::int64_t>(r);
}

}  // namespace

// Writes `value` / 10^`scale` without a terminator and returns the end. For -12500 at scale 3,
// 12500 splits into 12 and 500, and dropping trailing zeros leaves -12.5. The buffer must have
// room for the longest number.
char* write_pdf_number(char* to, std::int64_t value, std::uint32_t scale) {
    if (value == 0) {
        *to++ = '0';
        return to;
    }
    // Negating in unsigned arithmetic also works for the smallest int64, whose magnitude does not
    // fit in the signed type.
    const std::uint64_t m = value < 0 ? std::uint64_t(0) - std::uint64_t(value) : std::uint64_t(value);
    if (value < 0) *to++ = '-';
    if (scale == 0) return std::to_chars(to, to + 20, m).ptr;
    static constexpr std::uint64_t kPowers[20] = {1ull,
        10ull, 100ull, 1'000ull, 10'000ull, 100'000ull, 1'000'000ull, 10'000'000ull, 100'000'000ull,
        1'000'000'000ull, 10'000'000'000ull, 100'000'000'000ull, 1'000'000'000'000ull, 10'000'000'000'000ull,
        100'000'000'000'000ull, 1'000'000'000'000'000ull, 10'000'000'000'000'000ull, 100'000'000'000'000'000ull,
        1'000'000'000'000'000'000ull, 10'000'000'000'000'000'000ull};
    const std::uint64_t p = kPowers[std::min<std::uint32_t>(scale, 19)];
    std::uint64_t r = m % p;
    to = std::to_chars(to, to + 20, m / p).ptr;
    if (r == 0) return to;
    *to++ = '.';
    // The fraction's `scale` digits, then back over its trailing zeros (r > 0, so one digit stays).
    const std::uint32_t n = std::min<std::uint32_t>(scale, 20);
    // Filling from the right keeps the fraction's leading zeros: 1005 at scale 3 has remainder 5,
    // written as 005, giving 1.005.
    for (std::uint32_t i = n; i > 0; --i) {
        to[i - 1] = char('0' + r % 10);
        r /= 10;
    }
    std::uint32_t kept = n;
    while (to[kept - 1] == '0') --kept;
    return to + kept;
}

void append_pdf_number(std::string& out, std::int64_t value, std::uint32_t scale) {
    char buffer[kMaxPdfNumberBytes];
    out.append(buffer, std::size_t(write_pdf_number(buffer, value, scale) - buffer));
}

std::string format_pdf_number(std::int64_t value, std::uint32_t scale) {
    std::string out;
    append_pdf_number(out, value, scale);
    return out;
}

void append_pdf_real(std::string& out, float value) {
    if (!std::isfinite(value)) {
        out.push_back('0');
        return;
    }
    append_pdf_number(out, saturated_round(double(value) * 1e6), 6);
}

std::string format_pdf_real(float value) {
    std::string out;
    append_pdf_real(out, value);
    return out;
}

std::string format_pdf_decimal(double value, std::uint32_t decimals) {
    if (!std::isfinite(value)) return "0";
    double p = 1;
    for (std::uint32_t i = 0; i < decimals; ++i) p *= 10;
    // Halves round away from zero: 1.25 with one decimal scales to 12.5, rounds to 13 and prints
    // as 1.3.
    return format_pdf_number(saturated_round(value * p), decimals);
}

// Returns the name without its leading slash. Bytes other than ASCII letters, digits and the
// hyphen become # and two hex digits, so `A B` gives `A#20B` and # itself is escaped too.
std::string escape_pdf_name(std::string_view text) {
    if (text.empty()) return "Span";
    std::string out;
    out.reserve(text.size());
    for (char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-') {
            out.push_back(ch);
        } else {
            out.push_back('#');
            out.push_back(kHexUpper[c >> 4]);
            out.push_back(kHexUpper[c & 0xF]);
        }
    }
    return out;
}

std::string escape_pdf_literal(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char ch : text) {
        switch (ch) {
            case '\\': out += "\\\\"; break;
            case '(': out += "\\("; break;
            case ')': out += "\\)"; break;
            case '\n': out += "\\n"; break;
            // A raw carriage return inside a literal string would be read back as a line feed, so
            // it has to be escaped.
            case '\r': out += "\\r"; break;
            default: out.push_back(ch);
        }
    }
    return out;
}

void append_utf16be_hex(std::string& out, std::string_view text) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    std::size_t pos = 0;
    auto unit = [&out](std::uint32_t u) {
        for (int shift = 12; shift >= 0; shift -= 4) out.push_back(kHexUpper[(u >> shift) & 0xF]);
    };
    while (pos < text.size()) {
        std::uint32_t c = 0;
        const std::size_t length = core::decode_utf8_scalar(bytes + pos, text.size() - pos, c);
        // A malformed byte becomes U+FFFD and is stepped over singly, so the loop still advances.
        if (length == 0) {
            c = 0xFFFD;
            pos += 1;
        } else {
            pos += length;
        }
        if (c >= 0x10000) {
            // Above the 16-bit range a surrogate pair is needed: U+1F600 leaves 0xF600, which
            // splits into D83D and DE00.
            const std::uint32_t v = c - 0x10000;
            unit(0xD800 + (v >> 10));
            unit(0xDC00 + (v & 0x3FF));
        } else {
            unit(c);
        }
    }
}

// ASCII text stays a readable literal; other text becomes UTF-16BE hex after the FEFF byte order
// mark, so `é` gives `<FEFF00E9>`.
std::string encode_pdf_text_string(std::string_view text) {
    const bool ascii = std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    if (ascii) return "(" + escape_pdf_literal(text) + ")";
    std::string out = "<FEFF";
    append_utf16be_hex(out, text);
    out.push_back('>');
    return out;
}

std::string format_refs(std::span<const std::uint32_t> ids) {
    std::string out;
    for (std::uint32_t id : ids) {
        if (!out.empty()) out.push_back(' ');
        append_u64(out, id);
        out += " 0 R";
    }
    return out;
}

std::vector<float> pdf_color_components(const core::Color& color, bool cmyk) {
    if (!cmyk) return {color.r, color.g, color.b};
    using core::clamp01;
    const float r = clamp01(color.r), g = clamp01(color.g), b = clamp01(color.b);
    const float k = 1.0f - std::max(r, std::max(g, b));
    // Near black the divisor `d` approaches zero, so pure black ink is returned before the
    // division.
    if (k >= 0.999999f) return {0.0f, 0.0f, 0.0f, 1.0f};
    const float d = 1.0f - k;
    // Takes the shared grey out of each ink: RGB 0.5, 0.25, 0 has k 0.5 and gives 0, 0.5, 1, 0.5.
    const float c = (1.0f - r - k) / d, m = (1.0f - g - k) / d, y = (1.0f - b - k) / d;
    return {clamp01(c), clamp01(m), clamp01(y), clamp01(k)};
}

std::string format_color_components(const core::Color& color, bool cmyk) {
    std::string out;
    for (float v : pdf_color_components(color, cmyk)) {
        if (!out.empty()) out.push_back(' ');
        append_pdf_real(out, v);
    }
    return out;
}

}  // namespace quirewell::pdf
