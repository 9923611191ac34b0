#pragma once

#include <cstddef>
#include <cstdint>

namespace quirewell::xml {

// Elements are addressed by 32-bit indices; a document cannot hold more.
inline constexpr std::size_t kMaxXmlElements = UINT32_MAX;

}  // namespace quirewell::xml
