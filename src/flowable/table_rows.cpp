// Row heights of a table fragment, the layout of one row's cells for drawing, the table's shrink-to-fit width,
// and the drawing of one line of cell text.
#include <algorithm>

#include "core/text.h"
#include "flowable/glyph_run.h"
#include "flowable/table_fragment_internal.h"
#include "flowable/table_layout.h"
#include "font/measure.h"
#include "font/registry.h"
#include "font/standard_fonts.h"

namespace quirewell::flowable {

using core::Int128;

namespace {

// Row heights and the lines to draw come from one measurement, so what is drawn matches the room
// laid out for it. Columns come first: cells wrap to their column widths, each row takes the
// height of its tallest single-row cell, and then rows grow for cells spanning rows and for a
// specified table height. Widths for shrink-to-fit are gathered from the whole model and memoized
// there, so fragments of one table share them. Amounts are shared out in whole thousandths of a
// point with the remainder given to the first receivers, which keeps sums exact.
constexpr Pt kUnboundedHeight = Pt::from_int(1'000'000'000);

// Stops at the largest value instead of wrapping, so a huge col_span cannot bring the column
// cursor back to the first columns.
std::uint32_t add_rows_saturated(std::uint32_t a, std::uint32_t b) { return a > UINT32_MAX - b ? UINT32_MAX : a + b; }
// Floored at zero: spacing wider than the available width leaves no room rather than a negative
// width.
Pt sub0(Pt a, Pt b) { return std::max(core::pt_sub(a, b), Pt{}); }

// The cells of a row with start column, effective span and span width; `n` counts the widths (0 allowed).
template <typename Fn>
void place_cells(std::span<const TableCellData> cells, std::span<const Pt> widths, Fn&& fn) {
    // At least 1 even without widths, so the span arithmetic below still gives the first cell a
    // span of 1; its width is then zero.
    const std::uint32_t n = std::uint32_t(std::max<std::size_t>(std::min<std::size_t>(widths.size(), UINT32_MAX), 1));
    std::uint32_t cursor = 0;
    for (std::size_t i = 0; i < cells.size(); ++i) {
        const std::uint32_t room = n > cursor ? n - cursor : 0;
        // A col_span of 0 counts as 1, and a span is cut at the last column: with 3 widths, cursor
        // 2 and col_span 4, room is 1 and so is s. A cell past the last column has no room but
        // still gets a span of 1, with zero width, which the callbacks test for.
        const std::uint32_t s = std::min(std::max<std::uint32_t>(cells[i].col_span, 1), std::max<std::uint32_t>(room, 1));
        Pt w;
        // Counted in 64 bits because cursor + s could wrap in 32 once the cursor has saturated.
        // Columns without a width add nothing.
        for (std::uint64_t c = cursor; c < std::uint64_t(cursor) + s && c < widths.size(); ++c)
            w = core::pt_add(w, widths[c]);
        // Called for placeholders and zero-width cells too; the callback decides whether to pass
        // over them, so one that keeps a list per cell must add an entry for those as well.
        fn(i, cells[i], cursor, s, w);
        cursor = add_rows_saturated(cursor, s);
    }
}

// One measured cell: its full outer height, and the wrapped lines kept so that drawing need not
// wrap the text again.
struct CellBox {
    Pt height;
    SharedLineLayout lines;  // text cells only
};

// A cell's height for span width W: content (nested flowable or text lines) plus padding and insets, raised to
// its minimum height. `table` gives the collapsed insets; null means separate borders (own widths whole).
CellBox measure_cell_box(const TableFlowable* table, std::size_t row, std::uint32_t c, std::uint32_t s, Pt W,
                         std::span<const Pt> widths, const TableCellData& cell) {
    // Read before the kind of content is known, so a cell holding a nested flowable needs a
    // text_style too.
    const Pt em = cell.text_style->font_size;
    std::array<Pt, 4> pad, inset;
    // W is the reference length for all four sides, top and bottom included, so a relative
    // vertical padding follows the cell's width and not its height.
    for (int i = 0; i < 4; ++i) pad[i] = core::resolve_length(cell.padding()[i], W, em, cell.root_font_size);
    if (table == nullptr || table->separate_borders) {
        for (int i = 0; i < 4; ++i) inset[i] = core::resolve_length(cell.border_widths()[i], W, em, cell.root_font_size);
    } else {
        // Collapsed borders depend on the cell's place in the table, which is why the visible row
        // index, the start column and the span are passed along.
        const CollapsedCellBorders b = cell_collapsed_border_widths(*table, row, c, s, widths, cell);
        inset = cell_border_insets(*table, row, c, s, widths, b.widths);
    }
    // Sides 1 and 3 are the horizontal ones, 0 and 2 the vertical ones. With W 100, padding 10 and
    // insets 1 on both sides, 78 is left for the content; padding wider than the cell gives 0.
    const Pt content_width =
        std::max(core::pt_sub(core::pt_sub(core::pt_sub(core::pt_sub(W, pad[1]), pad[3]), inset[1]), inset[3]), Pt{});
    CellBox box;
    Pt content_height;
    if (cell.content) {
        // The height offered is practically without limit, so the nested flowable reports what it
        // needs at this width rather than what a page could hold.
        content_height = cell.content->wrap(content_width, kUnboundedHeight).height;
        // An empty layout in place of null, so whoever reads the lines needs no special case for
        // nested content.
        box.lines = std::make_shared<const LineLayout>();
    } else {
        box.lines = layout_cell_lines(cell, content_width);
        // Multiplied in 128 bits so that many lines cannot overflow: 3 lines of 14.4 pt give 14400
        // * 3 = 43200 thousandths, 43.2 pt.
        content_height = core::pt_from_milli(Int128(cell.line_height.thousandths()) * Int128(box.lines->size()));
    }
    Pt h = core::pt_add(core::pt_add(core::pt_add(core::pt_add(content_height, pad[0]), pad[2]), inset[0]), inset[2]);
    // The minimum is compared after padding and insets are added, so it covers the whole cell and
    // not just its content.
    box.height = std::max(h, cell.min_height);
    return box;
}

// Hands `amount` thousandths (> 0) out over `rows` evenly, the first rows one more.
void distribute(std::vector<Pt>& heights, const std::vector<std::size_t>& rows, std::int64_t amount) {
    // No rows would mean a division by zero below; an amount of zero or less leaves the heights
    // alone, so rows never shrink here.
    if (rows.empty() || amount <= 0) return;
    const std::int64_t m = std::int64_t(rows.size());
    const std::int64_t q = amount / m;
    const std::int64_t r = amount - q * m;
    // Handing out 1000 over 3 rows gives q = 333 and r = 1, hence 334, 333 and 333: the parts add
    // up to the amount exactly.
    for (std::int64_t k = 0; k < m; ++k)
        heights[rows[k]] = core::pt_add(heights[rows[k]], core::pt_from_milli(q + (k < r ? 1 : 0)));
}

// Looks at the whole model, not just the rows of one fragment, so a single span anywhere sends
// every separate-border row of the table down the longer path in layout_table_cells_for_draw.
bool any_span_or_placeholder(const TableModel& model) {
    for (const auto* rows : {&model.header_rows, &model.rows})
        for (const TableRowData& row : *rows)
            for (const TableCellData& cell : row)
                if (cell.row_span > 1 || cell.skip) return true;
    return false;
}

struct VisibleRow {
    const TableRowData* row = nullptr;  // null: an index the model does not hold
};

// The visible rows counted in full: header rows, the body range, the footer range (indexes past `rows` kept).
std::vector<VisibleRow> visible_rows_unclamped(const TableFlowable& table) {
    // A row's position in the resulting list is its visible row index, which layout_table_rows
    // hands on to the cell measuring; header, body and footer must therefore stay in this order.
    const TableModel& model = table.model();
    std::vector<VisibleRow> out;
    out.reserve(visible_row_count(table));
    if (table.include_header)
        for (const TableRowData& row : model.header_rows) out.push_back({&row});
    auto add = [&](const RowRange& r) {
        // An index the model lacks still takes a slot, as null, so the rows after it keep their
        // positions.
        for (std::uint64_t i = r.start; i < r.end; ++i) out.push_back({i < model.rows.size() ? &model.rows[i] : nullptr});
    };
    add(table.body_rows);
    if (table.include_footer) add(table.footer_rows);
    return out;
}

// The flag is read from the first cell and stands for the whole row; a row without cells counts as
// not collapsed.
bool collapsed(const TableRowData& row) { return !row.empty() && row.front().row_collapsed; }

// Spreads over the rows they span what the cells of visible row `i` spanning rows need beyond those rows' heights
// (`count` visible rows in all); `heights[j - base]` holds visible row j's height.
void spread_row_spans(const TableFlowable& table, std::size_t i, const TableRowData& row, std::span<const Pt> widths,
                      std::int64_t spacing, std::size_t count, std::size_t base, std::vector<Pt>& heights) {
    place_cells(row, widths, [&](std::size_t, const TableCellData& cell, std::uint32_t c, std::uint32_t s, Pt W) {
        // The span is cut at the table's end: row_span 5 in row 3 of 6 gives k = 3. The
        // subtraction is unsigned, so i must be below count.
        const std::size_t k = std::min<std::size_t>(std::max<std::uint32_t>(cell.row_span, 1), count - i);
        // A span reaching past the rows held in `heights` is passed over: with base 4 and three
        // heights (rows 4 to 6), a two-row span starting at row 6 would need row 7.
        if (k < 2 || cell.skip || W <= Pt{} || i + k > base + heights.size()) return;
        const std::int64_t need = measure_cell_box(&table, i, c, s, W, widths, cell).height.thousandths();
        // The k - 1 gaps between the spanned rows lie inside the cell, so they count as height it
        // already has.
        std::int64_t have = spacing * std::int64_t(k - 1);
        std::vector<std::size_t> spanned;
        // These heights include what earlier spans added, so two cells over the same rows do not
        // both add their full need.
        for (std::size_t j = i; j < i + k; ++j) have += heights[j - base].thousandths(), spanned.push_back(j - base);
        // With rows of 15 and 20 pt, a gap of 2 and a need of 50, the cell has 37 and each row
        // grows by 6.5.
        if (need > have) distribute(heights, spanned, need - have);
    });
}

}  // namespace

// The height of row i from its own cells, without regard to other rows; `i` must be the visible
// index because collapsed borders are looked up by it. A collapsed row takes its height from
// collapsed_row_height instead of its content.
Pt table_row_own_height(const TableFlowable& table, std::size_t i, const TableRowData& row,
                        std::span<const Pt> widths) {
    if (collapsed(row)) return collapsed_row_height(row, widths, table.separate_borders);
    Pt tallest;
    place_cells(row, widths, [&](std::size_t, const TableCellData& cell, std::uint32_t c, std::uint32_t s, Pt W) {
        if (cell.skip || W <= Pt{}) return;
        const CellBox box = measure_cell_box(&table, i, c, s, W, widths, cell);
        // A cell with a row_span of 2 or more does not raise its first row alone; spread_row_spans
        // deals with spans once the rows' own heights are known.
        if (cell.row_span >= 2) return;
        tallest = std::max(tallest, box.height);
    });
    return tallest;
}

// Works in three passes whose order matters: own heights, then row spans, then the specified table
// height, each building on the result of the one before.
std::vector<Pt> layout_table_rows(const TableFlowable& table, std::span<const Pt> widths, Pt row_spacing) {
    const std::vector<VisibleRow> rows = visible_rows_unclamped(table);
    const std::size_t N = rows.size();
    std::vector<Pt> heights(N);
    // Slots without a row keep a height of zero.
    for (std::size_t i = 0; i < N; ++i)
        if (rows[i].row) heights[i] = table_row_own_height(table, i, *rows[i].row, widths);
    const std::int64_t spacing = row_spacing.thousandths();
    // A loop of its own, because a span reads the heights of rows below it, which must already be
    // measured.
    for (std::size_t i = 0; i < N; ++i)
        if (rows[i].row) spread_row_spans(table, i, *rows[i].row, widths, spacing, N, 0, heights);
    // A specified height acts as a minimum: it can stretch the rows, but taller content is left as
    // it is.
    if (table.specified_height > Pt{}) {
        std::vector<std::size_t> counted;
        // Collapsed rows and empty slots neither count towards the height nor receive a share of
        // the stretch.
        for (std::size_t i = 0; i < N; ++i)
            if (rows[i].row && !collapsed(*rows[i].row)) counted.push_back(i);
        if (!counted.empty()) {
            // n rows have n + 1 gaps, counting the ones above the first and below the last. Four
            // rows totalling 100 pt with a spacing of 2 make 110; a specified height of 130 then
            // adds 5 to each.
            std::int64_t have = spacing * std::int64_t(counted.size() + 1);
            for (std::size_t i : counted) have += heights[i].thousandths();
            // Collapsed borders reach beyond the rows' own heights: a fixed layout counts the last
            // row's bottom border whole, an automatic one half of the outer top and half of the
            // outer bottom border.
            if (!table.separate_borders) {
                if (table.layout == TableLayout::Fixed) {
                    have += last_row_bottom_border_width(table, widths).thousandths();
                } else {
                    const std::array<Pt, 4> outer = table_outer_border_widths(table, widths);
                    have += half_border_width(outer[0]).thousandths() + half_border_width(outer[2]).thousandths();
                }
            }
            const std::int64_t target = table.specified_height.thousandths();
            if (target > have) distribute(heights, counted, target - have);
        }
    }
    return heights;
}

// Heights of visible rows from `from` up to but not including `to`, without laying out the rest of
// the table. Spans that begin above the range are not seen and those that end below it are passed
// over, so the range should hold its spans whole. The table's specified height plays no part.
std::vector<Pt> closed_row_range_heights(const TableFlowable& table, std::span<const Pt> widths, Pt row_spacing,
                                         std::size_t from, std::size_t to) {
    const std::size_t count = visible_row_count(table);
    // An empty or reversed range gives an empty list, and neither loop runs.
    std::vector<Pt> heights(to > from ? to - from : 0);
    for (std::size_t i = from; i < to; ++i)
        if (const TableRowData* row = visible_row(table, i))
            heights[i - from] = table_row_own_height(table, i, *row, widths);
    // Spans are cut by the table's full row count, not by the range, so a span leaving the range
    // is recognized instead of being shortened to fit.
    for (std::size_t i = from; i < to; ++i)
        if (const TableRowData* row = visible_row(table, i))
            spread_row_spans(table, i, *row, widths, row_spacing.thousandths(), count, from, heights);
    return heights;
}

bool table_has_visible_cells(const TableFlowable& table) {
    const TableModel& model = table.model();
    if (table.include_header)
        for (const TableRowData& row : model.header_rows)
            if (!collapsed(row)) return true;
    auto scan = [&](const RowRange& r) {
        // Both ends are clamped to the model's rows here, since this scan reads the rows directly
        // and has no empty slots for missing ones.
        const std::size_t end = std::min<std::size_t>(r.end, model.rows.size());
        for (std::size_t i = std::min<std::size_t>(r.start, model.rows.size()); i < end; ++i)
            if (!collapsed(model.rows[i])) return true;
        return false;
    };
    return scan(table.body_rows) || (table.include_footer && scan(table.footer_rows));
}

// Uses nothing but the cells and widths, so it suits separate borders and tables without row spans
// or placeholders: every cell with a width raises the row's height here.
RowDrawLayout layout_table_cell_job(std::span<const TableCellData> cells, std::span<const Pt> widths) {
    RowDrawLayout out;
    if (!cells.empty() && cells.front().row_collapsed) {
        // The result carries a height and no cell lines, so a reader of cell_lines must expect an
        // empty list for a collapsed row.
        out.height = collapsed_row_height(cells, widths, true);
        return out;
    }
    out.cell_lines.reserve(cells.size());
    place_cells(cells, widths, [&](std::size_t, const TableCellData& cell, std::uint32_t c, std::uint32_t s, Pt W) {
        if (W <= Pt{}) {
            // Keeps cell_lines in step with the cells, one entry each, so that entry i belongs to
            // cell i.
            out.cell_lines.push_back(no_cell_lines());
            return;
        }
        // A null table selects separate borders, for which the row index is not read; 0 is only a
        // filler.
        CellBox box = measure_cell_box(nullptr, 0, c, s, W, widths, cell);
        out.height = std::max(out.height, box.height);
        out.cell_lines.push_back(std::move(box.lines));
    });
    return out;
}

RowDrawLayout layout_table_cells_for_draw(const TableFlowable& table, std::size_t row,
                                          std::span<const TableCellData> cells, std::span<const Pt> widths) {
    if (!cells.empty() && cells.front().row_collapsed)
        return {collapsed_row_height(cells, widths, table.separate_borders), {}};
    // The shorter path ignores the row index, placeholders and row spans, so both conditions must
    // hold before it is taken.
    if (table.separate_borders && !any_span_or_placeholder(table.model())) return layout_table_cell_job(cells, widths);
    RowDrawLayout out;
    out.cell_lines.reserve(cells.size());
    place_cells(cells, widths, [&](std::size_t, const TableCellData& cell, std::uint32_t c, std::uint32_t s, Pt W) {
        if (cell.skip || W <= Pt{}) {
            out.cell_lines.push_back(no_cell_lines());
            return;
        }
        CellBox box = measure_cell_box(&table, row, c, s, W, widths, cell);
        // A spanning cell keeps its lines for drawing although its height, which belongs to
        // several rows, does not count for this one.
        if (cell.row_span < 2) out.height = std::max(out.height, box.height);
        out.cell_lines.push_back(std::move(box.lines));
    });
    return out;
}

// ---- shrink-to-fit width ----

namespace {

// Each column's unwrapped width in thousandths of a point: the widest cell content plus its padding and borders
// (whole borders in the separated model or a fixed layout, halves when collapsed), spanning cells sharing their
// excess among the widest columns they span.
std::vector<Pt> natural_column_widths(const TableModel& m, std::uint32_t C, bool full_borders) {
    std::vector<std::int64_t> acc(C, 0);
    // Goes through the whole model whatever rows a fragment shows, so the result can be shared by
    // all fragments of the table.
    for (const auto* rows : {&m.header_rows, &m.rows}) {
        for (const TableRowData& row : *rows) {
            std::uint32_t c = 0;
            for (const TableCellData& cell : row) {
                if (c >= C) break;
                // The break above ensures C - c is at least 1; a span running past the last column
                // is cut there.
                const std::uint32_t k = std::max<std::uint32_t>(std::min(C - c, std::max<std::uint32_t>(cell.col_span, 1)), 1);
                // A placeholder holds its columns, so the cursor must move on, but it asks for no
                // width.
                if (cell.skip) {
                    c = add_rows_saturated(c, k);
                    continue;
                }
                const Pt em = cell.text_style->font_size;
                Pt w;
                // The table's width is still being worked out, so the reference length is zero and
                // a percentage contributes nothing.
                if (cell.width) w = std::max(core::resolve_length(*cell.width, Pt{}, em, cell.root_font_size), Pt{});
                auto resolve = [&](const core::CssLength& l) { return core::resolve_length(l, w, em, cell.root_font_size); };
                auto border = [&](const core::CssLength& l) {
                    const Pt b = resolve(l);
                    // In the collapsed model neighbouring cells share a border, so each of them
                    // counts half.
                    return full_borders ? b : half_border_width(b);
                };
                const Pt content = max_line_width(cell);
                Pt needed = core::pt_add(content, resolve(cell.padding()[3]));
                needed = core::pt_add(needed, resolve(cell.padding()[1]));
                needed = core::pt_add(needed, border(cell.border_widths()[3]));
                needed = core::pt_add(needed, border(cell.border_widths()[1]));
                // The cell's own width is compared with content plus padding and borders, so it
                // stands for the whole cell and gives way when the content needs more.
                const std::int64_t n = std::max(w, needed).thousandths();
                Int128 sum = 0;
                std::int64_t widest = INT64_MIN;
                for (std::uint32_t j = c; j < c + k; ++j) sum += acc[j], widest = std::max(widest, acc[j]);
                // Columns of 30, 50 and 50 under a cell needing 150 lack 20, which goes to the two
                // widest: 30, 60, 60. While the spanned columns are all still zero, each receives
                // a share. For a span of one column this just raises it to n.
                if (n > sum) {
                    const std::int64_t excess = std::int64_t(Int128(n) - sum);
                    std::vector<std::uint32_t> receivers;
                    for (std::uint32_t j = c; j < c + k; ++j)
                        if (widest <= 0 || acc[j] == widest) receivers.push_back(j);
                    const std::int64_t cnt = std::int64_t(receivers.size());
                    for (std::int64_t i = 0; i < cnt; ++i) acc[receivers[i]] += excess / cnt + (i < excess % cnt ? 1 : 0);
                }
                c = add_rows_saturated(c, k);
            }
        }
    }
    std::vector<Pt> out;
    out.reserve(C);
    for (const std::int64_t w : acc) out.push_back(core::pt_from_milli(w));
    return out;
}

}  // namespace

OptionalPt TableFlowable::natural_width() const {
    const TableModel& m = model();
    const std::uint32_t C = columns();
    const bool full_borders = separate_borders || layout == TableLayout::Fixed;
    // The key holds what the widths depend on besides the model: the column count and how borders
    // are counted.
    const ColumnWidthMemo::Key key = ColumnWidthMemo::key(0, C, 0, full_borders ? 1 : 0);
    const std::shared_ptr<const std::vector<Pt>> natural =
        m.natural_memo.get_or_fill(key, [&] { return natural_column_widths(m, C, full_borders); });
    // Copied because the memoized widths are shared and the hints below change them.
    std::vector<std::int64_t> acc;
    acc.reserve(C);
    for (const Pt w : *natural) acc.push_back(w.thousandths());
    for (std::size_t j = 0; j < m.column_widths.size() && j < C; ++j) {
        const ColumnWidthHint& hint = m.column_widths[j];
        if (!hint.width) continue;
        const Pt v = std::max(core::resolve_length(*hint.width, Pt{}, hint.font_size, hint.root_font_size), Pt{});
        // A column hint can widen a column but not narrow it below its content.
        acc[j] = std::max(acc[j], v.thousandths());
    }
    Int128 total = 0;
    std::int64_t visible = 0;
    for (std::uint32_t j = 0; j < C; ++j) {
        // Collapsed columns take no width and, not being counted as visible, no spacing either.
        if (j < m.collapsed_columns.size() && m.collapsed_columns[j]) continue;
        total += acc[j];
        ++visible;
    }
    Pt T = core::pt_from_milli(total);
    if (separate_borders) {
        const Pt sx = std::max(core::resolve_length(border_spacing_h, T, font_size, root_font_size), Pt{});
        // Spacing also runs along both outer edges: 3 visible columns at 2 pt add 8. Without
        // visible columns there is none.
        if (visible > 0) T = core::pt_add(T, core::pt_from_milli(Int128(sx.thousandths()) * (visible + 1)));
    } else if (layout != TableLayout::Fixed) {
        // The widths are the model's alone (T is), so every fragment of a long table lays them out once.
        const Pt at = std::max(T, core::pt_from_milli(1));
        const std::shared_ptr<const std::vector<Pt>> widths =
            m.span_memos->natural_layout_memo.get_or_fill(ColumnWidthMemo::key(at.thousandths(), C, 0, 0), [&] {
                // The outer borders are looked up by column, so the columns are laid out at this
                // width first.
                return compute_table_column_widths(m, at, C, TableLayout::Auto, false);
            });
        const std::array<Pt, 4> outer = table_detail::shared_outer_border_widths(*this, *widths);
        // The columns already hold the inner halves of the left and right outer borders; these are
        // the outer halves. A fixed layout skips this step, having counted borders whole.
        T = core::pt_add(core::pt_add(T, half_border_width(outer[1])), half_border_width(outer[3]));
    }
    return T;
}

OptionalPt TableFlowable::min_content_width(Pt) const {
    // A fixed layout takes its widths from the column and first-row hints, not from the content.
    if (layout == TableLayout::Fixed) return natural_width();
    const TableModel& m = model();
    const std::uint32_t C = columns();
    const bool full_borders = separate_borders;
    const ColumnWidthMemo::Key key = ColumnWidthMemo::key(0, C, 0, full_borders ? 1 : 0);
    // Kept in a memo apart from the natural widths, since both use the same key for different
    // values.
    const std::shared_ptr<const std::vector<Pt>> minimums =
        m.minimum_memo.get_or_fill(key, [&] { return table_column_minimums(m, C, full_borders); });
    Int128 total = 0;
    std::int64_t visible = 0;
    for (std::uint32_t j = 0; j < C; ++j) {
        if (j < m.collapsed_columns.size() && m.collapsed_columns[j]) continue;
        total += (*minimums)[j].thousandths();
        ++visible;
    }
    Pt T = core::pt_from_milli(total);
    // The same edges as the width the table lays its columns out in takes off: the spacing around and between
    // the columns, or the collapsed model's outer border halves.
    if (separate_borders) {
        const Pt sx = std::max(core::resolve_length(border_spacing_h, T, font_size, root_font_size), Pt{});
        if (visible > 0) T = core::pt_add(T, core::pt_from_milli(Int128(sx.thousandths()) * (visible + 1)));
    } else {
        // The outer borders are resolved for the columns at their minimums, as that is the width
        // being measured.
        const std::array<Pt, 4> outer = table_detail::shared_outer_border_widths(*this, *minimums);
        T = core::pt_add(core::pt_add(T, half_border_width(outer[1])), half_border_width(outer[3]));
    }
    // Never wider than the unwrapped table: the two measures round cell extras apart.
    if (const OptionalPt natural = natural_width()) T = std::min(T, *natural);
    return T;
}

// ---- the fragment as wrap lays it out ----

TableFragmentLayout layout_table_fragment(const TableFlowable& table, Pt avail_width) {
    TableFragmentLayout out;
    const std::uint32_t C = table.columns();
    if (table.separate_borders) {
        out.spacing_h = std::max(core::resolve_length(table.border_spacing_h, avail_width, table.font_size,
                                                      table.root_font_size), Pt{});
        out.spacing_v = std::max(core::resolve_length(table.border_spacing_v, avail_width, table.font_size,
                                                      table.root_font_size), Pt{});
    }
    // collapsed_columns may be shorter than C; columns beyond its end count as visible.
    std::int64_t visible = 0;
    for (std::uint32_t j = 0; j < C; ++j)
        visible += !(j < table.model().collapsed_columns.size() && table.model().collapsed_columns[j]);
    const Pt spacing = visible > 0 ? core::pt_from_milli(Int128(out.spacing_h.thousandths()) * (visible + 1)) : Pt{};
    // Spacing is taken off before the columns share the width: 200 pt with 3 columns and a spacing
    // of 4 leaves 184 to pass on.
    const Pt inner = table_inner_available_width(table, sub0(avail_width, spacing), C);
    out.column_widths = compute_table_column_widths(table.model(), inner, C, table.layout, table.separate_borders);
    // Comes after the column widths because text wraps to them, which decides the number of lines
    // and so the heights.
    out.row_heights = layout_table_rows(table, out.column_widths, out.spacing_v);
    return out;
}

// ---- one line of cell text ----

void draw_cell_inline_content(const TableCellData& cell, core::Canvas& canvas, Pt x, Pt y, std::string_view text) {
    const core::TextStyle& style = *cell.text_style;
    // The text is cut at its tabs and each piece drawn by a call to this same function; a piece
    // holds no tab, so the recursion goes one level deep.
    if (text.find('\t') != std::string_view::npos) {
        const Pt space = measure_cell_text_width(cell, " ");
        const std::int64_t tab = resolve_tab_size(style, space).thousandths();
        Pt pen = x;
        std::size_t start = 0;
        bool first = true;
        while (true) {
            const std::size_t end = text.find('\t', start);
            const std::string_view piece = text.substr(start, end == std::string_view::npos ? end : end - start);
            // Each piece but the first has a tab before it. A tab size of zero or less leaves the
            // pen where it is.
            if (!first && tab > 0) {
                const std::int64_t d = std::max<std::int64_t>(core::pt_sub(pen, x).thousandths(), 0);
                // Moves to the next multiple of the tab size from the line's start: at 40 with
                // stops every 32, 40 % 32 = 8, so the pen moves 24 to 64. A pen already on a stop
                // moves a full tab.
                pen = core::pt_add(pen, core::pt_from_milli(tab - d % tab));
            }
            first = false;
            // Neighbouring tabs, or one at either end of the text, give empty pieces: the pen
            // still moves, nothing is drawn.
            if (!piece.empty()) {
                draw_cell_inline_content(cell, canvas, pen, y, piece);
                pen = core::pt_add(pen, measure_cell_text_width(cell, piece));
            }
            if (end == std::string_view::npos) break;
            start = end + 1;
        }
        return;
    }
    const bool italic = style.font_style.kind != core::FontStyleKind::Normal;
    // Without a registry there is no font chain to split by, so the whole text is drawn in one
    // call with one resolved font name.
    if (!cell.font_registry) {
        const font::SharedName name = font::resolve_font_variant(
            nullptr, std::make_shared<const std::string>(style.font_family.str()), style.font_weight, italic);
        canvas.set_font_name(*name);
        canvas.draw_string(x, y, std::string(text));
        return;
    }
    const font::FontRegistry& registry = *cell.font_registry;
    const FontChain chain = resolve_font_chain(&registry, style);
    Pt pen = x;
    // Characters may need different fonts of the chain; each run is drawn in its own font, and the
    // pen carries the position from one run to the next.
    for (font::FontRun& run : split_chain_font_runs(registry, chain, text)) {
        font::record_font_fallback_reason(canvas, registry, style.font_family.view(), *run.font, *chain.primary);
        canvas.set_font_name(*run.font);
        const bool spaced = style.letter_spacing != Pt{} || style.word_spacing != Pt{};
        // Without extra spacing, or with a font the registry does not know, the run is drawn
        // whole, which lets kerning and ligatures work across its characters.
        if (!spaced || registry.lookup(*run.font) == nullptr) {
            const Pt w = measure_text_width_with_flags(registry, *run.font, style.font_size, run.text,
                                                       style.kerning, style.standard_ligatures);
            draw_inline_text_run(canvas, &registry, style, *run.font, pen, y, run.text);
            pen = core::pt_add(pen, w);
            continue;
        }
        // With spacing, each character is drawn by itself so that the pen can be moved in between.
        // `i` counts bytes and advances by the length of the decoded character.
        for (std::size_t i = 0; i < run.text.size();) {
            const core::DecodedChar d = core::decode_utf8_at(run.text, i);
            std::string ch = run.text.substr(i, d.length);
            i += d.length;
            const Pt w = measure_text_width_with_flags(registry, *run.font, style.font_size, ch, style.kerning,
                                                       style.standard_ligatures);
            draw_inline_text_run(canvas, &registry, style, *run.font, pen, y, ch);
            pen = core::pt_add(core::pt_add(pen, w), style.letter_spacing);
            // Word spacing comes on top of letter spacing and applies to U+0020 alone. For "a b"
            // with letter spacing 1 and word spacing 3, the pen gains 3 + 3 = 6 beyond the
            // measured widths.
            if (d.code_point == U' ') pen = core::pt_add(pen, style.word_spacing);
        }
    }
}

}  // namespace quirewell::flowable
