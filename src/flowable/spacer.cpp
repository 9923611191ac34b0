/*
 * Sizes and splits empty space: wrapping clamps negative heights to zero, and a row split leaves a
 * zero-height remainder with the same break properties.
 */
#include "flowable/spacer.h"

namespace quirewell::flowable {

static_assert(kind_matches_table<Spacer>());

Size Spacer::wrap(Pt avail_w, Pt avail_h) const { return Size{avail_w, core::pt_max(height_, Pt{})}; }

GridRowSplitResult Spacer::split_grid_row(Pt /*avail_w*/, Pt /*avail_h*/) const {
    return GridRowSplit{std::make_unique<Spacer>(*this), std::make_unique<Spacer>(Pt{}, break_properties_), false};
}

}  // namespace quirewell::flowable
