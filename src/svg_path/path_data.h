#pragma once

// The SVG path-data reader (the d attribute, CSS path() shapes, clip paths derived from inline SVG), elliptical
// arcs as cubic curves, and mapping a path through a matrix. Everything is computed in single precision.
//
// Reading never fails: a group with a missing or unreadable value ends its command and is dropped, the segments
// before it stay; a letter that names no command is stepped over, and so is any other character the current
// command cannot use, so the reader always makes progress. Data may begin without a move (from (0, 0)).

#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

#include "core/geometry.h"
#include "svg_path/svg_path_seg.h"

namespace quirewell::svg_path {

// The segments of path data; empty for empty or unusable data.
std::vector<SvgPathSeg> parse_svg_path_data(std::string_view text);

// The number reader of path data: skips separators (tab, line feed, carriage return, space, comma; not form feed),
// then takes the longest run that can continue a number, so "10-5" is 10 then -5 and "0.5.5" is 0.5 then .5.
// Advances `cursor`; a run that does not read ("1e") gives nothing but is consumed; no run at all leaves the
// cursor after the separators.
std::optional<float> scan_path_number(std::string_view text, std::size_t& cursor);

struct PathPoint {
    float x = 0, y = 0;
    friend bool operator==(const PathPoint&, const PathPoint&) = default;
};

// The arc from `start` to `end` as one to four CurveTo segments (one per quarter turn or less), or one LineTo when
// a radius is 0 or the end points are equal. Radii too small for the chord are scaled up. The last end point is
// computed, so it may differ from `end` by rounding.
std::vector<SvgPathSeg> arc_to_cubics(bool large_arc, bool sweep, PathPoint start, float rx, float ry,
                                      float x_axis_rotation_degrees, PathPoint end);

// A copy of `segments` with every point mapped through `matrix`; Close stays Close.
std::vector<SvgPathSeg> transform_path_segments(const std::vector<SvgPathSeg>& segments, const core::Matrix& matrix);

// Moves every segment of `source`, in order, to the end of `destination`.
void append_path_segments(std::vector<SvgPathSeg>& destination, std::vector<SvgPathSeg>&& source);

}  // namespace quirewell::svg_path
