#pragma once

// Bounds of the CFF charstring interpreter.

#include <cstddef>
#include <cstdint>

namespace quirewell::sfnt_cff {

inline constexpr std::uint32_t kMaxCharstringDepth = 10;  // subroutine calls and accent components
inline constexpr std::size_t kMaxCffStack = 48;
inline constexpr std::size_t kMaxCff2Stack = 513;

}  // namespace quirewell::sfnt_cff
