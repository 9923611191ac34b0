#pragma once

// Whole points for the core tests, one definition for every test file (their unity batches see each other's
// file-local helpers).

#include "core/pt.h"

#include <cstdint>

namespace quirewell::core::test_points {

inline Pt pts(std::int64_t p) { return Pt::from_int(p); }

}  // namespace quirewell::core::test_points
