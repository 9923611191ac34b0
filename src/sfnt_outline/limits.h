#pragma once

// Bounds of the TrueType outline reader.

#include <cstdint>

namespace quirewell::sfnt_outline {

// Composite glyphs may nest this many levels below the top glyph.
inline constexpr std::uint32_t kMaxCompositeDepth = 31;

}  // namespace quirewell::sfnt_outline
