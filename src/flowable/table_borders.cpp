// Collapsed table borders: which border wins on each side of a cell among the cell, its row and row group, its
// columns and column groups, its neighbours and the table (a hidden border suppresses all; then the wider; then
// the style rank; then the source rank), how much of each winner insets the cell, and the table's outer shares.
// Pure functions of a fragment, its model and column widths: nothing is cached.
#include <algorithm>

#include "flowable/table_layout.h"

namespace quirewell::flowable {

namespace {

// Indices into the four-element width, colour, style and hidden arrays; the loops over sides 0 to
// 3 rely on these values.
enum Side : int { kTop = 0, kRight = 1, kBottom = 2, kLeft = 3 };
// Ordered by strength: when width and style rank tie, compete prefers the larger value, so a cell
// beats its row and the table loses to the rest.
enum Source : int { kTable = 0, kColumnGroup = 1, kColumn = 2, kRowGroup = 3, kRow = 4, kCell = 5 };

// The larger rank wins between equal widths, so Double (8) beats Solid (7) and Inset (1) loses to
// the other seven. A style number above 7 ranks 0, below them all, instead of reading past the
// array.
int style_rank(std::uint8_t style) {
    static constexpr int kRanks[] = {7, 5, 6, 8, 2, 4, 1, 3};  // Solid Dotted Dashed Double Groove Ridge Inset Outset
    return style < 8 ? kRanks[style] : 0;
}

// One border bidding for an edge. The current winner is held in the same form, so an edge is
// settled by running compete over its candidates one after another.
struct Candidate {
    Pt width;
    core::Color color{};
    std::uint8_t style = 0;
    bool hidden = false;
    int source = kCell;
};

// Lengths are resolved here, against `reference` and the font sizes given, so that compete can
// compare plain widths. A hidden border still has its resolved width at this point.
Candidate make_candidate(const FourLengths4& widths, const std::array<core::Color, 4>& colors,
                         const std::array<bool, 4>& hidden, const std::array<std::uint8_t, 4>& styles, int side,
                         Pt reference, Pt font_size, Pt root, int source) {
    Candidate c;
    c.width = core::resolve_length(widths[side], reference, font_size, root);
    c.color = colors[side];
    c.style = styles[side];
    c.hidden = hidden[side];
    c.source = source;
    return c;
}

Candidate spec_candidate(const BorderSpec& spec, int side, Pt reference, int source) {
    return make_candidate(spec.border_widths, spec.border_colors, spec.border_hidden, spec.border_styles, side,
                          reference, spec.font_size, spec.root_font_size, source);
}

// Hidden is final: once either side has it, the width is zero and no later candidate brings it
// back. Otherwise a 1-point solid cell border holds against a 1-point solid row border (source 5
// over 4) but loses to a 1-point double one (rank 8 over 7). On a complete tie the earlier winner
// stays, unless wins_equal_source is set.
void compete(Candidate& winner, const Candidate& c, bool wins_equal_source = false) {
    if (winner.hidden || c.hidden) {
        winner.width = Pt{};
        winner.hidden = true;
        return;
    }
    bool take = c.width > winner.width;
    if (!take && c.width == winner.width) {
        const int a = style_rank(c.style), b = style_rank(winner.style);
        take = a > b || (a == b && (winner.source < c.source || (wins_equal_source && winner.source == c.source)));
    }
    if (take) winner = c;
}

// A null cell means that no cell of the row covers the column asked for.
struct Placed {
    const TableCellData* cell = nullptr;
    std::uint32_t start = 0;
    std::uint32_t span = 1;
};

// Cuts a span to the columns that are left, but never below 1: with n = 4, a span of 3 at column 3
// becomes 1. A cell that starts past the last column also gets 1, so the cursor still moves on.
std::uint32_t effective_span(std::uint32_t n, std::uint32_t cursor, std::uint32_t col_span) {
    const std::uint32_t room = n > cursor ? n - cursor : 0;
    return std::min(std::max<std::uint32_t>(room, 1), std::max<std::uint32_t>(col_span, 1));
}

// Stops at the maximum instead of wrapping, which would send a cursor back to the first columns.
std::uint32_t sat_add(std::uint32_t a, std::uint32_t b) { return a > UINT32_MAX - b ? UINT32_MAX : a + b; }

// The cell of `row` whose cursor range covers column `column`.
Placed cell_covering(const TableRowData& row, std::uint32_t n, std::uint32_t column) {
    std::uint32_t cursor = 0;
    for (const TableCellData& cell : row) {
        const std::uint32_t s = effective_span(n, cursor, cell.col_span);
        // The first test makes the subtraction valid, while comparing with cursor + s could
        // overflow.
        if (column >= cursor && column - cursor < s) return {&cell, cursor, s};
        cursor = sat_add(cursor, s);
        if (cursor > column) break;
    }
    return {};
}

// Columns past the end of `widths` add nothing: with widths 50 and 60, start 1 and span 3 give 60.
// The 64-bit counter keeps start + span from wrapping.
Pt spanned_width(std::span<const Pt> widths, std::uint32_t start, std::uint32_t span) {
    Pt sum;
    for (std::uint64_t c = start; c < std::uint64_t(start) + span && c < widths.size(); ++c)
        sum = core::pt_add(sum, widths[c]);
    return sum;
}

Pt column_width(std::span<const Pt> widths, std::uint64_t c) { return c < widths.size() ? widths[c] : Pt{}; }

// At least 1 even without any widths, so that n - 1 is a valid column number for the callers.
std::uint32_t column_count(std::span<const Pt> widths) {
    return std::uint32_t(std::max<std::size_t>(std::min<std::size_t>(widths.size(), UINT32_MAX), 1));
}

// Turns absent and empty rows alike into null, so a caller that has tested the result may use
// front().
const TableRowData* row_with_cells(const TableFlowable& table, std::size_t i) {
    const TableRowData* row = visible_row(table, i);
    return row && !row->empty() ? row : nullptr;
}

Candidate own(const TableCellData& cell, int side, Pt ref) {
    Candidate c = make_candidate(cell.border_widths(), cell.border_colors(), cell.border_hidden(), cell.border_styles(), side,
                                 ref, cell.text_style->font_size, cell.root_font_size, kCell);
    return c;
}
// Row borders are reached through the cell, and their relative lengths use the cell's font sizes.
// row_borders is dereferenced without a test, so it must be set on each cell passed in; group_of
// needs the same of group_borders.
Candidate row_of(const TableCellData& cell, int side, Pt ref) {
    const BorderSides& b = *cell.row_borders;
    return make_candidate(b.widths, b.colors, b.hidden, b.styles, side, ref, cell.text_style->font_size,
                          cell.root_font_size, kRow);
}
Candidate group_of(const TableCellData& cell, int side, Pt ref) {
    const BorderSides& b = *cell.group_borders;
    return make_candidate(b.widths, b.colors, b.hidden, b.styles, side, ref, cell.text_style->font_size,
                          cell.root_font_size, kRowGroup);
}

Pt total_width(std::span<const Pt> widths, std::uint32_t n) { return spanned_width(widths, 0, n); }

// The table's own lengths resolve against the sum of its columns, where a cell's resolve against
// the columns it spans.
Candidate table_candidate(const TableFlowable& table, int side, std::span<const Pt> widths) {
    return make_candidate(table.border_widths(), table.border_colors(), table.border_hidden(), table.border_styles(), side,
                          total_width(widths, column_count(widths)), table.font_size, table.root_font_size, kTable);
}


}  // namespace

// Divides the raw value by 2^32 to get points and halves them as a float, so the result has float
// precision: 3 points give 1.5.
Pt half_border_width(Pt w) {
    const float f = float(double(w.raw()) / 4294967296.0);
    return core::pt_from_f32(f * 0.5f);
}

// Each side starts from the cell's own border and meets its rivals in turn. An edge shared by two
// cells is settled by the cell before it, as the right side of the left one or the bottom of the
// upper one. The lower or right cell therefore gets its top or left width cleared at the end, and
// callers that need it ask the neighbour through adjacent_cell_border_widths.
CollapsedCellBorders cell_collapsed_border_widths(const TableFlowable& table, std::size_t r, std::uint32_t start,
                                                  std::uint32_t span, std::span<const Pt> widths,
                                                  const TableCellData& cell) {
    const TableModel& model = table.model();
    const std::uint32_t n = column_count(widths);
    const std::uint32_t s = effective_span(n, start, span);
    const std::uint32_t c0 = start;
    // The first column after the cell, in 64 bits so that the sum cannot wrap. s is at least 1, so
    // e - 1 is valid further down.
    const std::uint64_t e = std::uint64_t(c0) + s;
    const std::uint32_t rs = std::max<std::uint32_t>(cell.row_span, 1);
    const Pt ref = spanned_width(widths, c0, s);
    const bool row_zero = r == 0;

    std::array<Candidate, 4> w;
    for (int side = 0; side < 4; ++side) {
        w[side] = own(cell, side, ref);
        // compete clears a hidden width only when it is called, and the right side of an inner
        // cell may meet no rival at all.
        if (w[side].hidden) w[side].width = Pt{};
    }

    // Top.
    if (row_zero) {
        // Each spanned column bids on its own, with its own width as the reference, so a cell over
        // several columns takes the strongest of their borders for its whole top.
        for (std::uint64_t c = c0; c < e; ++c) {
            const Pt cref = column_width(widths, c);
            if (c < model.column_borders.size() && model.column_borders[c])
                compete(w[kTop], spec_candidate(*model.column_borders[c], kTop, cref, kColumn));
            if (c < model.column_group_borders.size() && model.column_group_borders[c])
                compete(w[kTop], spec_candidate(*model.column_group_borders[c], kTop, cref, kColumnGroup));
        }
    }
    compete(w[kTop], row_of(cell, kTop, ref));
    if (cell.first_row_in_group) compete(w[kTop], group_of(cell, kTop, ref));
    if (row_zero) compete(w[kTop], table_candidate(table, kTop, widths));

    // Bottom.
    if (visible_row(table, r + rs) == nullptr) {
        // No row follows the cell's last one, so the columns end here and their bottom borders
        // take part.
        for (std::uint64_t c = c0; c < e; ++c) {
            const Pt cref = column_width(widths, c);
            if (c < model.column_borders.size() && model.column_borders[c])
                compete(w[kBottom], spec_candidate(*model.column_borders[c], kBottom, cref, kColumn));
            if (c < model.column_group_borders.size() && model.column_group_borders[c])
                compete(w[kBottom], spec_candidate(*model.column_group_borders[c], kBottom, cref, kColumnGroup));
        }
    }
    compete(w[kBottom], row_of(cell, kBottom, ref));
    if (cell.last_row_in_group) compete(w[kBottom], group_of(cell, kBottom, ref));
    if (const TableRowData* below = row_with_cells(table, r + 1)) {
        // The cells below bid with their top borders, resolved against their own columns. One that
        // covers several of these columns bids once for each, which changes nothing: an equal bid
        // from an equal source does not replace the winner.
        for (std::uint64_t c = c0; c < e; ++c) {
            const Placed p = cell_covering(*below, n, std::uint32_t(c));
            if (!p.cell) continue;
            const Pt bref = spanned_width(widths, p.start, p.span);
            compete(w[kBottom], own(*p.cell, kTop, bref));
            compete(w[kBottom], row_of(*p.cell, kTop, bref));
            if (p.cell->first_row_in_group) compete(w[kBottom], group_of(*p.cell, kTop, bref));
        }
    }
    if (visible_row(table, r + 1) == nullptr) compete(w[kBottom], table_candidate(table, kBottom, widths));

    // Right.
    if (e >= n) {
        compete(w[kRight], row_of(cell, kRight, ref));
        // A cell spanning rows also lies on the outer edge in the later rows it covers, so the row
        // and group borders found there bid as well. Passing true lets a later row win a full tie
        // against the same kind of source, which decides the colour.
        for (std::uint32_t k = 1; k < rs; ++k) {
            const TableRowData* spanned = row_with_cells(table, r + k);
            if (!spanned) continue;
            const Placed p = cell_covering(*spanned, n, n - 1);
            if (!p.cell) continue;
            const Pt pref = spanned_width(widths, p.start, p.span);
            compete(w[kRight], row_of(*p.cell, kRight, pref), true);
            compete(w[kRight], group_of(*p.cell, kRight, pref), true);
        }
        compete(w[kRight], group_of(cell, kRight, ref));
    }
    {
        const std::uint64_t last = e - 1;
        const Pt cref = column_width(widths, last);
        // A column group has a right border only at its last column, while a column's own border
        // bids wherever the cell ends.
        if (last < model.column_group_borders.size() && model.column_group_borders[last] &&
            model.column_group_borders[last]->last_column)
            compete(w[kRight], spec_candidate(*model.column_group_borders[last], kRight, cref, kColumnGroup));
        if (last < model.column_borders.size() && model.column_borders[last])
            compete(w[kRight], spec_candidate(*model.column_borders[last], kRight, cref, kColumn));
    }
    if (e < n) {
        // The neighbour and the next column bid with their left borders. A full tie stays with the
        // left side, or goes to the right side in an rtl table: a red and a blue cell border, both
        // 1 point solid, give red from the left cell, or blue from the right one under rtl.
        if (const TableRowData* row = row_with_cells(table, r)) {
            const Placed p = cell_covering(*row, n, std::uint32_t(e));
            if (p.cell) compete(w[kRight], own(*p.cell, kLeft, spanned_width(widths, p.start, p.span)), table.rtl);
        }
        const Pt cref = column_width(widths, e);
        if (e < model.column_borders.size() && model.column_borders[e])
            compete(w[kRight], spec_candidate(*model.column_borders[e], kLeft, cref, kColumn), table.rtl);
        if (e < model.column_group_borders.size() && model.column_group_borders[e] &&
            model.column_group_borders[e]->first_column)
            compete(w[kRight], spec_candidate(*model.column_group_borders[e], kLeft, cref, kColumnGroup), table.rtl);
    } else {
        compete(w[kRight], table_candidate(table, kRight, widths));
    }

    // Left, at the table's left edge only.
    if (c0 == 0) {
        compete(w[kLeft], row_of(cell, kLeft, ref));
        const Pt first_column = column_width(widths, 0);
        for (std::uint32_t k = 1; k < rs; ++k) {
            const TableRowData* spanned = row_with_cells(table, r + k);
            if (!spanned) continue;
            // row_with_cells has ruled out an empty row, so front() is valid. The first cell of a
            // row starts at column 0, which the walk in cell_covering assumes too.
            compete(w[kLeft], row_of(spanned->front(), kLeft, first_column), true);
            compete(w[kLeft], group_of(spanned->front(), kLeft, first_column), true);
        }
        compete(w[kLeft], group_of(cell, kLeft, ref));
        if (!model.column_group_borders.empty() && model.column_group_borders[0] &&
            model.column_group_borders[0]->first_column)
            compete(w[kLeft], spec_candidate(*model.column_group_borders[0], kLeft, first_column, kColumnGroup));
        if (!model.column_borders.empty() && model.column_borders[0])
            compete(w[kLeft], spec_candidate(*model.column_borders[0], kLeft, first_column, kColumn));
        compete(w[kLeft], table_candidate(table, kLeft, widths));
    }

    CollapsedCellBorders out;
    for (int side = 0; side < 4; ++side) {
        out.widths[side] = w[side].width;
        out.colors[side] = w[side].color;
        std::uint8_t style = w[side].style;
        // Collapsed borders show inset (6) as ridge (5) and outset (7) as groove (4). This has to
        // follow the contest, which ranks the declared styles: inset ranks 1, but ridge ranks 4.
        if (style == 6) style = 5;
        if (style == 7) style = 4;
        out.styles[side] = style;
    }
    bool top_kept = row_zero;
    if (!top_kept) {
        // r is above 0 here, so r - 1 cannot wrap. Under a collapsed row the cell keeps its top
        // width; otherwise the bottom border of the row above stands for this edge.
        const TableRowData* above = row_with_cells(table, r - 1);
        top_kept = above && above->front().row_collapsed;
    }
    // Only the widths are cleared; the winner's colour and style stay in the result.
    if (!top_kept) out.widths[kTop] = Pt{};
    if (c0 != 0) out.widths[kLeft] = Pt{};
    return out;
}

// Fetches the two widths that the neighbours report for this cell: first the right border of the
// cell to the left, then the widest bottom border among the cells above. Either stays zero at the
// table's edge or where no cell is found.
std::array<Pt, 2> adjacent_cell_border_widths(const TableFlowable& table, std::size_t r, std::uint32_t start,
                                              std::uint32_t span, std::span<const Pt> widths) {
    const std::uint32_t n = column_count(widths);
    std::array<Pt, 2> out{};
    if (start > 0) {
        if (const TableRowData* row = row_with_cells(table, r)) {
            const Placed p = cell_covering(*row, n, start - 1);
            if (p.cell)
                out[0] = cell_collapsed_border_widths(table, r, p.start, p.span, widths, *p.cell).widths[kRight];
        }
    }
    if (r > 0) {
        if (const TableRowData* above = row_with_cells(table, r - 1)) {
            const TableCellData* last = nullptr;
            const std::uint64_t end = std::min<std::uint64_t>(n, std::uint64_t(start) + span);
            for (std::uint64_t c = start; c < end; ++c) {
                const Placed p = cell_covering(*above, n, std::uint32_t(c));
                // A cell above that spans several columns turns up once for each; comparing with
                // the last one runs its contest a single time.
                if (!p.cell || p.cell == last) continue;
                last = p.cell;
                out[1] = std::max(out[1],
                                  cell_collapsed_border_widths(table, r - 1, p.start, p.span, widths, *p.cell)
                                      .widths[kBottom]);
            }
        }
    }
    return out;
}

std::array<Pt, 4> cell_border_insets(const TableFlowable& table, std::size_t r, std::uint32_t start,
                                     std::uint32_t span, std::span<const Pt> widths,
                                     const std::array<Pt, 4>& resolved) {
    const std::array<Pt, 2> adjacent = adjacent_cell_border_widths(table, r, start, span, widths);
    // Past the first row and column the shared edge belongs to the neighbour, so its width is used
    // in place of the cell's own.
    const Pt t = r == 0 ? resolved[kTop] : adjacent[1];
    const Pt l = start == 0 ? resolved[kLeft] : adjacent[0];
    // In these layouts the cell makes room for the whole top and left lines and for nothing on the
    // right and bottom.
    if (table.separate_borders || table.layout == TableLayout::Fixed) return {t, Pt{}, Pt{}, l};
    // A collapsed line is centred on the edge, so each side gives up half: a 2-point line between
    // two cells insets both by 1 point.
    return {half_border_width(t), half_border_width(resolved[kRight]), half_border_width(resolved[kBottom]),
            half_border_width(l)};
}

namespace {

// Every placed cell of a row (placeholders included) with its start and effective span.
template <typename Fn>
void for_each_placed(const TableRowData& row, std::uint32_t n, Fn&& fn) {
    // The same walk as in cell_covering, so both give a cell the same start and span.
    std::uint32_t cursor = 0;
    for (const TableCellData& cell : row) {
        const std::uint32_t s = effective_span(n, cursor, cell.col_span);
        fn(cell, cursor, s);
        cursor = sat_add(cursor, s);
    }
}

}  // namespace

// Takes the widest winner along each outer edge, in full widths; a caller that wants the table's
// half share halves them itself. Collapsed rows and skipped cells do not count, so a collapsed
// first row leaves the top at zero.
std::array<Pt, 4> table_outer_border_widths(const TableFlowable& table, std::span<const Pt> widths) {
    std::array<Pt, 4> out{};
    if (table.separate_borders) return out;
    const std::uint32_t n = column_count(widths);
    const std::size_t rows = visible_row_count(table);
    for (std::size_t i = 0; i < rows; ++i) {
        const TableRowData* row = row_with_cells(table, i);
        if (!row || row->front().row_collapsed) continue;
        // A row followed by a null one counts as last, even when more rows come after that gap.
        const bool last = visible_row(table, i + 1) == nullptr;
        for_each_placed(*row, n, [&](const TableCellData& cell, std::uint32_t c, std::uint32_t s) {
            if (cell.skip) return;
            const CollapsedCellBorders b = cell_collapsed_border_widths(table, i, c, s, widths, cell);
            if (i == 0) out[kTop] = std::max(out[kTop], b.widths[kTop]);
            if (last) out[kBottom] = std::max(out[kBottom], b.widths[kBottom]);
            if (c == 0) out[kLeft] = std::max(out[kLeft], b.widths[kLeft]);
            if (std::uint64_t(c) + s >= n) out[kRight] = std::max(out[kRight], b.widths[kRight]);
        });
    }
    return out;
}

// Gives the top and bottom of table_outer_border_widths from the first and last visible rows
// alone, so a long table does not pay for the contests of the rows in between.
std::array<Pt, 2> outer_top_bottom_border_widths(const TableFlowable& table, std::span<const Pt> widths) {
    std::array<Pt, 2> out{};
    if (table.separate_borders) return out;
    const std::uint32_t n = column_count(widths);
    const std::size_t rows = visible_row_count(table);
    auto widest = [&](std::size_t i, int side) {
        Pt w;
        const TableRowData* row = row_with_cells(table, i);
        if (!row || row->front().row_collapsed) return w;
        for_each_placed(*row, n, [&](const TableCellData& cell, std::uint32_t c, std::uint32_t s) {
            if (!cell.skip) w = std::max(w, cell_collapsed_border_widths(table, i, c, s, widths, cell).widths[side]);
        });
        return w;
    };
    const TableModel& model = table.model();
    const bool in_model = table.body_rows.end <= model.rows.size() &&
                          (!table.include_footer || table.footer_rows.end <= model.rows.size());
    if (!in_model) {
        // Ranges reaching past the model leave holes in the visible rows; the full pass handles those.
        const std::array<Pt, 4> all = table_outer_border_widths(table, widths);
        return {all[kTop], all[kBottom]};
    }
    // Without this test rows - 1 would wrap to a huge index.
    if (rows == 0) return out;
    out[0] = widest(0, kTop);
    out[1] = widest(rows - 1, kBottom);
    return out;
}

// edge_right takes in each cell that reaches the right edge, even a skipped one or one in a
// collapsed row; left and right leave those two kinds out.
RowOuterSideWidths row_outer_side_widths(const TableFlowable& table, std::size_t i, std::span<const Pt> widths) {
    RowOuterSideWidths out;
    const TableRowData* row = row_with_cells(table, i);
    if (!row) return out;
    const std::uint32_t n = column_count(widths);
    const bool counted = !row->front().row_collapsed;
    for_each_placed(*row, n, [&](const TableCellData& cell, std::uint32_t c, std::uint32_t s) {
        const bool last = std::uint64_t(c) + s >= n;
        // Inner cells touch neither outer edge, so their contest is not run.
        if (c != 0 && !last) return;
        const CollapsedCellBorders b = cell_collapsed_border_widths(table, i, c, s, widths, cell);
        if (last) out.edge_right = std::max(out.edge_right, b.widths[kRight]);
        if (!counted || cell.skip) return;
        if (c == 0) out.left = std::max(out.left, b.widths[kLeft]);
        if (last) out.right = std::max(out.right, b.widths[kRight]);
    });
    return out;
}

// Walks up from the end, past missing and collapsed rows, and answers with the widest bottom
// border of the first row that remains, skipped cells included. An empty row also ends the walk
// and gives zero.
Pt last_row_bottom_border_width(const TableFlowable& table, std::span<const Pt> widths) {
    const std::uint32_t n = column_count(widths);
    for (std::size_t i = visible_row_count(table); i-- > 0;) {
        const TableRowData* row = visible_row(table, i);
        if (!row) continue;
        if (!row->empty() && row->front().row_collapsed) continue;
        Pt widest;
        for_each_placed(*row, n, [&](const TableCellData& cell, std::uint32_t c, std::uint32_t s) {
            widest = std::max(widest, cell_collapsed_border_widths(table, i, c, s, widths, cell).widths[kBottom]);
        });
        return widest;
    }
    return Pt{};
}

// Takes no column widths: it assumes equal columns, which matter only as the reference for
// resolving lengths, and returns the widest border on the right edge over the visible rows.
Pt right_edge_border_width(const TableFlowable& table, Pt avail_width, std::uint32_t columns) {
    if (table.separate_borders) return Pt{};
    const std::uint32_t n = std::max<std::uint32_t>(columns, 1);
    const std::int64_t m = avail_width.thousandths();
    const std::int64_t half = n / 2;
    // Rounds to the nearest thousandth, halves away from zero, with negative widths mirrored: 100
    // points over 3 columns give (100000 + 1) / 3 = 33333, so 33.333 points each.
    const std::int64_t share = m >= 0 ? (m + half) / n : -((-m + half) / n);
    const std::vector<Pt> widths(n, core::pt_from_milli(share));
    Pt widest;
    for (std::size_t i = 0, rows = visible_row_count(table); i < rows; ++i) {
        const TableRowData* row = row_with_cells(table, i);
        if (!row) continue;
        for_each_placed(*row, n, [&](const TableCellData& cell, std::uint32_t c, std::uint32_t s) {
            if (std::uint64_t(c) + s < n) return;
            widest = std::max(widest, cell_collapsed_border_widths(table, i, c, s, widths, cell).widths[kRight]);
        });
    }
    return widest;
}

// The width left for the columns once the outer borders have their share, in thousandths and never
// below zero. With neither separate borders nor fixed layout, 200 points with outer borders of 2
// on the left and 4 on the right leave 200 - 1 - 2 = 197.
Pt table_inner_available_width(const TableFlowable& table, Pt avail_width, std::uint32_t columns) {
    std::int64_t result;
    if (table.separate_borders || table.layout == TableLayout::Fixed) {
        // Fixed layout gives up the whole right border. With separate borders
        // right_edge_border_width returns zero, so the full width remains.
        result = avail_width.thousandths() - right_edge_border_width(table, avail_width, columns).thousandths();
    } else {
        const std::uint32_t n = std::max<std::uint32_t>(columns, 1);
        const std::int64_t m = avail_width.thousandths();
        const std::int64_t half = n / 2;
        const std::int64_t share = m >= 0 ? (m + half) / n : -((-m + half) / n);
        const std::vector<Pt> widths(n, core::pt_from_milli(share));
        const std::array<Pt, 4> outer = table_outer_border_widths(table, widths);
        result = m - half_border_width(outer[kLeft]).thousandths() - half_border_width(outer[kRight]).thousandths();
    }
    return core::pt_from_milli(std::max<std::int64_t>(result, 0));
}

// The largest sum of top and bottom border over the cells, from their own declared widths with no
// contest against neighbours. A cell with 1 on top and 2 below counts 3, or 5 with add_larger,
// which adds the larger one again.
Pt collapsed_row_height(std::span<const TableCellData> cells, std::span<const Pt> widths, bool add_larger) {
    const std::uint32_t n = column_count(widths);
    Pt widest;
    std::uint32_t cursor = 0;
    for (const TableCellData& cell : cells) {
        const std::uint32_t s = effective_span(n, cursor, cell.col_span);
        const Pt ref = spanned_width(widths, cursor, s);
        // Moved on only after `ref` is taken, since that needs the column where this cell starts.
        cursor = sat_add(cursor, s);
        const Pt em = cell.text_style->font_size;
        const Pt top = core::resolve_length(cell.border_widths()[kTop], ref, em, cell.root_font_size);
        const Pt bottom = core::resolve_length(cell.border_widths()[kBottom], ref, em, cell.root_font_size);
        Pt v = core::pt_add(top, bottom);
        if (add_larger) v = core::pt_add(v, std::max(top, bottom));
        widest = std::max(widest, v);
    }
    return widest;
}

// Nonzero only for collapsed borders in fixed layout, the case where table_inner_available_width
// takes off the same kind of border.
Pt fixed_layout_right_border_width(const TableFlowable& table, Pt avail_width) {
    if (table.separate_borders || table.layout != TableLayout::Fixed) return Pt{};
    return right_edge_border_width(table, avail_width, table.columns());
}

}  // namespace quirewell::flowable
