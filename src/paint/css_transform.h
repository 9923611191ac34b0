#pragma once

// CSS transforms of a block box: the 4x4 matrix of a transform list wrapped in its origin and an ancestor's
// perspective, the recording of a two-dimensional list as canvas transform operations (so it stays a vector
// transform in the output), and the perspective context a box sets up for its descendants.
//
// Matrices are row-major with column-vector points; a list's first function is the outermost. A Pt enters a
// matrix through single precision, cos and sin are double precision, each tan is rounded to single precision.

#include <optional>
#include <span>

#include "core/canvas.h"
#include "core/css_length.h"
#include "style/transform_value.h"

namespace quirewell::paint {

// The lengths of a box's transform values resolve against these font sizes.
struct TransformFonts {
    core::Pt font_size;
    core::Pt root_font_size;
};

// True when every function is translate, scale, rotate, skew or matrix.
bool is_two_dimensional(std::span<const style::TransformFunction> functions);

// The product of the functions' matrices, wrapped as T(origin) x product x T(-origin), then, with a perspective
// context, P x that. Translation percentages resolve against the reference size. Records nothing.
core::Matrix4 compose_transform_matrix(std::span<const style::TransformFunction> functions, TransformFonts fonts,
                                       const std::optional<core::PerspectiveContext>& perspective, core::Pt origin_x,
                                       core::Pt origin_y, core::Pt origin_z, core::Pt reference_width,
                                       core::Pt reference_height);

// Records the two-dimensional functions in list order as canvas operations (translate, scale, rotate, skew and
// matrix; a canvas with a transform folds them into it instead). Three-dimensional functions, skews with a
// non-finite tangent and matrices with a non-finite factor are skipped.
void emit_transform_functions(core::Canvas& canvas, std::span<const style::TransformFunction> functions,
                              TransformFonts fonts, core::Pt reference_width, core::Pt reference_height);

// Pushes the perspective of a box onto the canvas's perspective stack when its distance, resolved against the
// box width, is positive: the origin is the box position plus the perspective-origin resolved against the box
// size. Returns whether it pushed (the caller pops after the box's content).
bool push_perspective_context(core::Canvas& canvas, const std::optional<core::CssLength>& perspective,
                              const std::array<core::CssLength, 3>& perspective_origin, TransformFonts fonts,
                              core::Pt box_x, core::Pt box_y, core::Pt box_width, core::Pt box_height);

}  // namespace quirewell::paint
