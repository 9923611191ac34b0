#pragma once

// FloatShelf: where the floats of one block container stand. Floats still take no room in the flow (following
// text neither moves down nor narrows), but they no longer stack on one spot: each float stands beside the
// earlier floats of its side that are still beside it, or moves down below them when the line is full, the way
// browsers place floats (a float never starts above an earlier float, and a float wider than the room left on
// a shelf drops to the next float bottom). The layout walk, the draw and the baseline walk all place floats
// through this one type, so the container's height, its clearance and its drawing agree.
//
// Positions are in the caller's coordinates: `cursor` is the flow position at which the float stands among its
// siblings; offsets are measured from the content box's edge on the float's side.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/pt.h"
#include "core/geometry.h"
#include "flowable/float_bands.h"
#include "flowable/small_list.h"

namespace quirewell::flowable {

class FloatShelf {
public:
    // `content_width`: the container's content width; `origin`: the flow position of the content box's top
    // (the starting float bottoms).
    FloatShelf(core::Pt content_width, core::Pt origin);

    struct Spot {
        core::Pt inset;  // from the content box's left edge (left floats) or right edge (right floats)
        core::Pt top;
    };
    // Places a float of outer `size` on `side` (1 right, anything else left) standing at `cursor`, and records
    // it. A float that fits nowhere beside others stands alone on its own shelf at the lowest bottom reached; one
    // with a `clear` code (0 left, 1 right, 2 both) starts below the earlier floats of the sides it clears.
    Spot place(std::uint8_t side, core::Size size, core::Pt cursor, std::uint8_t clear = 255);

    // The floats placed so far that reach below `top` (also those a later float moved below), as bands seen from
    // a box whose top edge stands at `top` and which spans the content width.
    FloatBands bands_below(core::Pt top) const;
    // Whether a float placed so far reaches below `top`.
    bool reaches_below(core::Pt top) const { return !active_.empty() && core::pt_max(left_bottom_, right_bottom_) > top; }

    core::Pt left_bottom() const { return left_bottom_; }
    core::Pt right_bottom() const { return right_bottom_; }

private:
    struct Placed {
        bool right;
        core::Pt start, end;  // horizontal extent from the content box's left edge
        core::Pt top, bottom;
    };
    // Keeps a float that left the shelf while it still reaches below `cursor`.
    void keep_past(const Placed& placed, core::Pt cursor);

    core::Pt width_;
    core::Pt left_bottom_, right_bottom_;
    core::Pt last_top_;
    // The floats beside the shelf's line (most shelves hold one or two, and then allocate nothing).
    SmallList<Placed, 2> active_;
    // Floats no longer beside the shelf's line but reaching below the flow position where they left it, in the
    // order they left: later boxes of the flow that start above their bottoms still run beside them. The live
    // ones are past_[past_front_] on: dropping the oldest moves the front (the dropped prefix is erased once it
    // is as long as the bound), so a long row of floats side by side does not shift the whole list per float.
    std::vector<Placed> past_;
    std::size_t past_front_ = 0;
    // At most the lowest bottom among the live past floats: a flow position above it drops none of them.
    core::Pt past_floor_;
};

}  // namespace quirewell::flowable
