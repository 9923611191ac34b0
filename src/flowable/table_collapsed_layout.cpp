// The shared layout of a collapsed-border table: row heights as the whole table gives them, corrected at the ends
// of a fragment's runs of rows, and the outer side borders per row in max trees. A long table split over many
// pages thus lays its rows out once instead of once per remaining fragment on every page.
#include "flowable/table_fragment_internal.h"

#include <algorithm>

namespace quirewell::flowable::table_detail {

using core::pt_add;
using core::pt_from_milli;
using core::pt_sub;

namespace {

// The equal column shares the outer border pass measures percentages against.
std::vector<Pt> equal_shares(Pt avail_width, std::uint32_t columns) {
    const std::uint32_t n = std::max<std::uint32_t>(columns, 1);
    const std::int64_t m = avail_width.thousandths();
    const std::int64_t half = n / 2;
    const std::int64_t share = m >= 0 ? (m + half) / n : -((-m + half) / n);
    return std::vector<Pt>(n, pt_from_milli(share));
}

// The inner width left beside the outer side borders, as table_inner_available_width computes it.
Pt inner_width_from(TableLayout layout, std::int64_t avail_milli, Pt left, Pt right, Pt edge_right) {
    const std::int64_t result =
        layout == TableLayout::Fixed
            ? avail_milli - edge_right.thousandths()
            : avail_milli - half_border_width(left).thousandths() - half_border_width(right).thousandths();
    return pt_from_milli(std::max<std::int64_t>(result, 0));
}

// Whether visible row v has the neighbours (or the table edge) it has in the whole table: its kept height holds.
bool same_neighbours(const Runs& runs, std::size_t v, std::size_t whole_rows) {
    const std::size_t g = runs.whole_index(v);
    const bool before = v == 0 ? g == 0 : g > 0 && runs.whole_index(v - 1) == g - 1;
    const bool after = v + 1 == runs.count ? g + 1 == whole_rows : runs.whole_index(v + 1) == g + 1;
    return before && after;
}

Pt row_height(const TableFlowable& table, const CollapsedTableLayout& layout, const Runs& runs, std::size_t v) {
    const std::size_t g = runs.whole_index(v);
    if (same_neighbours(runs, v, layout.row_heights.size())) return layout.row_heights[g];
    return table_row_own_height(table, v, *visible_row(table, v), layout.column_widths);
}

// The heights of one run: the kept prefix sums, with the run's first and last rows measured where their
// neighbours differ from the whole table's.
Pt run_height(const TableFlowable& table, const CollapsedTableLayout& layout, const Runs& runs, const Run& run) {
    if (run.length == 0) return Pt{};
    Pt sum = pt_sub(layout.row_offsets[run.whole + run.length], layout.row_offsets[run.whole]);
    const std::size_t ends[2] = {run.visible, run.visible + run.length - 1};
    for (std::size_t k = 0; k < (run.length > 1 ? 2u : 1u); ++k) {
        const std::size_t v = ends[k];
        if (same_neighbours(runs, v, layout.row_heights.size())) continue;
        sum = pt_add(pt_sub(sum, layout.row_heights[runs.whole_index(v)]), row_height(table, layout, runs, v));
    }
    return sum;
}

CollapsedTableLayout build_collapsed_layout(const TableFlowable& table, Pt avail_width, std::uint32_t columns) {
    CollapsedTableLayout out;
    out.avail_width_milli = avail_width.thousandths();
    out.columns = columns;
    out.layout = table.layout;
    const TableModel& model = table.model();
    out.spans = has_row_spans(model);
    if (out.spans && !span_crossings(model)->header_plain) return out;
    out.usable = true;
    out.header_count = model.header_rows.size();
    // The whole table as one fragment: every header row, then every model row, footer rows included.
    TableFlowable whole(table);
    const std::uint32_t count = std::uint32_t(std::min<std::size_t>(model.rows.size(), UINT32_MAX));
    whole.include_header = true;
    whole.body_rows = {0, count};
    whole.include_footer = false;
    whole.footer_rows = {count, count};
    const std::size_t n = visible_row_count(whole);
    const std::vector<Pt> shares = equal_shares(avail_width, columns);
    std::vector<Pt> left(n), right(n), edge_right(n);
    for (std::size_t i = 0; i < n; ++i) {
        const RowOuterSideWidths w = row_outer_side_widths(whole, i, shares);
        left[i] = w.left, right[i] = w.right, edge_right[i] = w.edge_right;
    }
    out.left_tree = max_tree(left);
    out.right_tree = max_tree(right);
    out.edge_right_tree = max_tree(edge_right);
    const Pt inner = inner_width_from(table.layout, out.avail_width_milli, tree_max(out.left_tree, 0, n),
                                      tree_max(out.right_tree, 0, n), tree_max(out.edge_right_tree, 0, n));
    out.inner_width_milli = inner.thousandths();
    out.column_widths = compute_table_column_widths(model, inner, columns, table.layout, false);
    out.row_heights = layout_table_rows(whole, out.column_widths, Pt{});
    out.row_offsets.reserve(n + 1);
    out.row_offsets.push_back(Pt{});
    for (Pt h : out.row_heights) out.row_offsets.push_back(pt_add(out.row_offsets.back(), h));
    return out;
}

}  // namespace

std::optional<Pt> collapsed_frame(const TableFlowable& table, Pt avail_width, std::uint32_t columns,
                                  std::shared_ptr<const CollapsedTableLayout>& layout_out) {
    layout_out.reset();
    const TableModel& model = table.model();
    // A specified table height stretches rows per fragment; ranges past the model leave holes in the rows.
    if (table.separate_borders || table.specified_height > Pt{} || table.body_rows.end > model.rows.size() ||
        (table.include_footer && table.footer_rows.end > model.rows.size()))
        return std::nullopt;
    std::shared_ptr<const CollapsedTableLayout> layout =
        model.span_memos->collapsed_layout.get_or_fill([&] { return build_collapsed_layout(table, avail_width, columns); });
    if (!layout->usable || layout->avail_width_milli != avail_width.thousandths() || layout->columns != columns ||
        layout->layout != table.layout || (layout->spans && !fragment_runs_closed(table)))
        return std::nullopt;
    const Runs runs = runs_of(table, layout->header_count);
    Pt left, right, edge_right;
    for (const Run& r : runs.runs) {
        left = std::max(left, tree_max(layout->left_tree, r.whole, r.whole + r.length));
        right = std::max(right, tree_max(layout->right_tree, r.whole, r.whole + r.length));
        edge_right = std::max(edge_right, tree_max(layout->edge_right_tree, r.whole, r.whole + r.length));
    }
    const Pt inner = inner_width_from(table.layout, avail_width.thousandths(), left, right, edge_right);
    if (inner.thousandths() == layout->inner_width_milli) layout_out = std::move(layout);
    return inner;
}

namespace {

// Cells span rows: the parts of `run` laid out again, as (first visible row, end, first whole row): its first and
// last groups of rows joined by spans (the run whole when it is one group). The rows between keep their heights.
template <typename Fn>
void for_each_group_at_the_ends(const CollapsedTableLayout& layout, const SpanCrossings& crossings, const Run& run,
                                Fn&& fn) {
    if (run.length == 0) return;
    auto boundary = [&](std::size_t g) {
        return g <= layout.header_count || !crossings.open[g - layout.header_count];
    };
    const std::size_t a = run.whole, b = run.whole + run.length;
    std::size_t first_end = a + 1;
    while (first_end < b && !boundary(first_end)) ++first_end;
    std::size_t last_start = b - 1;
    while (last_start > a && !boundary(last_start)) --last_start;
    if (first_end > last_start) {
        fn(run.visible, run.visible + run.length, a);
        return;
    }
    fn(run.visible, run.visible + (first_end - a), a);
    fn(run.visible + (last_start - a), run.visible + run.length, last_start);
}

Pt span_run_height(const TableFlowable& table, const CollapsedTableLayout& layout, const SpanCrossings& crossings,
                   const Run& run) {
    if (run.length == 0) return Pt{};
    Pt sum = pt_sub(layout.row_offsets[run.whole + run.length], layout.row_offsets[run.whole]);
    for_each_group_at_the_ends(layout, crossings, run, [&](std::size_t from, std::size_t to, std::size_t whole) {
        sum = pt_sub(sum, pt_sub(layout.row_offsets[whole + (to - from)], layout.row_offsets[whole]));
        for (Pt h : closed_row_range_heights(table, layout.column_widths, Pt{}, from, to)) sum = pt_add(sum, h);
    });
    return sum;
}

}  // namespace

CollapsedHeights collapsed_fragment_heights(const TableFlowable& table, const CollapsedTableLayout& layout) {
    const Runs runs = runs_of(table, layout.header_count);
    CollapsedHeights out;
    if (layout.spans) {
        const std::shared_ptr<const SpanCrossings> crossings = span_crossings(table.model());
        out.repeated = pt_add(span_run_height(table, layout, *crossings, runs.runs[0]),
                              span_run_height(table, layout, *crossings, runs.runs[2]));
        const Run& body = runs.runs[1];
        const auto first = layout.row_heights.begin() + std::ptrdiff_t(body.whole);
        out.body.assign(first, first + std::ptrdiff_t(body.length));
        for_each_group_at_the_ends(layout, *crossings, body, [&](std::size_t from, std::size_t to, std::size_t) {
            const std::vector<Pt> heights = closed_row_range_heights(table, layout.column_widths, Pt{}, from, to);
            std::copy(heights.begin(), heights.end(), out.body.begin() + std::ptrdiff_t(from - body.visible));
        });
        return out;
    }
    out.repeated = pt_add(run_height(table, layout, runs, runs.runs[0]), run_height(table, layout, runs, runs.runs[2]));
    const Run& body = runs.runs[1];
    out.body.reserve(body.length);
    for (std::size_t j = 0; j < body.length; ++j) {
        const bool end = j == 0 || j + 1 == body.length;
        out.body.push_back(end ? row_height(table, layout, runs, body.visible + j) : layout.row_heights[body.whole + j]);
    }
    return out;
}

Pt collapsed_fragment_height(const TableFlowable& table, const CollapsedTableLayout& layout) {
    const Runs runs = runs_of(table, layout.header_count);
    Pt sum;
    if (layout.spans) {
        const std::shared_ptr<const SpanCrossings> crossings = span_crossings(table.model());
        for (const Run& r : runs.runs) sum = pt_add(sum, span_run_height(table, layout, *crossings, r));
        return sum;
    }
    for (const Run& r : runs.runs) sum = pt_add(sum, run_height(table, layout, runs, r));
    return sum;
}

}  // namespace quirewell::flowable::table_detail
