// Row heights of grids whose items span rows. A spanning item's content is spread over the rows it covers, as
// CSS Grid sizes intrinsic tracks: items are taken by the number of rows they span, fewest first; an item's
// height beyond its rows (and the gaps between them) goes in equal shares to the rows no single-row item sizes
// yet, or, when every covered row is already sized by its own items, in equal shares to all of them. Rows of a
// fixed length never grow. Items of one span count plan their increases against the same heights, each row
// taking the largest planned increase, so the order of the items within a group does not matter.

#include <algorithm>

#include "core/result.h"
#include "flowable/flex_flowable.h"
#include "flowable/flex_internal.h"

namespace quirewell::flowable {

using namespace flex_detail;
using core::pt_add;
using core::pt_max;
using core::pt_sub;

void grid_distribute_row_spans(std::vector<Pt>& heights, const std::vector<std::uint8_t>& growable,
                               std::vector<std::uint8_t> sized, std::vector<GridRowSpanItem> spans, Pt gap) {
    const std::size_t n = heights.size();
    QW_CHECK(growable.size() == n && sized.size() == n);
    std::stable_sort(spans.begin(), spans.end(),
                     [](const GridRowSpanItem& a, const GridRowSpanItem& b) { return a.span < b.span; });
    std::vector<Pt> planned(n);
    std::vector<std::size_t> touched;
    std::vector<std::size_t> receiving;
    for (std::size_t g = 0; g < spans.size();) {
        std::size_t end = g;
        while (end < spans.size() && spans[end].span == spans[g].span) ++end;
        touched.clear();
        for (std::size_t k = g; k < end; ++k) {
            const GridRowSpanItem& item = spans[k];
            if (item.first_row >= n) continue;
            const std::size_t last = item.first_row + std::min<std::size_t>(item.span, n - item.first_row);
            Pt covered = times(gap, std::int64_t(last - item.first_row) - 1);
            receiving.clear();
            std::size_t unsized = 0;
            for (std::size_t r = item.first_row; r < last; ++r) {
                covered = pt_add(covered, heights[r]);
                if (!growable[r]) continue;
                receiving.push_back(r);
                if (!sized[r]) ++unsized;
            }
            const Pt extra = pt_sub(item.height, covered);
            if (!(extra > Pt{}) || receiving.empty()) continue;
            if (unsized > 0)
                receiving.erase(
                    std::remove_if(receiving.begin(), receiving.end(), [&](std::size_t r) { return sized[r]; }),
                    receiving.end());
            const std::int32_t count = std::int32_t(std::min<std::size_t>(receiving.size(), INT32_MAX));
            const Pt share = core::pt_div_int(extra, count);
            const Pt rest = pt_sub(extra, times(share, std::int64_t(receiving.size()) - 1));
            for (std::size_t j = 0; j < receiving.size(); ++j) {
                const std::size_t r = receiving[j];
                planned[r] = pt_max(planned[r], j + 1 == receiving.size() ? rest : share);
                touched.push_back(r);
            }
        }
        for (const std::size_t r : touched) {
            if (!(planned[r] > Pt{})) continue;
            heights[r] = pt_add(heights[r], planned[r]);
            planned[r] = Pt{};
            sized[r] = 1;
        }
        g = end;
    }
}

Pt grid_row_minimum(const FlexFlowable& flex, const GridTrack& track, Pt avail_h) {
    if (track.min.kind != GridBreadth::Kind::Length) return Pt{};
    CssLength length = track.min.length;
    if (!flex_definite(avail_h)) {
        // Against no definite height a percentage has nothing to refer to.
        if (length.is<CssLength::Percent>()) return Pt{};
        if (auto* calc = length.get_if<CssLength::Calc>()) calc->value.percent = 0.0f;
    }
    return pt_max(Pt{}, core::resolve_length(length, avail_h, flex.font_size, flex.root_font_size));
}

bool grid_fit_spanning_items(const FlexFlowable& flex, std::vector<FlexRowLine>& rows,
                             const std::vector<std::uint8_t>& fixed, Pt gap, const std::vector<Pt>* minimums) {
    QW_CHECK(fixed.size() == rows.size());
    std::vector<GridRowSpanItem> spans;
    for (std::size_t k = 0; k < rows.size(); ++k) {
        const FlexRowLine& row = rows[k];
        QW_CHECK(row.item_sizes.size() >= row.item_indices.size());
        for (std::size_t p = 0; p < row.item_indices.size(); ++p) {
            const std::uint32_t span = item_at(flex, row.item_indices[p]).child->grid_row_span();
            if (span >= 2) spans.push_back(GridRowSpanItem{k, span, row.item_sizes[p].height});
        }
    }
    if (spans.empty()) return false;
    std::vector<Pt> heights(rows.size());
    std::vector<std::uint8_t> growable(rows.size(), 0);
    std::vector<std::uint8_t> sized(rows.size(), 1);
    for (std::size_t k = 0; k < rows.size(); ++k) {
        if (fixed[k]) {
            heights[k] = rows[k].row_height;
            continue;
        }
        // The row's own height: its single-row items only (the cells a spanning item covers are spacers).
        Pt own;
        bool any = false;
        for (std::size_t p = 0; p < rows[k].item_indices.size(); ++p) {
            const Flowable& child = *item_at(flex, rows[k].item_indices[p]).child;
            if (child.grid_row_span() >= 2 || child.is_spacer()) continue;
            own = pt_max(own, rows[k].item_sizes[p].height);
            any = true;
        }
        const bool floor = minimums != nullptr && k < minimums->size() && (*minimums)[k] > Pt{};
        heights[k] = floor ? pt_max(own, (*minimums)[k]) : own;
        growable[k] = 1;
        sized[k] = any ? 1 : 0;
    }
    grid_distribute_row_spans(heights, growable, std::move(sized), std::move(spans), gap);
    for (std::size_t k = 0; k < rows.size(); ++k) rows[k].row_height = heights[k];
    return true;
}

std::optional<std::size_t> grid_span_start_covering(const FlexFlowable& flex,
                                                    const std::vector<std::vector<std::uint32_t>>& lines,
                                                    std::size_t line) {
    for (std::size_t j = 0; j < line && j < lines.size(); ++j) {
        for (const std::uint32_t index : lines[j]) {
            const std::uint32_t span = item_at(flex, index).child->grid_row_span();
            if (span >= 2 && j + span > line) return j;
        }
    }
    return std::nullopt;
}

}  // namespace quirewell::flowable
