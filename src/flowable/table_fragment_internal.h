#pragma once
// What wrap, split and draw of a table fragment share: the fragment's spacing and inner width, the model's
// once-filled whole-table layout and the row predicates. Internal to the flowable module.
#include <array>
#include <cstdint>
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

// Leaves at [n, 2n); node i holds the larger of nodes 2i and 2i + 1.
std::vector<Pt> max_tree(const std::vector<Pt>& leaves);
// The largest leaf in [start, end), 0 for an empty range.
Pt tree_max(const std::vector<Pt>& tree, std::size_t start, std::size_t end);

// Up to three runs of visible rows (header, body, footer), each contiguous in the whole table's rows (the header
// rows, then the model's rows).
struct Run {
    std::size_t visible = 0;  // the run's first visible index
    std::size_t whole = 0;    // its first index among the whole table's rows
    std::size_t length = 0;
};

struct Runs {
    std::array<Run, 3> runs{};
    std::size_t count = 0;  // visible rows in all runs
    std::size_t whole_index(std::size_t v) const {
        for (const Run& r : runs)
            if (v >= r.visible && v - r.visible < r.length) return r.whole + (v - r.visible);
        return SIZE_MAX;
    }
};
Runs runs_of(const TableFlowable& table, std::size_t header_count);

// Where the model's spans cross between rows, worked out once per model.
std::shared_ptr<const SpanCrossings> span_crossings(const TableModel& model);
// Whether the fragment's row ranges lie in the model and begin and end where no span crosses, and its header rows
// (when shown) span none: its runs of rows then lay out as they do in the whole table but for their first and
// last groups of rows joined by spans (with separate borders, not even those).
bool fragment_runs_closed(const TableFlowable& table);

// Separate borders with cells spanning rows and no specified height: the model's span layout for `widths` and the
// row spacing, filled on first use, when the fragment's runs are closed (fragment_runs_closed); the fragment's
// rows then have the heights it holds. Null otherwise (layout_table_rows measures the fragment).
std::shared_ptr<const SpanRowLayout> fragment_span_layout(const TableFlowable& table, const std::vector<Pt>& widths,
                                                          Pt row_spacing);
// The heights of the fragment's header and footer rows (as shown) summed, and of its body rows [start, end).
Pt span_repeated_height(const TableFlowable& table, const SpanRowLayout& layout);
Pt span_rows_height(const SpanRowLayout& layout, std::size_t start, std::size_t end);

// table_outer_border_widths of the fragment, read from the model's outer side trees for `widths` when the table
// has collapsed borders, no cell spanning rows and row ranges inside the model (computed directly otherwise).
std::array<Pt, 4> shared_outer_border_widths(const TableFlowable& table, const std::vector<Pt>& widths);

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
