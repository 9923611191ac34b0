#pragma once
// What wrap, split and draw of a table fragment share: the fragment's spacing and inner width, the model's
// once-filled whole-table layout and the row predicates. Internal to the flowable module.
#include <memory>
#include <vector>

#include "flowable/table_flowable.h"
#include "flowable/table_layout.h"

namespace quirewell::flowable::table_detail {

// The spacing, column count and inner width of a fragment at one available width, and the whole-table layout
// when the model may use it and its key matches (null otherwise).
struct FragmentFrame {
    std::uint32_t columns = 1;
    Pt spacing_h;
    Pt spacing_v;
    Pt inner_width;
    std::shared_ptr<const TableLayoutCache> cache;
};
FragmentFrame fragment_frame(const TableFlowable& table, Pt avail_width);

// The fragment's column widths (the model's width pass, remembered for the last key asked).
std::shared_ptr<const std::vector<Pt>> fragment_column_widths(const TableFlowable& table, const FragmentFrame& frame);

// Whether any header or model row holds a cell spanning rows or a span placeholder (the cache is then off).
bool has_row_spans(const TableModel& model);
// A row counts for the spacing unless its first cell marks it collapsed.
inline bool is_real_row(const TableRowData& row) { return row.empty() || !row.front().row_collapsed; }
// The collapsed border allowance below the rows: the last row's bottom border (fixed layout) or half the outer
// top and bottom borders; 0 with separate borders.
Pt collapsed_border_allowance(const TableFlowable& table, std::span<const Pt> widths);

// The whole-table layout: column widths for `inner_width`, every header and model row's height and cell lines;
// rows are laid out in groups on worker threads and put back in row order.
TableLayoutCache build_table_layout_cache(const TableModel& model, Pt inner_width, std::uint32_t columns,
                                          TableLayout layout);

}  // namespace quirewell::flowable::table_detail
