#pragma once

// SVG filter elements referenced from outside an SVG drawing (a CSS filter: url(#id) to a filter written inline
// in an HTML document): compiled exactly as the SVG renderer compiles a filter its own content references, so a
// box and an SVG shape under the same filter element are painted alike.

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "core/filter_colour.h"
#include "core/paint_records.h"

namespace quirewell::svg {

// What folding a filter element into a paint filter could not keep.
struct SvgFilterLosses {
    std::uint32_t primitives_not_drawn = 0;  // primitives the paint filter has no form for (feOffset, feFlood, ...)
    std::uint32_t alpha_changes = 0;         // colour primitives whose alpha output is dropped
};

// The paint filter of the first filter element of `source` (SVG text) for content drawn at `scale` points per
// user unit: blurs, saturation, hue rotation and drop shadows folded as the SVG renderer folds them; the
// operations list stays empty. `steps`, when given, receives the colour matrices and component transfers as
// colour steps in document order; `losses`, when given, counts what was left out. None when the text is not
// well-formed XML or holds no filter element.
std::optional<core::PaintFilterSpec> compile_svg_filter_element(std::string_view source, float scale,
                                                                SvgFilterLosses* losses = nullptr,
                                                                std::vector<core::FilterColourStep>* steps = nullptr);

}  // namespace quirewell::svg
