#pragma once
// Limits of story building.
#include <cstddef>
#include <cstdint>

namespace quirewell::story {

// A symbolic counter style repeats its symbol (value - 1) / symbols + 1 times; a counter near 2^31 would ask
// for billions of copies. Longer than any marker a page can show, and short enough to stay cheap.
inline constexpr std::uint32_t kMaxSymbolicRepeat = 1000;

// The style attribute of an inline svg element is read for its width and height only up to this size; a longer
// one counts as no declarations.
inline constexpr std::size_t kMaxSvgStyleAttributeBytes = std::size_t(64) << 20;

}  // namespace quirewell::story
