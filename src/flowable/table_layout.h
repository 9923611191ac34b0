#pragma once
// Table widths and row layout: cell text measurement and line breaking with per-cell caches, the column width
// pass (auto and fixed table layout, large tables measured on worker threads), collapsed borders, the row heights
// of a fragment and the layout of one row's cells for drawing.
//
// Widths never depend on the worker count: the parallel pass measures cells on the workers and applies the
// raises to the column arrays on the calling thread in row order, exactly as the sequential fold does.
#include <array>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "core/canvas.h"
#include "core/geometry.h"
#include "flowable/table_flowable.h"
#include "flowable/table_model.h"

namespace quirewell::flowable {

// ---- cell text ----

// The width of `text` set in the cell's text style (letter-spacing included, tabs advanced to tab stops),
// through the cell's width cache; without a font registry every character is 0.6 em (at least 1 pt).
Pt measure_cell_text_width(const TableCellData& cell, std::string_view text);
// The nested content's natural width (its max-content width without one, else 0), or the widest line-feed
// piece of the text.
Pt max_line_width(const TableCellData& cell);
// The cell text broken into lines for `width` (below 1 pt counts as 1 pt), through the cell's line cache:
// no-wrap splits at line feeds only, break-anywhere between any characters keeping spaces, else word wrap with
// white-space runs as one space and words wider than the width broken by character. Empty text: no lines.
SharedLineLayout layout_cell_lines(const TableCellData& cell, Pt width);
// The one empty line layout every cell without lines shares (a table's layout cache keeps one per cell).
const SharedLineLayout& no_cell_lines();

// ---- column widths ----

// Per-column minimum, maximum and preferred widths in thousandths of a point.
struct ColumnWidthAccumulator {
    std::vector<std::int64_t> min;
    std::vector<std::int64_t> max;
    std::vector<std::int64_t> pref;
    explicit ColumnWidthAccumulator(std::size_t columns) : min(columns), max(columns), pref(columns) {}
};

// What every row measurement reads.
struct RowMeasureContext {
    std::uint32_t column_count = 1;
    Pt approximate_column_width;
    Pt available_width;
    bool full_border_widths = false;
    bool verbose = false;
    const TableModel* model = nullptr;
};

// Raises `a` over columns [c, c + s) to `v` (a value below 1 and a start past the end raise nothing): one column
// takes the maximum; several share the deficit in proportion to their widths, or evenly while all are zero.
void raise_column_span(std::vector<std::int64_t>& a, std::size_t c, std::uint32_t s, std::int64_t v);
// Measures one row's cells (placed from column 0, `skip` cells only occupying their columns) into `acc`.
void table_row_width_measure(const RowMeasureContext& context, std::string_view label, std::size_t row_index,
                             std::span<const TableCellData> cells, ColumnWidthAccumulator& acc);
// Folds every result into `init` by element-wise maximum over the first `columns` columns.
ColumnWidthAccumulator merge_column_width_accumulators(std::vector<ColumnWidthAccumulator> results,
                                                       ColumnWidthAccumulator init, std::size_t columns);

// One width per column (max(columns, 1) entries) filling `avail_width` in auto or fixed layout; collapsed columns
// get 0. Reads the whole model, header rows and rows; 64 rows or more are measured on worker threads.
std::vector<Pt> compute_table_column_widths(const TableModel& model, Pt avail_width, std::uint32_t columns,
                                            TableLayout layout, bool full_border_widths);

// The least width of every column in auto layout (max(columns, 1) entries): the widest word of each text cell,
// the min-content width of nested content, paddings and borders, raised to column and cell widths; percentages
// count as 0 and collapsed columns get 0. Summed, this is the table's min-content width.
std::vector<Pt> table_column_minimums(const TableModel& model, std::uint32_t columns, bool full_border_widths);

// The two table debug switches (QUIREWELL_TABLE_DEBUG, QUIREWELL_TABLE_DEBUG_VERBOSE), each read once.
bool table_debug_enabled();
bool table_debug_verbose_enabled();
// The switch rule on one value: trimmed "1", or "true" / "yes" in any letter case.
bool table_debug_value_on(std::string_view value);

// ---- collapsed borders ----

// One cell's resolved collapsed borders, top, right, bottom, left; styles as border style bytes.
struct CollapsedCellBorders {
    std::array<Pt, 4> widths{};
    std::array<core::Color, 4> colors{};
    std::array<std::uint8_t, 4> styles{};
};

// Half a border width in single precision, on the thousandths grid.
Pt half_border_width(Pt w);
CollapsedCellBorders cell_collapsed_border_widths(const TableFlowable& table, std::size_t row, std::uint32_t start,
                                                  std::uint32_t span, std::span<const Pt> widths,
                                                  const TableCellData& cell);
std::array<Pt, 4> cell_border_insets(const TableFlowable& table, std::size_t row, std::uint32_t start,
                                     std::uint32_t span, std::span<const Pt> widths,
                                     const std::array<Pt, 4>& resolved);
// (right width of the cell to the left, widest bottom width of the cells above).
std::array<Pt, 2> adjacent_cell_border_widths(const TableFlowable& table, std::size_t row, std::uint32_t start,
                                              std::uint32_t span, std::span<const Pt> widths);
std::array<Pt, 4> table_outer_border_widths(const TableFlowable& table, std::span<const Pt> widths);
Pt last_row_bottom_border_width(const TableFlowable& table, std::span<const Pt> widths);
// The top and bottom entries of table_outer_border_widths without the pass over every row: only the first and
// the last visible row decide them.
std::array<Pt, 2> outer_top_bottom_border_widths(const TableFlowable& table, std::span<const Pt> widths);
// What visible row `i` gives the table's outer side borders: `left` and `right` as table_outer_border_widths
// counts them (rows not collapsed, cells not placeholders), `edge_right` as right_edge_border_width does. With
// cells spanning one row these depend on the row alone, so they can be kept per row.
struct RowOuterSideWidths {
    Pt left;
    Pt right;
    Pt edge_right;
};
RowOuterSideWidths row_outer_side_widths(const TableFlowable& table, std::size_t i, std::span<const Pt> widths);

Pt right_edge_border_width(const TableFlowable& table, Pt avail_width, std::uint32_t columns);
Pt table_inner_available_width(const TableFlowable& table, Pt avail_width, std::uint32_t columns);
Pt collapsed_row_height(std::span<const TableCellData> cells, std::span<const Pt> widths, bool add_larger);
// The width of the right border the table reserves beside its captions: 0 with separate borders or auto layout.
Pt fixed_layout_right_border_width(const TableFlowable& table, Pt avail_width);

// ---- rows ----

// The height of every visible row for the column widths; `row_spacing` separates rows (0 when collapsed).
std::vector<Pt> layout_table_rows(const TableFlowable& table, std::span<const Pt> widths, Pt row_spacing);
// The heights layout_table_rows gives visible rows [from, to) of a fragment whose rows in range are in the model,
// when no cell spanning rows crosses either end of the range (a span cut off by the fragment's end is cut off the
// same way): the range is laid out alone.
std::vector<Pt> closed_row_range_heights(const TableFlowable& table, std::span<const Pt> widths, Pt row_spacing,
                                         std::size_t from, std::size_t to);
// The height visible row `i` (the model row `row`) needs for its own cells, before cells spanning rows and a
// specified table height share out their extra: the first pass of layout_table_rows.
Pt table_row_own_height(const TableFlowable& table, std::size_t i, const TableRowData& row, std::span<const Pt> widths);
// Whether the fragment shows a row that is not collapsed.
bool table_has_visible_cells(const TableFlowable& table);

// One row laid out for drawing: its height and one line layout per cell (none for a collapsed row).
struct RowDrawLayout {
    Pt height;
    std::vector<SharedLineLayout> cell_lines;
};
RowDrawLayout layout_table_cells_for_draw(const TableFlowable& table, std::size_t row,
                                          std::span<const TableCellData> cells, std::span<const Pt> widths);
// The same for one row alone with separate borders; every cell with a width counts, row spans included.
RowDrawLayout layout_table_cell_job(std::span<const TableCellData> cells, std::span<const Pt> widths);

// Draws one line of a cell's text with its draw y = baseline − font size (the top of the em box): tabs go to tab
// stops from x, runs are split by font fallback, letter- and word-spacing place registered runs per character.
void draw_cell_inline_content(const TableCellData& cell, core::Canvas& canvas, Pt x, Pt y, std::string_view text);

// ---- the fragment's widths as wrap computes them ----

// The column widths and row heights of a fragment laid out in `avail_width`: border-spacing taken off in the
// separate model, the table's outer border shares in the collapsed one.
struct TableFragmentLayout {
    std::vector<Pt> column_widths;
    std::vector<Pt> row_heights;
    Pt spacing_h;
    Pt spacing_v;
};
TableFragmentLayout layout_table_fragment(const TableFlowable& table, Pt avail_width);

}  // namespace quirewell::flowable
