#pragma once

// clamp01: a colour component, alpha, opacity or gradient offset brought into [0, 1]. A value that is not a number
// becomes 0: the value is first raised to at least 0 (max with 0 as the first operand, which a NaN loses), then
// lowered to at most 1. Every painter and writer clamps through this one routine, so the PDF and the page images
// of one document treat a NaN the same way, and no NaN reaches a paint operation.

#include <algorithm>

namespace quirewell::core {

constexpr float clamp01(float v) { return std::min(1.0f, std::max(0.0f, v)); }

}  // namespace quirewell::core
