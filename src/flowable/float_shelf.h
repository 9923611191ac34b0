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

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/pt.h"
#include "core/geometry.h"
#include "flowable/float_bands.h"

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
    // it. A float that fits nowhere beside others stands alone on its own shelf at the lowest bottom reached.
    Spot place(std::uint8_t side, core::Size size, core::Pt cursor);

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
    // The floats beside the shelf's line: the first few in place, more on the heap. Every block container that
    // holds a float makes a shelf for each layout, draw and cut, and most hold one or two floats at a time (a
    // level of a nested chain holds one), so the common shelf allocates nothing.
    class ActiveFloats {
    public:
        std::size_t size() const { return spilled_ ? heap_.size() : count_; }
        bool empty() const { return size() == 0; }
        const Placed* begin() const { return spilled_ ? heap_.data() : slots_.data(); }
        const Placed* end() const { return begin() + size(); }
        const Placed& front() const { return *begin(); }
        void clear() {
            heap_.clear();
            count_ = 0;
        }
        void push_back(const Placed& placed) {
            if (!spilled_ && count_ < slots_.size()) {
                slots_[count_++] = placed;
                return;
            }
            if (!spilled_) {
                heap_.assign(slots_.begin(), slots_.begin() + std::ptrdiff_t(count_));
                spilled_ = true;
            }
            heap_.push_back(placed);
        }
        // Drops the floats `gone` says are gone, keeping the order of the others (std::erase_if's contract: the
        // predicate sees each float once, in order).
        template <typename Gone>
        void erase_if(Gone gone) {
            if (spilled_) {
                std::erase_if(heap_, gone);
                return;
            }
            std::size_t kept = 0;
            for (std::size_t i = 0; i < count_; ++i) {
                if (!gone(slots_[i])) slots_[kept++] = slots_[i];
            }
            count_ = kept;
        }

    private:
        std::array<Placed, 2> slots_{};
        std::size_t count_ = 0;
        bool spilled_ = false;  // once on the heap, the floats stay there
        std::vector<Placed> heap_;
    };
    // Keeps a float that left the shelf while it still reaches below `cursor`.
    void keep_past(const Placed& placed, core::Pt cursor);

    core::Pt width_;
    core::Pt left_bottom_, right_bottom_;
    core::Pt last_top_;
    ActiveFloats active_;
    // Floats no longer beside the shelf's line but reaching below the flow position where they left it, in the
    // order they left: later boxes of the flow that start above their bottoms still run beside them.
    std::vector<Placed> past_;
};

}  // namespace quirewell::flowable
