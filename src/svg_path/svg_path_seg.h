#pragma once

// The one path model of the SVG code: an ordered list of move, line, cubic and close segments. Quadratic curves
// and arcs never appear in it; the path-data reader turns them into cubics as it reads. Coordinates are
// single-precision floats in whatever space the holder says (user units while reading, points in document space
// once compiled). A path need not start with a MoveTo: data that begins with a line or a curve starts from (0, 0).

#include <variant>
#include <vector>

namespace quirewell::svg_path {

struct MoveTo {
    float x = 0, y = 0;
    friend bool operator==(const MoveTo&, const MoveTo&) = default;
};
struct LineTo {
    float x = 0, y = 0;
    friend bool operator==(const LineTo&, const LineTo&) = default;
};
struct CurveTo {
    float x1 = 0, y1 = 0, x2 = 0, y2 = 0, x = 0, y = 0;  // two control points, then the end point
    friend bool operator==(const CurveTo&, const CurveTo&) = default;
};
struct Close {
    friend bool operator==(const Close&, const Close&) = default;
};

// The alternatives in their fixed order (0 to 3); the index is part of the canonical text form.
using SvgPathSeg = std::variant<MoveTo, LineTo, CurveTo, Close>;
using SvgPath = std::vector<SvgPathSeg>;

}  // namespace quirewell::svg_path
