#pragma once

// Helpers the border painter files share; no other module includes this.

#include <cstdint>
#include <vector>

#include "paint/border_paint.h"

namespace quirewell::paint {

// Records one SetDash with phase 0. Negative lengths count as 0, and a pattern with no positive length becomes the
// empty (solid) pattern: PDF forbids a dash array whose lengths are all zero.
void record_dash(Canvas& canvas, std::vector<Pt> pattern);

// a / k for a count k >= 1 on whole thousandths, the nearest integer with halves away from zero.
std::int64_t rounded_div(std::int64_t a, std::int64_t k);

// Single-precision halves, doubles and thirds of a length, back on the thousandths grid.
inline Pt half_of(Pt v) { return core::pt_mul_f32(v, 0.5f); }
inline Pt twice_of(Pt v) {
    const float f = core::pt_to_f32(v);
    return core::pt_from_f32(f + f);
}
inline Pt third_of(Pt v) { return core::pt_div_f32(v, 3.0f); }

// The four corners and the join points' quadrilateral of one side, as recorded by the general painter.
void record_side_quad(Canvas& canvas, std::uint8_t side, const Rect& box, const std::array<Point, 4>& joins);

}  // namespace quirewell::paint
