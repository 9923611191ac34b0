#pragma once

// The primitive SVG value readers: trimming, the number grammar, lengths with unit suffixes, separated lists, the
// viewBox, opacities and transform lists. They are pure functions of their text, never fail loudly (a value that
// does not read gives nothing) and accept any UTF-8 text.
//
// SVG lengths are user units: a unit suffix (px, pt, mm, cm, in) is accepted and dropped without scaling, and a
// percentage is not a length. Only the viewport and transform matrices turn user units into points.

#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

#include "core/geometry.h"

namespace quirewell::svg_path {

// The length in bytes of the Unicode White_Space character at the start of `text`, or 0.
std::size_t svg_white_space_length(std::string_view text);
// `text` without Unicode White_Space at either end.
std::string_view svg_trim(std::string_view text);

// The whole text as a decimal single-precision float: optional sign, then a mantissa ("5", "5.", "5.25", ".5")
// with an optional exponent, or inf / infinity / nan in any letter case. Correctly rounded; beyond the float range
// an infinity, below it zero. Nothing for any other text (empty, a lone sign or ".", "1e", surrounding blanks).
std::optional<float> parse_svg_number(std::string_view text);

// A length: trimmed, trailing "px", then "pt", "mm", "cm", "in" runs removed (case-sensitive), trimmed again,
// read as a number. "1in" is 1.
std::optional<float> parse_svg_length(std::string_view text);
// The first token of a separated list (cut at White_Space and commas) read as a length; later tokens are not tried.
std::optional<float> first_svg_length(std::optional<std::string_view> text);

// The tokens of a separated list that read as numbers (resp. lengths), in order; the others are skipped.
std::vector<float> parse_svg_number_list(std::string_view text);
std::vector<float> parse_svg_length_list(std::string_view text);

// Calls `each(float)` for every token of a separated list that reads as a number (resp. a length).
template <typename F>
void svg_number_tokens(std::string_view text, F&& each);
template <typename F>
void svg_length_tokens(std::string_view text, F&& each);

struct SvgViewBox {
    float min_x = 0, min_y = 0, width = 0, height = 0;
    friend bool operator==(const SvgViewBox&, const SvgViewBox&) = default;
};
// The first four tokens as plain numbers; nothing when fewer, unreadable, or width or height not positive.
std::optional<SvgViewBox> parse_view_box(std::optional<std::string_view> text);

// A number or a percentage, finite, clamped to 0..1.
std::optional<float> parse_svg_opacity(std::string_view text);

// A transform list (translate, scale, rotate, matrix; other names are the identity); the function written last
// acts first. Reading stops at a function without "(" or ")". Rotation angles are degrees.
core::Matrix parse_svg_transform(std::string_view text);

// Rounds to thousandths (half away from zero, through the Pt grid); a non-finite value gives 0.
float quantize_svg_coordinate(float value);

// sin and cos of an angle in degrees, as the SVG readers compute them: radians in single precision, the functions
// in double precision, each rounded to single precision.
struct SinCos {
    float sin = 0, cos = 1;
};
SinCos svg_sin_cos_degrees(float degrees);

// --- implementation of the token iterators ---

// Calls `each(token)` for each non-empty piece between White_Space characters and commas.
template <typename F>
void svg_separated_tokens(std::string_view text, F&& each) {
    std::size_t start = 0;
    std::size_t i = 0;
    while (i < text.size()) {
        std::size_t ws = text[i] == ',' ? 1 : svg_white_space_length(text.substr(i));
        if (ws == 0) {
            ++i;
            continue;
        }
        if (i > start) each(text.substr(start, i - start));
        i += ws;
        start = i;
    }
    if (i > start) each(text.substr(start, i - start));
}

template <typename F>
void svg_number_tokens(std::string_view text, F&& each) {
    svg_separated_tokens(text, [&](std::string_view token) {
        if (auto v = parse_svg_number(token)) each(*v);
    });
}

template <typename F>
void svg_length_tokens(std::string_view text, F&& each) {
    svg_separated_tokens(text, [&](std::string_view token) {
        if (auto v = parse_svg_length(token)) each(*v);
    });
}

}  // namespace quirewell::svg_path
