#pragma once

#include <cstddef>
#include <cstdint>

namespace quirewell::style {

// Functional pseudo-classes nest at most this deep (:not(:is(:not(...)))); a deeper level reads as a
// pseudo-class that never matches, so hostile selectors cannot exhaust the native stack.
inline constexpr std::uint32_t kMaxSelectorNesting = 32;
// A complex selector holds at most this many compounds; a longer one does not parse. Matching recurses once per
// compound, so this bounds the matcher's stack as well.
inline constexpr std::size_t kMaxSelectorCompounds = 1024;

// calc() and parentheses nest at most this deep in one length; a deeper value does not read.
inline constexpr std::uint32_t kMaxCalcDepth = 32;
// A grid track list expands repeat() to at most this many tracks; a value that expands further is invalid.
inline constexpr std::size_t kMaxGridTracks = 10'000;
// repeat() nests at most this deep inside one track list.
inline constexpr std::uint32_t kMaxGridRepeatDepth = 8;
// The line names of one track list (name lists plus names) stay below this count; a value beyond it keeps no
// names.
inline constexpr std::uint64_t kMaxGridLineNames = 100'000;

// A style sharing cache holds at most this many finished styles; it starts over when full, so a document of
// ever-different elements keeps a bounded set of styles alive instead of every one it built.
inline constexpr std::size_t kMaxStyleSharingEntries = 4096;

}  // namespace quirewell::style

// Math expressions (parentheses, function calls, unary minus), relative colours and color-mix() operands nest at
// most this deep; deeper input does not parse, so hostile values cannot exhaust the native stack.
inline constexpr std::uint32_t kMaxValueNesting = 32;
