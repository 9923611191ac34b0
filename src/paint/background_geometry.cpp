// Tile and position geometry of background layers and border-image regions.

#include <algorithm>
#include <cmath>
#include <limits>

#include "paint/background_geometry.h"

namespace quirewell::paint {

using core::Pt;
using core::pt_from_f32;
using core::pt_to_f32;

namespace {

// A non-negative f32 count into u32: saturating, NaN and negatives giving 0.
std::uint32_t count_u32(double v) {
    if (!(v > 0)) return 0;
    // Converting a double beyond the 32-bit range to an integer is undefined, so the clamp has to
    // come before the cast.
    if (v >= 4294967295.0) return std::numeric_limits<std::uint32_t>::max();
    return std::uint32_t(v);
}

// The first repeat start s with s <= c0 < s + t, walking from p by whole tiles. Far from the clip the walk jumps
// by a computed number of tiles first, so a tiny tile far away costs no more than a near one.
float first_repeat_start(float p, float t, float c0) {
    constexpr double kWalk = 4096.0;
    float s = p;
    const double gap = (double(s) - double(c0)) / double(t);
    // The jump lands within about one tile of c0 and the loops below correct the rest. With p 0, t
    // 0.5 and c0 5000.2, gap is about -10000.4, its floor -10001 moves s to 5000.5, and one step
    // back gives 5000.
    if (gap > kWalk || gap < -kWalk) s = float(double(s) - std::floor(gap) * double(t));
    for (int guard = 0; s > c0 && guard < 8192; ++guard) {
        const float next = s - t;
        // Where t is below the float spacing at s, the step changes nothing, and the loop would
        // spin until the guard ran out.
        if (next == s) break;
        s = next;
    }
    for (int guard = 0; s + t <= c0 && guard < 8192; ++guard) {
        const float next = s + t;
        if (next == s) break;
        s = next;
    }
    return s;
}

}  // namespace

TilePositions tile_positions(std::uint8_t mode, float p, float area, float tile, float c0, float c1,
                             std::uint64_t max_starts) {
    TilePositions out;
    const float t = std::max(tile, 0.01f);
    out.tile = t;
    if (!(area > 0.0f) || !(tile > 0.0f)) return out;
    // The count is tested as a double before it sizes a vector, so a huge estimate sets capped
    // without allocating.
    auto too_many = [&](double n) {
        if (n > double(max_starts)) {
            out.capped = true;
            return true;
        }
        return false;
    };
    switch (mode) {
    case 0: {
        const float s = first_repeat_start(p, t, c0);
        if (!(s < c1)) return out;
        // A clip range of 0 to 10, tile 3 and s -1 give ceil(11 / 3) = 4 starts: -1, 2, 5 and 8.
        if (too_many(std::ceil((double(c1) - double(s)) / double(t)))) return out;
        for (float v = s; v < c1; v += t) {
            out.starts.push_back(v);
            // v gathers single-precision rounding and can even stop advancing, so the estimate
            // above is no firm bound. This test ends the loop and keeps capped paired with empty
            // starts.
            if (out.starts.size() > max_starts) {
                out.starts.clear();
                out.capped = true;
                return out;
            }
        }
        return out;
    }
    case 1:
        out.starts.push_back(p);
        return out;
    case 2: {
        const std::uint32_t n = count_u32(std::floor(double(area / t)));
        // With fewer than two whole tiles there is no gap to spread, so the layer's position
        // applies as for no-repeat.
        if (n < 2) {
            out.starts.push_back(p);
            return out;
        }
        if (too_many(n)) return out;
        // Area 100 holds 3 tiles of 30; the 10 left over is split between 2 gaps, so tiles start
        // at 0, 35 and 70 and the last ends at 100.
        const float step = t + (area - float(n) * t) / float(n - 1);
        out.starts.reserve(n);
        for (std::uint32_t i = 0; i < n; ++i) out.starts.push_back(float(i) * step);
        return out;
    }
    default: {
        // Area 100 and tile 30 give 3 tiles of 33.33. Area 10 would round to 0 tiles; the minimum
        // of 1 keeps the division below valid.
        const std::uint32_t n = std::max<std::uint32_t>(1, count_u32(std::round(area / t)));
        if (too_many(n)) return out;
        const float rt = area / float(n);
        out.tile = rt;
        out.starts.reserve(n);
        for (std::uint32_t i = 0; i < n; ++i) out.starts.push_back(float(i) * rt);
        return out;
    }
    }
}

Pt resolve_position_axis(const style::PositionComponent& component, Pt area, Pt tile, Pt font_size,
                         Pt root_font_size) {
    // Negative when the tile is larger than the area: area 100 and tile 150 give -50, and centring
    // then yields -25, an equal overhang on both sides.
    const Pt free = core::pt_sub(area, tile);
    switch (component.anchor) {
    case style::PositionAnchor::Start:
        return core::resolve_length(component.offset, free, font_size, root_font_size);
    case style::PositionAnchor::Center:
        return pt_from_f32(pt_to_f32(free) * 0.5f);
    default:
        return core::pt_sub(free, core::resolve_length(component.offset, free, font_size, root_font_size));
    }
}

std::vector<std::pair<Pt, Pt>> tile_image_slices(Pt start, Pt extent, Pt tile, BorderImageRepeat mode,
                                                 std::size_t max_segments) {
    std::vector<std::pair<Pt, Pt>> out;
    if (extent <= Pt{}) return out;
    if (tile <= Pt{} || mode == BorderImageRepeat::Stretch) {
        out.emplace_back(start, extent);
        return out;
    }
    const float e = pt_to_f32(extent);
    const float t = std::max(pt_to_f32(tile), 1e-5f);
    auto stretched = [&] {
        out.clear();
        out.emplace_back(start, extent);
        return out;
    };
    if (mode == BorderImageRepeat::Repeat) {
        const Pt length = pt_from_f32(t);
        // The thousandths grid makes every positive tile at least 0.001 pt; a zero step could not advance.
        if (length <= Pt{}) return stretched();
        // The extra 3 allows for partial tiles at the ends, so the limit is checked before the
        // loops run.
        if (double(e) / double(pt_to_f32(length)) + 3.0 > double(max_segments)) return stretched();
        // For start 0, extent 100 and tile 30 the centred tile is at 35. Walking back gives -25,
        // and the segments are -25, 5, 35, 65 and 95, overhanging both ends.
        Pt c = core::pt_sub(core::pt_add(start, pt_from_f32(e * 0.5f)), pt_from_f32(pt_to_f32(length) * 0.5f));
        while (c > start) c = core::pt_sub(c, length);
        const Pt end = core::pt_add(start, extent);
        while (c < end) {
            out.emplace_back(c, length);
            c = core::pt_add(c, length);
        }
        return out;
    }
    if (mode == BorderImageRepeat::Round) {
        const std::uint32_t n = std::max<std::uint32_t>(1, count_u32(std::round(e / t)));
        if (n > max_segments) return stretched();
        const Pt length = pt_from_f32(e / float(n));
        out.reserve(n);
        for (std::uint32_t i = 0; i < n; ++i)
            out.emplace_back(core::pt_add(start, pt_from_f32(float(i) * pt_to_f32(length))), length);
        return out;
    }
    const std::uint32_t n = std::max<std::uint32_t>(1, count_u32(std::floor(e / t)));
    if (n > max_segments) return stretched();
    const Pt length = pt_from_f32(t);
    if (n == 1) {
        // A single tile is centred; one longer than the span gets a negative offset, such as -5
        // for tile 30 in extent 20.
        out.emplace_back(core::pt_add(start, pt_from_f32(pt_to_f32(core::pt_sub(extent, length)) * 0.5f)), length);
        return out;
    }
    const Pt used = pt_from_f32(pt_to_f32(length) * float(n));
    // Gaps also go before the first and after the last tile, hence n + 1. Extent 100 and tile 30
    // leave 10 for 4 gaps of 2.5, so tiles start at 2.5, 35 and 67.5.
    const Pt gap = pt_from_f32(pt_to_f32(core::pt_sub(extent, used)) / float(n + 1));
    const Pt step = core::pt_add(length, gap);
    out.reserve(n);
    for (std::uint32_t i = 0; i < n; ++i)
        out.emplace_back(core::pt_add(core::pt_add(start, gap), pt_from_f32(float(i) * pt_to_f32(step))), length);
    return out;
}

}  // namespace quirewell::paint
