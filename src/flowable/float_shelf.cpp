#include "flowable/float_shelf.h"

#include <algorithm>

namespace quirewell::flowable {

using core::Pt;
using core::pt_max;
using core::pt_min;

namespace {

// More floats than this beside one another at once (only zero-width or hostile documents get there) start a
// fresh shelf below all of them, so placing a float never costs more than this many comparisons.
constexpr std::size_t kMaxActiveFloats = 256;

}  // namespace

FloatShelf::FloatShelf(Pt content_width, Pt origin)
    : width_(pt_max(content_width, Pt{})), left_bottom_(origin), right_bottom_(origin), last_top_(origin) {}

FloatShelf::Spot FloatShelf::place(std::uint8_t side, core::Size size, Pt cursor, std::uint8_t clear) {
    const bool right = side == 1;
    const Pt w = pt_max(size.width, Pt{});
    const Pt h = pt_max(size.height, Pt{});
    // A float never stands above an earlier one, nor beside the earlier floats it clears.
    Pt y = pt_max(cursor, last_top_);
    if (clear == 0 || clear == 2) y = pt_max(y, left_bottom_);
    if (clear == 1 || clear == 2) y = pt_max(y, right_bottom_);
    if (active_.size() >= kMaxActiveFloats) {
        for (const Placed& p : active_) y = pt_max(y, p.bottom);
        for (const Placed& p : active_)
            if (p.bottom > cursor) keep_past(p, cursor);
        active_.clear();
    }
    Pt start;
    for (;;) {
        // Floats whose bottom is at or above y are no longer beside this line. Every float kept started at or
        // above last_top_ <= y, so the rest are exactly the ones beside it. A float that leaves the shelf while
        // it still reaches below the flow position stays beside the boxes of the flow that start above its
        // bottom (the paragraph after a float and a wider one that moved below it runs beside both).
        active_.erase_if([&](const Placed& p) {
            if (p.bottom > y) return false;
            if (p.bottom > cursor) keep_past(p, cursor);
            return true;
        });
        Pt left_edge;
        Pt right_edge = width_;
        for (const Placed& p : active_) {
            if (p.right) {
                right_edge = pt_min(right_edge, p.start);
            } else {
                left_edge = pt_max(left_edge, p.end);
            }
        }
        if (active_.empty()) {
            start = right ? width_ - w : Pt{};
            break;
        }
        if (left_edge + w <= right_edge) {
            start = right ? right_edge - w : left_edge;
            break;
        }
        // No room on this shelf: down to the first bottom below y.
        Pt next = active_.front().bottom;
        for (const Placed& p : active_) next = pt_min(next, p.bottom);
        y = next;
    }
    const Pt end = start + w;
    if (h > Pt{}) active_.push_back(Placed{right, start, end, y, y + h});
    last_top_ = y;
    Pt& bottom = right ? right_bottom_ : left_bottom_;
    bottom = pt_max(bottom, y + h);
    return Spot{right ? pt_max(width_ - end, Pt{}) : pt_max(start, Pt{}), y};
}

void FloatShelf::keep_past(const Placed& placed, Pt cursor) {
    if (past_.size() - past_front_ >= kMaxActiveFloats) {
        // Bounded like the shelf: those above the flow position go first, then the oldest.
        if (!(cursor < past_floor_)) {
            const auto live = past_.begin() + std::ptrdiff_t(past_front_);
            past_.erase(std::remove_if(live, past_.end(), [&](const Placed& p) { return p.bottom <= cursor; }),
                        past_.end());
            past_floor_ = placed.bottom;
            for (auto it = past_.begin() + std::ptrdiff_t(past_front_); it != past_.end(); ++it) {
                past_floor_ = pt_min(past_floor_, it->bottom);
            }
        }
        if (past_.size() - past_front_ >= kMaxActiveFloats) ++past_front_;
        if (past_front_ >= kMaxActiveFloats) {
            past_.erase(past_.begin(), past_.begin() + std::ptrdiff_t(past_front_));
            past_front_ = 0;
        }
    }
    past_floor_ = past_.size() == past_front_ ? placed.bottom : pt_min(past_floor_, placed.bottom);
    past_.push_back(placed);
}

FloatBands FloatShelf::bands_below(Pt top) const {
    FloatBands bands;
    const auto add = [&](const Placed& p) {
        if (!(p.bottom > top)) return;
        const Pt left = p.right ? Pt{} : pt_max(p.end, Pt{});
        const Pt right = p.right ? pt_max(width_ - p.start, Pt{}) : Pt{};
        add_float_band(bands, FloatBand{p.top - top, p.bottom - top, left, right});
    };
    for (std::size_t i = past_front_; i < past_.size(); ++i) add(past_[i]);
    for (const Placed& p : active_) add(p);
    return bands;
}

}  // namespace quirewell::flowable
