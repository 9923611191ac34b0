#pragma once

// Mapping glyph outline points from font design units to page points, for glyphs drawn as outline paths (the
// shaped-run road draws synthesized oblique and bold glyphs that way): scale, flip the y axis (outlines grow
// upwards, the page grows downwards), place at the pen and shear by the slant.

#include "core/pt.h"

namespace quirewell::paint {

// Fixed for one shaped run.
struct OutlinePointMapping {
    core::Pt origin_x;    // the pen's x for the glyph
    core::Pt baseline_y;  // the baseline's y
    float scale = 0.0f;   // font size ÷ units per em, as the caller computed it
    float slant = 0.0f;   // horizontal shift per point of height above the baseline; 0 for upright text
};

struct MappedPoint {
    core::Pt x;
    core::Pt y;
    friend bool operator==(const MappedPoint&, const MappedPoint&) = default;
};

// The page point of the design-unit point (x, y). Every product is a single-precision float rounded to
// thousandths (a non-finite one gives 0); the shear is taken from the height after that rounding, so a point
// on the baseline never moves sideways. Cannot fail.
MappedPoint map_glyph_outline_point(const OutlinePointMapping& mapping, float x, float y);

}  // namespace quirewell::paint
