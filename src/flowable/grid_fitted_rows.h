#pragma once

// The rows of a grid of definite height cut between pages. Laid out whole, such a grid gives the height its rows
// leave free to its fr rows (or, without any, to its auto rows when align-content stretches them); a cut that
// measured the rows at their own heights put more of them on a page than the box's layout does, and drew them
// there at the page's share, so a grid taller than a page ran past its page and lost its last rows. A cut of
// the copy its box fits to the box's height (FlexFlowable::fitted_height) gives each row the same share the
// layout of that height gives it, and the first fragment keeps its rows at those heights. The rest goes on in
// the height its box has left and shares that again.
//
// The share needs the heights of every row still to come; a rest that reads a row memo (GridRowMemo) takes their
// sum from it, so a page costs the rows it shows. The layout trace measures every row again instead, and both
// give the same shares: the fr factors are summed from the last row back in either case.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "flowable/flex_flowable.h"

namespace quirewell::flowable {

// What the rows of a fragment share of their box's height: `free`, by fr factor (their sum `fr_sum`), or in equal
// parts among `stretched` auto rows when no row is flexible; `gap` is the row gap against the box's height.
struct GridFitShares {
    Pt free;
    float fr_sum = 0.0f;
    std::uint32_t stretched = 0;
    Pt gap;
};

// The shares of the rows of `flex` (a copy with fitted_height, `line_count` rows, the first `head` of them its
// own and the later ones rows `memo_line`… of `memo` when `memo` is given) at the available width; `columns` as
// flex_layout_line takes them. Absent when the box leaves its rows no height or no row takes any: their own
// heights then stand. Without a memo's sums (or with the layout trace on) every row is measured; a memo that
// lacks them is given them.
std::optional<GridFitShares> grid_fit_shares(const FlexFlowable& flex, Pt avail_w, std::size_t line_count,
                                             GridRowMemo* memo, std::uint32_t memo_line, std::uint32_t head,
                                             const std::optional<std::vector<Pt>>* columns);
// What row `line` of `flex` takes of `fit.free`.
Pt grid_fit_share(const FlexFlowable& flex, const GridFitShares& fit, std::size_t line);
// Gives the first heights.size() rows of `first` (a first fragment, counted from its own first row) tracks of
// those lengths, keeping its later tracks (the track of a row cut inside).
void grid_freeze_rows(FlexFlowable& first, const std::vector<Pt>& heights);
// Fills the memo's fr_from and stretch_from for its rows, those of `flex` from its first row on.
void grid_memo_fit_sums(GridRowMemo& memo, const FlexFlowable& flex);

}  // namespace quirewell::flowable
