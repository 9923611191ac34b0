#pragma once

// Lengths in points for the engine tests, one definition for every test file (their unity batches see each
// other's file-local helpers).

#include "core/pt.h"

namespace quirewell::engine::test_points {

inline core::Pt pts(double v) { return core::pt_from_f64(v); }

}  // namespace quirewell::engine::test_points
