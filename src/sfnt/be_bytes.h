#pragma once

// BeBytes: the font readers' name for the engine's checked big-endian byte view (core::ByteReader). Every font
// reader of the engine reads through it: `fits` is asked once for a structure, then the unchecked readers may be
// used inside it; the `get_*` forms check on their own and give nothing when the read would leave the view.

#include <cstdint>

#include "core/byte_reader.h"

namespace quirewell::sfnt {

using BeBytes = core::ByteReader;

// Writers for building font bytes (subsets, extracted faces).
inline void put_u16(std::uint8_t* p, std::uint16_t v) {
    p[0] = std::uint8_t(v >> 8);
    p[1] = std::uint8_t(v);
}
inline void put_u32(std::uint8_t* p, std::uint32_t v) {
    p[0] = std::uint8_t(v >> 24);
    p[1] = std::uint8_t(v >> 16);
    p[2] = std::uint8_t(v >> 8);
    p[3] = std::uint8_t(v);
}

}  // namespace quirewell::sfnt
