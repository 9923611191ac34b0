#pragma once

// The geometry of background, mask and border-image layers: where the tiles of one axis start (tile_positions
// for background layers, tile_image_slices for border-image edges and middles) and where a layer sits in its
// positioning area (resolve_position_axis). Pure functions; any thread may call them.

#include <cstdint>
#include <utility>
#include <vector>

#include "core/pt.h"
#include "style/background_value.h"

namespace quirewell::paint {

// The tiles of one background axis: start offsets from the positioning area's start, and the tile length to
// paint (changed by round).
struct TilePositions {
    std::vector<float> starts;
    float tile = 0.0f;
    bool capped = false;  // more than the allowed number of starts were needed; `starts` is then empty
    friend bool operator==(const TilePositions&, const TilePositions&) = default;
};

// Lays out one axis of a background layer (single precision). mode: 0 repeat, 1 no-repeat, 2 space, 3 round.
// `position` is the tile offset from the area's start; repeat tiles are emitted only where they meet the clip
// range [clip_start, clip_end). The tile is at least 0.01. An empty area or tile gives no starts. When more than
// `max_starts` starts would be needed, none are made and `capped` is set: the caller draws the layer another way.
TilePositions tile_positions(std::uint8_t mode, float position, float area, float tile, float clip_start,
                             float clip_end, std::uint64_t max_starts);

// The offset of a tile of length `tile` from the start of an area of length `area` along one axis: a length
// from the start edge, the centre of the free space, or a length back from the end of the free space.
// Percentages are of the free space (area - tile); em and rem resolve against the two font sizes.
core::Pt resolve_position_axis(const style::PositionComponent& component, core::Pt area, core::Pt tile,
                               core::Pt font_size, core::Pt root_font_size);

// The border-image repeat keyword of one axis: stretch 0, repeat 1, round 2, space 3 (above 3 counts as space).
enum class BorderImageRepeat : std::uint8_t { Stretch = 0, Repeat = 1, Round = 2, Space = 3 };

// The tiles of a border-image region along one axis as (position, length) segments, all of one length.
// Stretch, or a tile of zero or less: the one segment (start, extent). Repeat centres a tile on the span and
// repeats it both ways until the span is covered; round fits a whole number of equal tiles; space places the
// whole tiles that fit with equal gaps around them. An empty span gives no segments. Past `max_segments` the
// span is one stretched segment.
std::vector<std::pair<core::Pt, core::Pt>> tile_image_slices(core::Pt start, core::Pt extent, core::Pt tile,
                                                             BorderImageRepeat mode, std::size_t max_segments);

}  // namespace quirewell::paint
