#pragma once

// Small value helpers of the PDF tests, one definition for every test file (their unity batches see each other's
// file-local helpers).

#include <string>

#include "core/paint_records.h"
#include "core/pt.h"
#include "pdf/hashed_output.h"

namespace quirewell::pdf::test_values {

inline core::Pt pt(double v) { return core::pt_from_f64(v); }

// The bytes written so far, as text.
inline std::string text_of(const HashedOutput& out) { return std::string(out.bytes.begin(), out.bytes.end()); }

inline core::ShadingStop stop(float offset, core::Color color, float alpha = 1.0f) { return {offset, color, alpha}; }

}  // namespace quirewell::pdf::test_values
