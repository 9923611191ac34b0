#include "flowable/float_flowable.h"

#include <utility>

#include "core/result.h"

namespace quirewell::flowable {

static_assert(kind_matches_table<FloatFlowable>());

FloatFlowable::FloatFlowable(FlowablePtr child, FloatSide side) : child_(std::move(child)), side_(side) {
    QW_CHECK(child_);
}

// The available width is clamped to 0 first, so a right float never lands left of its area; the child gets its
// used width and its own wrapped height (never negative), not the available height.
void FloatFlowable::draw(Canvas& canvas, Pt x, Pt y, Pt avail_w, Pt avail_h) const {
    const Size wrapped = child_->wrap(avail_w, avail_h);
    const Pt available = core::pt_max(avail_w, Pt{});
    const Pt used = core::pt_min(core::pt_max(wrapped.width, Pt{}), available);
    const Pt left = side_ == FloatSide::Right ? x + available - used : x;
    child_->draw(canvas, left, y, used, core::pt_max(wrapped.height, Pt{}));
}

OptionalFloatPlacement FloatFlowable::float_placement(Pt avail_w, Pt avail_h) const {
    return FloatPlacement{std::uint8_t(side_), child_->wrap(avail_w, avail_h)};
}

}  // namespace quirewell::flowable
