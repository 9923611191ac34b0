#pragma once
// What wrap, split and draw of a table fragment share: the fragment's spacing and inner width, the model's
// once-filled whole-table layout and the row predicates. Internal to the flowable module.
#include <memory>
#include <optional>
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
    // Collapsed borders: the shared layout when its rows were measured at this fragment's inner width.
    std::shared_ptr<const CollapsedTableLayout> collapsed;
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

// Collapsed borders: the fragment's inner width at `avail_width` (border-spacing already taken off) read from the
// model's shared collapsed layout, filled on first use; `layout` receives that layout when its rows were measured
// at the same inner width. Nothing (and a null layout) when the table cannot share it: separate borders, a
// specified height, cells spanning rows, row ranges past the model, or another key than the first fill's.
std::optional<Pt> collapsed_frame(const TableFlowable& table, Pt avail_width, std::uint32_t columns,
                                  std::shared_ptr<const CollapsedTableLayout>& layout);

// The fragment's row heights from the shared collapsed layout: header and footer rows summed, body rows each.
struct CollapsedHeights {
    Pt repeated;
    std::vector<Pt> body;
};
CollapsedHeights collapsed_fragment_heights(const TableFlowable& table, const CollapsedTableLayout& layout);
// The sum of every visible row's height, as layout_table_rows would give it.
Pt collapsed_fragment_height(const TableFlowable& table, const CollapsedTableLayout& layout);

}  // namespace quirewell::flowable::table_detail
