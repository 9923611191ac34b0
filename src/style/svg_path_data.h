#pragma once

// The SVG path-data reader ("d" attribute grammar: command letters in either case, numbers separated by white space
// or commas, implicit repetition of the last command) into four absolute segment kinds. Horizontal and vertical
// lines become lines, quadratic and smooth curves become cubic curves, arcs become one cubic curve per quarter turn
// or less. Reading stops at the first error and keeps what came before, as SVG renderers do. Coordinates are the
// numbers as written (CSS pixels for the path() shape).
//
// TODO: this moves to the SVG module when that lands; the path() shape of clip-path is its only user so far.

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

namespace quirewell::style {

struct SvgPathSegment {
    enum class Kind : std::uint8_t { MoveTo = 0, LineTo = 1, CurveTo = 2, Close = 3 };
    Kind kind = Kind::MoveTo;
    // MoveTo and LineTo use the first two (x, y); CurveTo all six (x1, y1, x2, y2, x, y); Close none.
    std::array<float, 6> v{};
    friend bool operator==(const SvgPathSegment&, const SvgPathSegment&) = default;
};

// The segments of the path data; empty when nothing usable was found.
std::vector<SvgPathSegment> parse_svg_path_data(std::string_view text);

}  // namespace quirewell::style
