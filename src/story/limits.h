#pragma once
// Limits of story building.
#include <cstdint>

namespace quirewell::story {

// A symbolic counter style repeats its symbol (value - 1) / symbols + 1 times; a counter near 2^31 would ask
// for billions of copies. Longer than any marker a page can show, and short enough to stay cheap.
inline constexpr std::uint32_t kMaxSymbolicRepeat = 1000;

}  // namespace quirewell::story
