#pragma once

// Lengths and the page of the text tests, one definition for every test file (their unity batches see each other's
// file-local helpers).

#include <cstdint>

#include "core/canvas.h"
#include "core/pt.h"

namespace quirewell::flowable::text_points {

inline core::Pt milli(std::int64_t m) { return core::pt_from_milli(m); }
inline core::Pt whole_pts(std::int64_t p) { return core::Pt::from_int(p); }
// A 600 by 800 point page to draw on.
inline core::Canvas page() { return core::Canvas(whole_pts(600), whole_pts(800)); }

}  // namespace quirewell::flowable::text_points
