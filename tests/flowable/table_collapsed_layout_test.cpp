// Collapsed-border tables measured from the model's shared layout: every fragment met while a table is split page
// by page must measure and cut exactly as the row pass over that fragment alone does (the oracle below), although
// a row's collapsed borders depend on the rows next to it in the fragment.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "flowable/table_flowable.h"
#include "flowable/table_layout.h"

namespace {

using namespace quirewell::flowable;
using quirewell::core::CssLength;

Pt pt(double v) { return quirewell::core::pt_from_f64(v); }

// Borders that differ from row to row and side to side, so a row's height changes with its neighbours and with
// its place (first, last) in a fragment.
TableCellData cell(std::size_t row, std::size_t column) {
    TableCellData::Init init;
    init.padding.fill(CssLength::absolute(pt(1)));
    // A top padding against the cell's width makes every row height follow the column widths.
    if (column == 1) init.padding[0] = CssLength::percent(0.03f);
    init.border_widths = {CssLength::absolute(pt(double(row % 5))), CssLength::absolute(pt(double((row + column) % 4))),
                          CssLength::absolute(pt(double(row * 3 % 7))), CssLength::absolute(pt(double(row % 3 * 2)))};
    init.text = column == 1 ? "item " + std::to_string(row) + " of the list" : std::to_string(row);
    init.structure_role = quirewell::core::SharedText(std::string("TD"));
    return TableCellData::make(std::move(init));
}

struct Shape {
    const char* name;
    TableLayout layout;
    std::size_t collapsed_every;  // 0: no row is collapsed
    bool repeat;                  // header and footer repeated on every fragment
    double table_border;
    std::size_t wide_left_row = SIZE_MAX;  // this row's left border is far wider: fragments without it are wider
};

// `rows` as `body` body rows and `footer` footer rows under one header row.
TableFlowable table_with_header(std::vector<TableRowData> rows, std::size_t body, std::size_t footer) {
    TableFlowable t(std::move(rows));
    t.with_header_rows({{cell(6, 0), cell(1, 1), cell(4, 2)}});
    t.body_rows = {0, std::uint32_t(body)};
    t.footer_rows = {std::uint32_t(body), std::uint32_t(body + footer)};
    return t;
}

TableFlowable table_of(const Shape& s, std::size_t body, std::size_t footer) {
    std::vector<TableRowData> rows;
    for (std::size_t i = 0; i < body + footer; ++i) {
        TableRowData row{cell(i, 0), cell(i + 1, 1), cell(i + 2, 2)};
        if (s.collapsed_every && i % s.collapsed_every == 3) row.front().row_collapsed = true;
        if (i == s.wide_left_row) row.front().edges.edit().border_widths[3] = CssLength::absolute(pt(14));
        rows.push_back(std::move(row));
    }
    TableFlowable t = table_with_header(std::move(rows), body, footer);
    t.separate_borders = false;
    t.layout = s.layout;
    t.repeat_header = t.repeat_footer = s.repeat;
    t.border.edit().widths.fill(CssLength::absolute(pt(s.table_border)));
    return t;
}

Pt allowance(const TableFlowable& t, const std::vector<Pt>& widths) {
    if (t.layout == TableLayout::Fixed) return last_row_bottom_border_width(t, widths);
    const auto outer = table_outer_border_widths(t, widths);
    return quirewell::core::pt_add(half_border_width(outer[0]), half_border_width(outer[2]));
}

// The fragment's height as the row pass over the fragment alone gives it.
Pt oracle_height(const TableFlowable& t, Pt width) {
    const TableFragmentLayout laid = layout_table_fragment(t, width);
    Pt sum;
    for (Pt h : laid.row_heights) sum = quirewell::core::pt_add(sum, h);
    return quirewell::core::pt_add(sum, allowance(t, laid.column_widths));
}

// The first body row that no longer fits under the header and footer rows the fragment shows, from the same row
// pass (no spacing, spans or forced breaks here); the body end when all fit.
std::uint32_t oracle_cut(const TableFlowable& t, Pt width, Pt avail) {
    const TableFragmentLayout laid = layout_table_fragment(t, width);
    const std::size_t header = t.include_header ? t.model().header_rows.size() : 0;
    const std::size_t body = t.body_rows.end - t.body_rows.start;
    Pt repeated, acc;
    for (std::size_t i = 0; i < laid.row_heights.size(); ++i)
        if (i < header || i >= header + body) repeated = quirewell::core::pt_add(repeated, laid.row_heights[i]);
    const Pt fixed = quirewell::core::pt_add(repeated, allowance(t, laid.column_widths));
    for (std::size_t j = 0; j < body; ++j) {
        acc = quirewell::core::pt_add(acc, laid.row_heights[header + j]);
        if (quirewell::core::pt_add(fixed, acc) > avail) return std::uint32_t(t.body_rows.start + j);
    }
    return t.body_rows.end;
}

TEST(TableCollapsedLayout, FragmentsMeasureAsTheirOwnRowPass) {
    const Shape shapes[] = {
        {"auto", TableLayout::Auto, 0, true, 3},
        {"auto, not repeated", TableLayout::Auto, 0, false, 0},
        {"fixed", TableLayout::Fixed, 0, true, 5},
        {"auto, collapsed rows", TableLayout::Auto, 7, true, 2},
        {"auto, one wide left border", TableLayout::Auto, 0, false, 1, 5},
        {"fixed, collapsed rows, not repeated", TableLayout::Fixed, 5, false, 1},
    };
    const Pt width = pt(400);
    const Pt page = pt(240);  // a few rows of every shape, header and footer included
    for (const Shape& s : shapes) {
        SCOPED_TRACE(s.name);
        const TableFlowable whole = table_of(s, 60, 2);
        EXPECT_EQ(whole.wrap(width, pt(1e9)).height, oracle_height(whole, width));
        std::unique_ptr<Flowable> rest = std::make_unique<TableFlowable>(whole);
        std::size_t pages = 0;
        for (; rest && pages < 40; ++pages) {
            const auto& frag = dynamic_cast<const TableFlowable&>(*rest);
            SCOPED_TRACE("fragment from body row " + std::to_string(frag.body_rows.start));
            EXPECT_EQ(frag.wrap(width, page).height, oracle_height(frag, width));
            const std::uint32_t expected = oracle_cut(frag, width, page);
            SplitResult parts = frag.split(width, page);
            if (!parts) {
                EXPECT_EQ(expected, frag.body_rows.end);
                break;
            }
            const auto& first = dynamic_cast<const TableFlowable&>(*parts->fits);
            EXPECT_EQ(first.body_rows.end, expected);
            EXPECT_EQ(first.wrap(width, page).height, oracle_height(first, width));
            rest = std::move(parts->rest);
        }
        EXPECT_GT(pages, 3u);
        EXPECT_LT(pages, 40u);
    }
}

TEST(TableCollapsedLayout, OtherWidthsAndEdgeFragments) {
    const Shape s{"auto", TableLayout::Auto, 0, true, 4, 2};
    const TableFlowable whole = table_of(s, 12, 1);
    ASSERT_EQ(whole.wrap(pt(300), pt(1e9)).height, oracle_height(whole, pt(300)));
    struct Case {
        const char* name;
        RowRange body;
        bool header;
        bool footer;
        double width;
    };
    const Case cases[] = {
        {"another width than the first", {0, 12}, true, true, 250},
        {"middle rows without header or footer", {4, 8}, false, false, 300},
        {"the row with the wide border", {1, 4}, false, false, 300},
        {"header over the last rows", {9, 12}, true, true, 300},
        {"header and footer only", {5, 5}, true, true, 300},
        {"one row", {7, 8}, false, false, 300},
        {"first row alone under no header", {0, 1}, false, true, 300},
        {"nothing", {3, 3}, false, false, 300},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TableFlowable frag = whole;
        frag.body_rows = c.body;
        frag.include_header = c.header;
        frag.include_footer = c.footer;
        EXPECT_EQ(frag.wrap(pt(c.width), pt(1e9)).height, oracle_height(frag, pt(c.width)));
    }
}

// A cell of column 0 spanning `span` rows; every other group's is taller than its rows, which grow to fit it.
TableCellData spanning_cell(std::size_t row, std::uint32_t span) {
    TableCellData c = cell(row, 0);
    c.row_span = span;
    if (row % 2 == 0) {
        TableCellData::Init init;
        init.padding.fill(CssLength::absolute(pt(1)));
        init.padding[0] = CssLength::absolute(pt(90 + double(row % 7)));  // taller than the rows it spans
        init.border_widths = {CssLength::absolute(pt(double(row % 4))), CssLength::absolute(pt(2)),
                              CssLength::absolute(pt(double(row % 3))), CssLength::absolute(pt(double(row % 5)))};
        init.text = "a group whose first cell holds many words " + std::to_string(row) + " so it needs more rows";
        init.structure_role = quirewell::core::SharedText(std::string("TD"));
        c = TableCellData::make(std::move(init));
        c.row_span = span;
    }
    return c;
}

// Groups of `span` rows joined by a cell in column 0 (placeholders below it); the last group's span runs past the
// body's end when `body` is not a multiple of `span` (no footer then).
TableFlowable spanning_table_of(bool separate, std::size_t body, std::size_t footer, std::uint32_t span) {
    std::vector<TableRowData> rows;
    for (std::size_t i = 0; i < body + footer; ++i) {
        TableRowData row;
        if (i >= body) row.push_back(cell(i, 0));
        else if (i % span == 0) row.push_back(spanning_cell(i, span));
        else row.push_back(make_span_placeholder(rows[i - i % span].front()));
        row.push_back(cell(i + 1, 1));
        row.push_back(cell(i + 2, 2));
        rows.push_back(std::move(row));
    }
    TableFlowable t = table_with_header(std::move(rows), body, footer);
    t.separate_borders = separate;
    t.repeat_header = t.repeat_footer = true;
    t.border.edit().widths.fill(CssLength::absolute(pt(2)));
    return t;
}

// Fragments of tables with cells spanning rows take the heights the whole table gives the rows between their runs'
// ends (separate borders: all of them) and lay out again only the groups at those ends: every fragment, the pages'
// fragments and any range with or without header and footer, must measure as its own row pass.
TEST(TableCollapsedLayout, FragmentsOfSpanningTablesMeasureAsTheirOwnRowPass) {
    struct SpanShape {
        const char* name;
        bool separate;
        std::uint32_t body, footer;
        std::uint32_t span;
    };
    const SpanShape shapes[] = {
        {"collapsed, groups of 3", false, 60, 2, 3},
        {"collapsed, groups of 4, the last running past the end", false, 62, 0, 4},
        {"separate, groups of 3", true, 60, 2, 3},
        {"separate, groups of 5, the last running past the end", true, 63, 0, 5},
    };
    const Pt width = pt(400);
    const Pt page = pt(240);
    for (const SpanShape& s : shapes) {
        SCOPED_TRACE(s.name);
        const TableFlowable whole = spanning_table_of(s.separate, s.body, s.footer, s.span);
        EXPECT_EQ(whole.wrap(width, pt(1e9)).height, oracle_height(whole, width));
        std::unique_ptr<Flowable> rest = std::make_unique<TableFlowable>(whole);
        std::size_t pages = 0;
        for (; rest && pages < 40; ++pages) {
            const auto* frag = dynamic_cast<const TableFlowable*>(rest.get());
            if (frag == nullptr) break;  // a group taller than the page, sliced
            SCOPED_TRACE("fragment from body row " + std::to_string(frag->body_rows.start));
            EXPECT_EQ(frag->wrap(width, page).height, oracle_height(*frag, width));
            SplitResult parts = frag->split(width, page);
            if (!parts) break;
            if (const auto* first = dynamic_cast<const TableFlowable*>(parts->fits.get())) {
                EXPECT_EQ(first->wrap(width, page).height, oracle_height(*first, width));
            }
            rest = std::move(parts->rest);
        }
        EXPECT_GT(pages, 3u);
        // Starts and ends on both sides of group boundaries, short ranges and ranges to the end.
        for (std::uint32_t start = 0; start <= s.body; start += start < 12 || start + 12 > s.body ? 1 : 5)
            for (std::uint32_t end = start; end <= s.body; end = end < start + 5 ? end + 1 : std::max(end + 1, s.body))
                for (int flags = 0; flags < 4; ++flags) {
                    TableFlowable frag = whole;
                    frag.body_rows = {start, end};
                    frag.include_header = flags & 1;
                    frag.include_footer = flags & 2;
                    ASSERT_EQ(frag.wrap(width, pt(1e9)).height, oracle_height(frag, width))
                        << "body rows " << start << "-" << end << ", flags " << flags;
                }
    }
}

}  // namespace
