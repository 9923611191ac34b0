#pragma once

// The structural text form of values in diagnostic lines and in hashed keys: a Pt is Pt(I32F32(raw)), floats are
// the shortest decimal that reads back to the same value (with ".0" on whole numbers, exponent form at or above
// 1e16 and below 1e-4), texts are double-quoted with escapes, optionals are None or Some(v). Records print as
// `Name { field: value, ... }`. The output is independent of the locale.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/geometry.h"
#include "core/pt.h"

namespace quirewell::core {

void append_debug(std::string& out, Pt value);           // Pt(I32F32(51539607552))
void append_debug_f32(std::string& out, float value);    // 1.0, 0.5, 1e16, 1.5e-5, -0.0, NaN, inf, -inf
void append_debug_f64(std::string& out, double value);   // the same rules at double precision
void append_debug_str(std::string& out, std::string_view text);  // "a \"quoted\"\n text"
void append_debug_int(std::string& out, std::int64_t value);
void append_debug_uint(std::string& out, std::uint64_t value);
void append_debug_bool(std::string& out, bool value);
void append_debug(std::string& out, const Size& value);   // Size { width: Pt(..), height: Pt(..) }
void append_debug(std::string& out, const Rect& value);   // Rect { x: .., y: .., width: .., height: .. }
void append_debug(std::string& out, const Color& value);  // Color { r: 0.0, g: 0.5, b: 1.0 }

std::string debug_text(Pt value);
std::string debug_text_f32(float value);

}  // namespace quirewell::core
