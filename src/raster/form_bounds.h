#pragma once

// Where a form's commands can paint, found from the commands alone: a picture of a form as large as the page (an
// image's, a drawing's, a filtered box's) needs only that part of the page rendered.

#include <array>
#include <optional>

#include "core/draw_command.h"

namespace quirewell::raster {

// What a walk of the commands found.
struct PaintedBounds {
    enum class Kind : std::uint8_t { Nothing, Within, Unknown };
    Kind kind = Kind::Unknown;
    // Within: left, top, right, bottom in the form's space (points, y measured down from the top of a form
    // `form_height` high); the ink of every painting command lies inside.
    std::array<double, 4> box{};
};

// Rectangles, paths (strokes grown by their width and miters), images and shadings inside a clip are bounded under
// any transform, and cut to the clips; text, unclipped shadings, nested forms and backdrop filters make the
// bounds Unknown, as does anything not finite.
PaintedBounds painted_bounds(const core::CommandList& commands, float form_height);

}  // namespace quirewell::raster
