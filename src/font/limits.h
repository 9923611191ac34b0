#pragma once

// Bounds of the font registry and its caches.

#include <cstddef>
#include <cstdint>

namespace quirewell::font {

// The shared text width cache keeps at most this many measured (size, font, text, switches) entries, first in,
// first out.
inline constexpr std::size_t kWidthCacheLimit = 20000;

// The shaped word cache keeps at most this many (font, switches, word) entries, first in, first out; a text
// without spaces longer than this many bytes is shaped whole and not kept.
inline constexpr std::size_t kShapedWordCacheLimit = 20000;
inline constexpr std::size_t kMaxShapedWordBytes = 64;

// The character extent memo keeps at most this many (font, character) answers.
inline constexpr std::size_t kCharExtentMemoLimit = 4096;

// Each subset program cache (a registry's and the process-wide one) holds at most this many entries and this
// many bytes of programs.
inline constexpr std::size_t kSubsetCacheMaxEntries = 128;
inline constexpr std::uint32_t kSubsetCacheMaxBytes = 64u << 20;

// A collection with more faces than this is not read.
inline constexpr std::uint32_t kMaxCollectionFaces = 256;

// Font files larger than this are not read while a directory is scanned or a file is registered.
inline constexpr std::size_t kMaxFontFileBytes = std::size_t{256} << 20;

}  // namespace quirewell::font
