#pragma once

// Viewport matrices of SVG drawings (the root, symbols, pattern tiles, markers) and the placement of a node's own
// matrix on a canvas, plus the one path emitter that turns compiled segments into canvas path commands.

#include <optional>
#include <string_view>
#include <vector>

#include "core/geometry.h"
#include "core/pt.h"
#include "svg_path/svg_numbers.h"
#include "svg_path/svg_path_seg.h"

namespace quirewell::core {
class Canvas;
}

namespace quirewell::svg {

// The matrix mapping `view_box` onto (0, 0, width, height) by a preserveAspectRatio value ("xMidYMid meet" when
// absent; "defer" tokens skipped; "none" stretches). No view box: the identity.
core::Matrix parse_preserve_aspect_ratio(const std::optional<svg_path::SvgViewBox>& view_box, float width,
                                         float height, std::optional<std::string_view> value);

// Concatenates `m` on the canvas so that a node in document space is drawn through it at the drawing origin
// (translate(origin_x, origin_y - P) x m x translate(0, P), P the canvas page height).
void svg_viewport_transform(core::Canvas& canvas, const core::Matrix& m, core::Pt origin_x, core::Pt origin_y);

// Records one canvas path command per segment, each coordinate quantised to a Pt before the origin is added.
void emit_svg_path(core::Canvas& canvas, const std::vector<svg_path::SvgPathSeg>& segs, core::Pt origin_x,
                   core::Pt origin_y);

}  // namespace quirewell::svg
