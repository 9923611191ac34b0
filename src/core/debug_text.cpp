/*
 * Writes values as the stable text used in diagnostics and hashed keys. Each function appends to
 * the caller's string, so records are built by nesting: Size and Rect call the Pt printer, which
 * calls the integer one, and Color calls the float one. Both float widths share one template that
 * takes shortest digits from std::to_chars and lays them out by its own rules. Any change of
 * spelling, spacing or field order changes the keys built from these texts.
 */
#include "core/debug_text.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string>

namespace quirewell::core {

namespace {

// Shortest round-trip digits and decimal exponent of a finite positive value: value = d1.d2d3... x
// 10^exponent. Taken from std::to_chars in scientific form, which is shortest and locale-free.
template <typename F>
void shortest_digits(F value, std::string& digits, int& exponent) {
    // The shortest form of a double needs at most 17 digits, a point and an exponent such as
    // e-308, so 64 bytes always suffice.
    char buf[64];
    const auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
    const std::string_view text(buf, std::size_t(res.ptr - buf));
    const std::size_t e = text.find('e');
    digits.clear();
    // Drops the decimal point and keeps the digits: 1.5e-05 yields "15" with exponent -5.
    for (std::size_t i = 0; i < e; ++i) {
        if (text[i] >= '0' && text[i] <= '9') digits.push_back(text[i]);
    }
    // The view is not null-terminated, hence the string copy for atoi, which accepts the leading
    // sign and zeros of "+16" or "-05".
    exponent = std::atoi(std::string(text.substr(e + 1)).c_str());
}

// The order of the tests matters. NaN leaves before the sign is written, so it never shows one;
// signbit, unlike a comparison with 0, also catches -0.0. Zero and infinity must leave before
// shortest_digits, which expects a finite positive value.
template <typename F>
void append_float(std::string& out, F value) {
    if (std::isnan(value)) {
        out += "NaN";
        return;
    }
    if (std::signbit(value)) out.push_back('-');
    const F magnitude = std::fabs(value);
    if (std::isinf(magnitude)) {
        out += "inf";
        return;
    }
    if (magnitude == F(0)) {
        out += "0.0";
        return;
    }
    std::string digits;
    int exponent = 0;
    shortest_digits(magnitude, digits, exponent);
    if (magnitude < F(1e-4) || magnitude >= F(1e16)) {
        // A single digit gets no point: 1e16, but 1.5e-5.
        out.push_back(digits[0]);
        if (digits.size() > 1) {
            out.push_back('.');
            out.append(digits, 1);
        }
        out.push_back('e');
        out += std::to_string(exponent);
        return;
    }
    if (exponent >= 0) {
        // The number of digits before the point. 150 has digits "15" and exponent 2, so one zero
        // is padded to reach three places, giving 150.0. 12.5 has "125" and exponent 1, so it
        // splits after two digits.
        const std::size_t int_len = std::size_t(exponent) + 1;
        if (digits.size() <= int_len) {
            out += digits;
            out.append(int_len - digits.size(), '0');
            out += ".0";
        } else {
            out.append(digits, 0, int_len);
            out.push_back('.');
            out.append(digits, int_len);
        }
    } else {
        // Zeros fill the gap after the point: 0.0015 has digits "15" and exponent -3, so two zeros
        // come first.
        out += "0.";
        out.append(std::size_t(-exponent - 1), '0');
        out += digits;
    }
}

void append_hex_escape(std::string& out, std::uint32_t cp) {
    char buf[16];
    const auto res = std::to_chars(buf, buf + sizeof buf, cp, 16);
    out += "\\u{";
    out.append(buf, res.ptr);
    out.push_back('}');
}

}  // namespace

// Prints the raw integer rather than a decimal, so values differing only in the lowest bit still
// read differently.
void append_debug(std::string& out, Pt value) {
    out += "Pt(I32F32(";
    append_debug_int(out, value.raw());
    out += "))";
}

void append_debug_f32(std::string& out, float value) { append_float(out, value); }
void append_debug_f64(std::string& out, double value) { append_float(out, value); }

void append_debug_str(std::string& out, std::string_view text) {
    out.push_back('"');
    std::size_t i = 0;
    while (i < text.size()) {
        // Plain char may be signed; without the cast, bytes from 0x80 up could turn negative, pass
        // the control test below and miss the 0xc2 comparison.
        const unsigned char ch = static_cast<unsigned char>(text[i]);
        switch (ch) {
            // Each `continue` moves on the while loop, so an escaped byte is not also copied by
            // the code after the switch.
            case '\0': out += "\\0"; ++i; continue;
            case '\t': out += "\\t"; ++i; continue;
            case '\r': out += "\\r"; ++i; continue;
            case '\n': out += "\\n"; ++i; continue;
            case '\\': out += "\\\\"; ++i; continue;
            case '"': out += "\\\""; ++i; continue;
            default: break;
        }
        if (ch < 0x20 || ch == 0x7f) {
            append_hex_escape(out, ch);
            ++i;
            continue;
        }
        // C1 controls (U+0080 to U+009F, encoded C2 80 to C2 9F) are escaped too; other characters pass unchanged.
        if (ch == 0xc2 && i + 1 < text.size()) {
            const unsigned char next = static_cast<unsigned char>(text[i + 1]);
            if (next >= 0x80 && next <= 0x9f) {
                append_hex_escape(out, next);
                i += 2;
                continue;
            }
        }
        out.push_back(char(ch));
        ++i;
    }
    out.push_back('"');
}

void append_debug_int(std::string& out, std::int64_t value) {
    // The longest value, the minimum with its sign, takes 20 characters.
    char buf[24];
    const auto res = std::to_chars(buf, buf + sizeof buf, value);
    out.append(buf, res.ptr);
}

void append_debug_uint(std::string& out, std::uint64_t value) {
    char buf[24];
    const auto res = std::to_chars(buf, buf + sizeof buf, value);
    out.append(buf, res.ptr);
}

void append_debug_bool(std::string& out, bool value) { out += value ? "true" : "false"; }

void append_debug(std::string& out, const Size& value) {
    out += "Size { width: ";
    append_debug(out, value.width);
    out += ", height: ";
    append_debug(out, value.height);
    out += " }";
}

void append_debug(std::string& out, const Rect& value) {
    out += "Rect { x: ";
    append_debug(out, value.x);
    out += ", y: ";
    append_debug(out, value.y);
    out += ", width: ";
    append_debug(out, value.width);
    out += ", height: ";
    append_debug(out, value.height);
    out += " }";
}

void append_debug(std::string& out, const Color& value) {
    out += "Color { r: ";
    append_debug_f32(out, value.r);
    out += ", g: ";
    append_debug_f32(out, value.g);
    out += ", b: ";
    append_debug_f32(out, value.b);
    out += " }";
}

std::string debug_text(Pt value) {
    std::string out;
    append_debug(out, value);
    return out;
}

std::string debug_text_f32(float value) {
    std::string out;
    append_debug_f32(out, value);
    return out;
}

}  // namespace quirewell::core
