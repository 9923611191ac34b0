#pragma once

// The rasteriser's bounds. Every buffer, mask and working grid is checked against these before it is allocated,
// so a hostile page size or path can never ask for more than the page image itself needs.

#include <cstddef>
#include <cstdint>

namespace quirewell::raster {

// Most pixels of any buffer or mask the rasteriser allocates: the PNG encoder's own limit, so a page that could
// never be encoded fails before anything is painted.
inline constexpr std::uint64_t kMaxRasterPixels = 0x1000'0000;
// Samples per axis of a pixel: one 64-bit word holds the S x S sample bits, so S is at most 8.
inline constexpr std::uint32_t kMaxSampleFactor = 8;
// The sample factor every thread starts with (page images); the form rasterisers raise it to 8.
inline constexpr std::uint32_t kDefaultSampleFactor = 4;
// A fill or stroke samples its working rectangle in bands of rows; a band's grid holds at most this many 64-bit
// words (8 MiB), whatever the size of the path, so coverage memory stays bounded.
inline constexpr std::uint64_t kMaxBandWords = std::uint64_t(1) << 20;
// Most pixels of a plus-darker scratch layer (the target's size); larger targets paint nothing in that mode.
inline constexpr std::uint64_t kMaxScratchLayerPixels = 1'073'741'823;
// Curves are split at most this deep: at most 4096 line pieces per curve.
inline constexpr int kMaxFlattenDepth = 12;
// Most points one flattened path may hold (128 MiB): a path of many long curves, each split into up to 4096
// pieces, stops here instead of growing until the machine runs out of memory; painting it then fails as a
// failed allocation would.
inline constexpr std::size_t kMaxFlattenedPoints = std::size_t(1) << 24;
// Most dash entries one stroke may walk through. A pattern of tiny dashes along a long path would otherwise take
// time proportional to length / pattern; beyond this the stroke is drawn solid (sub-pixel dashes average out to
// a line, and a solid line is the nearer picture than none).
inline constexpr double kMaxDashSteps = 4'000'000;
// A round join or cap is a polygon of 16 to 96 vertices, about 1.5 pixels apart.
inline constexpr std::uint32_t kMinDiscVertices = 16;
inline constexpr std::uint32_t kMaxDiscVertices = 96;

// The installed-font search: directories searched at most per lookup, however wide the trees under the base
// directories are, and the depth below a base directory down to which subdirectories are searched.
inline constexpr std::size_t kMaxFontSearchDirectories = 4096;
inline constexpr int kMaxFontDirectoryDepth = 4;
// Entries of one font folder read when a candidate file name is matched without regard to ASCII case.
inline constexpr std::size_t kMaxFontFolderEntries = 65536;

}  // namespace quirewell::raster
