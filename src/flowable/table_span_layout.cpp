// Layouts a long table's fragments share so that a table cut over many pages is measured once: the row heights
// of a separate-border table with cells spanning rows, and the outer side borders of a collapsed-border table for
// the widths its natural and min-content widths lay it out at. Each answers a fragment exactly as measuring the
// fragment alone would; a fragment the record cannot answer for is measured alone.
#include <algorithm>

#include "flowable/table_fragment_internal.h"

namespace quirewell::flowable::table_detail {

using core::pt_add;
using core::pt_sub;

namespace {

constexpr int kTop = 0, kRight = 1, kBottom = 2, kLeft = 3;

bool spans_or_placeholders(const TableRowData& row) {
    for (const TableCellData& cell : row)
        if (cell.row_span > 1 || cell.skip) return true;
    return false;
}

// The whole table as one fragment: every model row as a body row, no footer, the header rows when `header`.
TableFlowable whole_table(const TableFlowable& table, bool header) {
    TableFlowable whole(table);
    const auto count = std::uint32_t(std::min<std::size_t>(table.model().rows.size(), UINT32_MAX));
    whole.include_header = header;
    whole.body_rows = {0, count};
    whole.include_footer = false;
    whole.footer_rows = {count, count};
    return whole;
}

SpanCrossings build_span_crossings(const TableModel& m) {
    SpanCrossings out;
    out.header_plain = std::none_of(m.header_rows.begin(), m.header_rows.end(), spans_or_placeholders);
    const std::size_t rows = m.rows.size();
    out.open.assign(rows + 1, 0);
    std::size_t reach = 0;  // one past the last row a span from the rows so far covers
    for (std::size_t i = 0; i < rows; ++i) {
        out.open[i] = reach > i;
        for (const TableCellData& cell : m.rows[i])
            if (!cell.skip) reach = std::max<std::size_t>(reach, i + std::max<std::uint32_t>(cell.row_span, 1));
    }
    out.open[rows] = reach > rows;
    return out;
}

SpanRowLayout build_span_row_layout(const TableFlowable& table, const std::vector<Pt>& widths, Pt row_spacing) {
    const TableModel& m = table.model();
    SpanRowLayout out;
    out.widths = widths;
    out.spacing_milli = row_spacing.thousandths();
    // Header rows span none (or the layout is not used), so each keeps its own height (with separate borders a
    // row's index plays no part).
    for (std::size_t i = 0; i < m.header_rows.size(); ++i)
        out.header_height = pt_add(out.header_height, table_row_own_height(table, i, m.header_rows[i], widths));
    out.row_heights = layout_table_rows(whole_table(table, false), widths, row_spacing);
    out.row_offsets.reserve(out.row_heights.size() + 1);
    out.row_offsets.push_back(Pt{});
    for (Pt h : out.row_heights) out.row_offsets.push_back(pt_add(out.row_offsets.back(), h));
    return out;
}

OuterSideTrees build_outer_side_trees(const TableFlowable& table, const std::vector<Pt>& widths) {
    const TableFlowable whole = whole_table(table, true);
    const std::size_t n = visible_row_count(whole);
    std::vector<Pt> left(n), right(n);
    for (std::size_t i = 0; i < n; ++i) {
        const RowOuterSideWidths w = row_outer_side_widths(whole, i, widths);
        left[i] = w.left, right[i] = w.right;
    }
    OuterSideTrees out;
    out.widths = widths;
    out.left_tree = max_tree(left);
    out.right_tree = max_tree(right);
    return out;
}

}  // namespace

std::vector<Pt> max_tree(const std::vector<Pt>& leaves) {
    const std::size_t n = leaves.size();
    std::vector<Pt> tree(2 * n);
    std::copy(leaves.begin(), leaves.end(), tree.begin() + std::ptrdiff_t(n));
    for (std::size_t i = n; i-- > 1;) tree[i] = std::max(tree[2 * i], tree[2 * i + 1]);
    return tree;
}

Pt tree_max(const std::vector<Pt>& tree, std::size_t start, std::size_t end) {
    const std::size_t n = tree.size() / 2;
    Pt best;
    for (std::size_t l = start + n, r = end + n; l < r; l /= 2, r /= 2) {
        if (l & 1) best = std::max(best, tree[l++]);
        if (r & 1) best = std::max(best, tree[--r]);
    }
    return best;
}

Runs runs_of(const TableFlowable& table, std::size_t header_count) {
    Runs out;
    std::size_t v = 0;
    auto add = [&](std::size_t i, std::size_t whole, std::size_t length) {
        out.runs[i] = {v, whole, length};
        v += length;
    };
    add(0, 0, table.include_header ? header_count : 0);
    const RowRange body = table.body_rows;
    add(1, header_count + body.start, body.end > body.start ? body.end - body.start : 0);
    const RowRange foot = table.footer_rows;
    add(2, header_count + foot.start, table.include_footer && foot.end > foot.start ? foot.end - foot.start : 0);
    out.count = v;
    return out;
}


std::shared_ptr<const SpanCrossings> span_crossings(const TableModel& model) {
    return model.span_memos->span_crossings.get_or_fill([&] { return build_span_crossings(model); });
}

bool fragment_runs_closed(const TableFlowable& table) {
    const TableModel& m = table.model();
    const std::size_t rows = m.rows.size();
    const RowRange body = table.body_rows, foot = table.footer_rows;
    const bool footer_shown = table.include_footer && foot.end > foot.start;
    if (body.start > body.end || body.end > rows || (footer_shown && foot.end > rows)) return false;
    const std::shared_ptr<const SpanCrossings> crossings = span_crossings(m);
    if (table.include_header && !crossings->header_plain) return false;
    // A run of rows whose first row no earlier span reaches and past whose end none of its spans reach lays out
    // alone as in the whole table. A span cut off by the table's end is cut off the same way at the end of the
    // fragment's last run.
    const std::vector<std::uint8_t>& open = crossings->open;
    auto closed = [&](std::size_t start, std::size_t end, bool last) {
        return start == end || (!open[start] && (!open[end] || (end == rows && last)));
    };
    return closed(body.start, body.end, !footer_shown) && (!footer_shown || closed(foot.start, foot.end, true));
}

std::shared_ptr<const SpanRowLayout> fragment_span_layout(const TableFlowable& table, const std::vector<Pt>& widths,
                                                          Pt row_spacing) {
    if (!table.separate_borders || table.specified_height > Pt{} || !fragment_runs_closed(table)) return nullptr;
    return table.model().span_memos->span_layouts.get_or_fill(
        widths, row_spacing.thousandths(), [&] { return build_span_row_layout(table, widths, row_spacing); });
}

Pt span_rows_height(const SpanRowLayout& layout, std::size_t start, std::size_t end) {
    return start < end ? pt_sub(layout.row_offsets[end], layout.row_offsets[start]) : Pt{};
}

Pt span_repeated_height(const TableFlowable& table, const SpanRowLayout& layout) {
    Pt sum = table.include_header ? layout.header_height : Pt{};
    if (table.include_footer)
        sum = pt_add(sum, span_rows_height(layout, table.footer_rows.start, table.footer_rows.end));
    return sum;
}

std::array<Pt, 4> shared_outer_border_widths(const TableFlowable& table, const std::vector<Pt>& widths) {
    const TableModel& m = table.model();
    const bool in_model = table.body_rows.start <= table.body_rows.end && table.body_rows.end <= m.rows.size() &&
                          (!table.include_footer || table.footer_rows.end <= m.rows.size());
    // A cell spanning rows takes the side borders of the rows it spans: the same rows as in the whole table only
    // when no span crosses the ends of the fragment's runs.
    if (table.separate_borders || !in_model || (table.spans_rows() && !fragment_runs_closed(table)))
        return table_outer_border_widths(table, widths);
    const std::shared_ptr<const OuterSideTrees> trees =
        m.span_memos->outer_side_trees.get_or_fill(widths, 0, [&] { return build_outer_side_trees(table, widths); });
    std::array<Pt, 4> out{};
    for (const Run& r : runs_of(table, m.header_rows.size()).runs) {
        out[kLeft] = std::max(out[kLeft], tree_max(trees->left_tree, r.whole, r.whole + r.length));
        out[kRight] = std::max(out[kRight], tree_max(trees->right_tree, r.whole, r.whole + r.length));
    }
    // The top and bottom borders are those of the first and last rows shown.
    const std::array<Pt, 2> ends = outer_top_bottom_border_widths(table, widths);
    out[kTop] = ends[0];
    out[kBottom] = ends[1];
    return out;
}

}  // namespace quirewell::flowable::table_detail
