#pragma once

// SVG filter elements referenced from outside an SVG drawing (a CSS filter: url(#id) to a filter written inline
// in an HTML document): compiled exactly as the SVG renderer compiles a filter its own content references, so a
// box and an SVG shape under the same filter element are painted alike.

#include <optional>
#include <string_view>

#include "core/paint_records.h"

namespace quirewell::svg {

// The paint filter of the first filter element of `source` (SVG text) for content drawn at `scale` points per
// user unit: blurs, saturation, hue rotation and drop shadows folded as the SVG renderer folds them; the
// operations list stays empty. None when the text is not well-formed XML or holds no filter element.
std::optional<core::PaintFilterSpec> compile_svg_filter_element(std::string_view source, float scale);

}  // namespace quirewell::svg
