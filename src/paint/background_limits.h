#pragma once

// Bounds on the work that one background, mask or border-image layer can ask of the painters. A stylesheet sets
// tile sizes, gradient periods and layer counts freely; without these a tiny tile or period would make the
// engine record (and the PDF writer emit) billions of commands. Each bound is far above anything a page shows:
// past it the painters switch to a form that costs one command (see the users of each constant).

#include <cstddef>
#include <cstdint>

namespace quirewell::paint {

// Tiles one background or mask layer may record (both axes together). Past it the layer is one tile stretched
// over its painting area.
inline constexpr std::uint64_t kMaxLayerTiles = 100'000;

// Bytes of image reference text the tiles of one layer may copy into their commands (each DrawImage carries its
// reference). A large inline image tiled many times is drawn as one stretched tile past this budget.
inline constexpr std::uint64_t kMaxLayerReferenceBytes = std::uint64_t(64) << 20;

// SVG drawing nodes the tiles of one layer may repeat (nodes times tiles); past it the drawing is stretched over
// the positioning area once.
inline constexpr std::uint64_t kMaxLayerSvgNodes = 2'000'000;

// Periods of a repeating gradient expanded over its line; past it the gradient is painted in its average colour.
inline constexpr std::int64_t kMaxGradientPeriods = 4'096;

// Stops a repeating gradient may expand to (periods times stops per period); past it, the average colour too.
inline constexpr std::size_t kMaxExpandedStops = 65'536;

// Tiles one border-image edge or the middle region may record; past it the region is one stretched slice.
inline constexpr std::size_t kMaxBorderImageTiles = 100'000;

// Tiles all the background layers of one box may record together (a list of many layers each near the
// per-layer bound). A layer that would pass what is left is drawn as one stretched tile.
inline constexpr std::uint64_t kMaxBoxTiles = 400'000;

// Pixels of a raster a painter makes of a layer or a border-image source (its painting area at 72 dpi, or the
// source at 300 dpi). A larger one is not rasterised: the layer or source is drawn as vectors instead.
inline constexpr std::uint64_t kMaxPainterRasterPixels = std::uint64_t(1) << 24;

}  // namespace quirewell::paint
