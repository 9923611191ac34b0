#pragma once

// The spill reader's limits. Counts with a limit are checked as soon as they are read, before anything is
// reserved or read for their elements; every other count is checked against the bytes still unread.

#include <cstddef>
#include <cstdint>

namespace quirewell::spill {

inline constexpr std::uint32_t kMaxFilterDropShadows = 64;
inline constexpr std::uint32_t kMaxFilterOperations = 4096;
inline constexpr std::uint32_t kMaxSvgFilterNodes = 4096;
inline constexpr std::uint32_t kMaxSvgMergeInputs = 4096;
inline constexpr std::uint32_t kMaxTransferValues = 4096;
// How deep forms may nest (a form at the top of a page is depth 1), on both sides: the writer refuses a deeper
// document (it then stays in memory), the reader fails on one.
inline constexpr std::size_t kMaxSpillFormDepth = 256;
// The most elements reserved ahead for one list; longer lists grow as their records are read.
inline constexpr std::size_t kMaxSpillReserve = std::size_t{1} << 16;

}  // namespace quirewell::spill
