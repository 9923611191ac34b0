// The shares of the free height of a grid of definite height that its rows take when it is cut (see the header).

#include "flowable/grid_fitted_rows.h"

#include <algorithm>
#include <cmath>

#include "flowable/flex_internal.h"
#include "flowable/layout_span.h"

namespace quirewell::flowable {

using namespace flex_detail;
using core::pt_add;
using core::pt_max;
using core::pt_sub;

namespace {

const GridTrack* track_of(const FlexFlowable& flex, std::size_t line) {
    const std::uint64_t row = std::uint64_t(flex.first_row) + line;
    return row < flex.row_tracks.size() ? &flex.row_tracks[std::size_t(row)] : nullptr;
}

// The row's fr factor when it takes a share by one (negative, NaN and infinite factors take none).
float fr_factor(const GridTrack* track) {
    if (track == nullptr || track->max.kind != GridBreadth::Kind::Fr) return 0.0f;
    const float f = track->max.fr;
    return std::isfinite(f) && f > 0.0f ? f : 0.0f;
}

// Whether align-content stretches the row: its maximum is auto (a row past the tracks is an auto row).
bool stretches(const GridTrack* track) { return track == nullptr || track->max.kind == GridBreadth::Kind::Auto; }

// Row `line`'s own height as a layout of all the rows at an unbounded height measures it: its track's length,
// else its tallest item and its least height.
Pt own_height(const FlexFlowable& flex, std::size_t line, Pt avail_w, const std::optional<std::vector<Pt>>* columns) {
    const GridTrack* track = track_of(flex, line);
    if (track != nullptr) {
        if (std::optional<CssLength> fixed = track->max_length())
            return pt_max(Pt{}, core::resolve_length(*fixed, kUnboundedHeight, flex.font_size, flex.root_font_size));
    }
    const std::uint32_t count = std::max<std::uint32_t>(flex.column_count.value_or(1), 1);
    const std::uint64_t start = std::uint64_t(line) * count;
    const std::uint64_t end = std::min<std::uint64_t>(start + count, flex.items.size());
    std::vector<std::uint32_t> indices;
    for (std::uint64_t i = start; i < end; ++i) indices.push_back(std::uint32_t(i));
    Pt height = flex_layout_line(flex, indices, avail_w, kUnboundedHeight, columns).cross_size;
    if (track != nullptr) height = pt_max(height, grid_row_minimum(flex, *track, kUnboundedHeight));
    return height;
}

}  // namespace

// Adds up the rows' own heights and the gaps between them; what the fitted height has beyond that
// is free. Rows of 100, 150 and 50 with gaps of 10 take 320 of a height of 500, so 180 is left to
// share.
std::optional<GridFitShares> grid_fit_shares(const FlexFlowable& flex, Pt avail_w, std::size_t line_count,
                                             GridRowMemo* memo, std::uint32_t memo_line, std::uint32_t head,
                                             const std::optional<std::vector<Pt>>* columns) {
    if (!flex.fitted_height || line_count == 0) return std::nullopt;
    const Pt height = *flex.fitted_height;
    GridFitShares fit;
    fit.gap = flex_vertical_gap(flex, height);
    const bool tracing = layout_trace_active();
    // The head and the memo's rows from memo_line on must make up exactly the rows asked for: a
    // memo of 10 rows, memo_line 7 and a head of 1 need a line_count of 4. The first comparison
    // keeps the unsigned subtraction from wrapping.
    if (memo != nullptr && (memo_line > memo->line_count || head + (memo->line_count - memo_line) != line_count))
        memo = nullptr;
    const bool sums = memo != nullptr && !tracing && memo->fr_from.size() == std::size_t(memo->line_count) + 1 &&
                      memo->stretch_from.size() == memo->fr_from.size();
    std::optional<Pt> rows;
    if (sums) {
        const std::int64_t unbounded = layout_key(kUnboundedHeight);
        // Only the head is measured here; when the memo has no sum for this width, rows stays
        // empty and the full layout below supplies it.
        if (std::optional<Pt> later = grid_memo_sum(*memo, layout_key(avail_w), unbounded, memo_line)) {
            Pt total = *later;
            for (std::size_t k = 0; k < head; ++k) total = pt_add(total, own_height(flex, k, avail_w, columns));
            rows = total;
        }
    }
    if (!rows) {
        const FlexLayout layout = flex.layout_cached(avail_w, kUnboundedHeight);
        if (layout.rows.size() != line_count) return std::nullopt;
        Pt total;
        for (const FlexRowLine& row : layout.rows) total = pt_add(total, row.row_height);
        rows = total;
        if (memo != nullptr && !tracing) grid_memo_store(*memo, memo_line, head, layout);
    }
    const Pt total = pt_add(*rows, times(fit.gap, std::int64_t(line_count) - 1));
    // Rows that fill the height exactly leave nothing to share, just like rows that overflow it.
    if (!(total < height)) return std::nullopt;
    fit.free = pt_sub(height, total);
    // Summed from the last row back, by the memo and by the walk alike, so both give the same float.
    float fr_sum = 0.0f;
    std::uint32_t stretched = 0;
    std::size_t own = line_count;
    if (sums) {
        fr_sum = memo->fr_from[memo_line];
        stretched = memo->stretch_from[memo_line];
        own = head;
    }
    // With the memo's sums taken above, only the head is still to be added; otherwise own is
    // line_count and the walk visits every row.
    for (std::size_t k = own; k-- > 0;) {
        const GridTrack* track = track_of(flex, k);
        fr_sum = fr_factor(track) + fr_sum;
        if (stretches(track)) ++stretched;
    }
    // Flexible rows go first: a single row with a usable fr factor keeps the auto rows from
    // stretching.
    if (fr_sum > 0.0f) {
        fit.fr_sum = fr_sum;
    } else if (AlignContent(flex.align_content) == AlignContent::Stretch && stretched > 0) {
        fit.stretched = stretched;
    } else {
        return std::nullopt;
    }
    return fit;
}

// The line must be counted from the same first row as when `fit` was made. With 180 free, factors
// 1 and 2 take 60 and 120; without fr rows, three stretched rows take 60 each.
Pt grid_fit_share(const FlexFlowable& flex, const GridFitShares& fit, std::size_t line) {
    const GridTrack* track = track_of(flex, line);
    if (fit.fr_sum > 0.0f) {
        const float f = fr_factor(track);
        return f > 0.0f ? core::pt_from_f32(core::pt_to_f32(fit.free) * f / fit.fr_sum) : Pt{};
    }
    if (fit.stretched == 0 || !stretches(track)) return Pt{};
    return core::pt_div_int(fit.free, std::int32_t(std::min<std::uint32_t>(fit.stretched, INT32_MAX)));
}

void grid_freeze_rows(FlexFlowable& first, const std::vector<Pt>& heights) {
    std::vector<GridTrack> tracks;
    tracks.reserve(heights.size() + 1);
    for (const Pt height : heights) tracks.push_back(GridTrack::fixed(height));
    for (std::size_t k = heights.size(); k < first.row_tracks.size(); ++k) tracks.push_back(first.row_tracks[k]);
    first.row_tracks = std::move(tracks);
    // The new tracks begin at the fragment's first row, so line k must find heights[k] without an
    // offset.
    first.first_row = 0;
    // Layouts cached earlier were measured with the former tracks.
    first.reset_cache();
}

// Entry k covers the rows from k to the end, and the extra last entry stays zero for a rest with
// no memo rows left. Factors 1, 0 and 2 give fr_from the values 3, 2, 2, 0.
void grid_memo_fit_sums(GridRowMemo& memo, const FlexFlowable& flex) {
    const std::size_t n = memo.line_count;
    memo.fr_from.assign(n + 1, 0.0f);
    memo.stretch_from.assign(n + 1, 0);
    for (std::size_t k = n; k-- > 0;) {
        const GridTrack* track = track_of(flex, k);
        memo.fr_from[k] = fr_factor(track) + memo.fr_from[k + 1];
        memo.stretch_from[k] = memo.stretch_from[k + 1] + (stretches(track) ? 1 : 0);
    }
}

}  // namespace quirewell::flowable
