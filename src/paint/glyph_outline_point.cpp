// Glyph outline points in page coordinates.

#include "paint/glyph_outline_point.h"

#include <cmath>

namespace quirewell::paint {

namespace {

core::Pt from_product(float value) { return std::isfinite(value) ? core::pt_from_f32(value) : core::Pt{}; }

}  // namespace

// With scale 0.012, slant 0.2 and the pen at (50, 100), the point (500, 700) has height 8.4, shear
// 1.68 and width 6, so it lands at (57.68, 91.6). Points below the baseline shear to the left.
MappedPoint map_glyph_outline_point(const OutlinePointMapping& mapping, float x, float y) {
    const float up = y * mapping.scale;
    const core::Pt h = from_product(up);
    const float across = core::pt_to_f32(h) * mapping.slant;
    const core::Pt shear = from_product(across);
    const float right = x * mapping.scale;
    const core::Pt w = from_product(right);
    return MappedPoint{mapping.origin_x + w + shear, mapping.baseline_y - h};
}

}  // namespace quirewell::paint
