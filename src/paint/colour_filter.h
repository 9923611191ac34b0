#pragma once

// A box's CSS colour filter (saturate, grayscale, brightness, contrast, invert, sepia, hue-rotate) applied to each
// colour the box paints, not to rendered pixels: the parser has folded the filter list into six factors, and every
// colour passes through them in one fixed order (saturate, contrast, hue rotation, invert, sepia, brightness),
// each step clamping to [0, 1]. Pure functions in single precision.

#include "core/geometry.h"
#include "core/paint_records.h"
#include "style/gradient.h"

namespace quirewell::paint {

// The colour through the filter. Without a filter, or with factors all within 1e-6 of the identity, the colour
// comes back bit for bit (even outside [0, 1]); otherwise every channel of the result lies in [0, 1]. A filter
// marked linear_rgb saturates and rotates the hue of the linear-light colour (then back to sRGB).
core::Color apply_filter_to_color(const core::PaintFilterSpec* filter, const core::Color& color);

// A copy of the image value whose gradient stops have their colours filtered; offsets, alphas and every other
// field are copied unchanged.
style::CssGradient filter_image_source(const core::PaintFilterSpec* filter, const style::CssGradient& image);

}  // namespace quirewell::paint
