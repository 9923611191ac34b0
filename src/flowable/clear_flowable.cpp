/*
 * Splits a float-clearing wrapper by splitting its child and wrapping both pieces again.
 */
#include "flowable/clear_flowable.h"

#include <utility>

#include "core/result.h"
#include "flowable/kind_glue.h"

namespace quirewell::flowable {

static_assert(kind_matches_table<ClearFlowable>());

ClearFlowable::ClearFlowable(FlowablePtr child, ClearSide clear) : child_(std::move(child)), clear_(clear) {
    // The forwarding methods dereference child_ without testing it, so null has to be caught here.
    QW_CHECK(child_);
}

SplitResult ClearFlowable::split(Pt avail_w, Pt avail_h) const {
    SplitResult parts = child_->split(avail_w, avail_h);
    if (!parts) return std::nullopt;
    return SplitParts{std::make_unique<ClearFlowable>(std::move(parts->fits), clear_),
                      std::make_unique<ClearFlowable>(std::move(parts->rest), clear_)};
}

GridRowSplitResult ClearFlowable::split_grid_row(Pt avail_w, Pt avail_h) const {
    // Starts from this class's split, not the child's row split, so the parts stay wrapped.
    return grid_row_split_from(split(avail_w, avail_h));
}

}  // namespace quirewell::flowable
