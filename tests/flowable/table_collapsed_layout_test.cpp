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

TableFlowable table_of(const Shape& s, std::size_t body, std::size_t footer) {
    std::vector<TableRowData> rows;
    for (std::size_t i = 0; i < body + footer; ++i) {
        TableRowData row{cell(i, 0), cell(i + 1, 1), cell(i + 2, 2)};
        if (s.collapsed_every && i % s.collapsed_every == 3) row.front().row_collapsed = true;
        if (i == s.wide_left_row) row.front().border_widths[3] = CssLength::absolute(pt(14));
        rows.push_back(std::move(row));
    }
    TableFlowable t(std::move(rows));
    t.with_header_rows({{cell(6, 0), cell(1, 1), cell(4, 2)}});
    t.body_rows = {0, std::uint32_t(body)};
    t.footer_rows = {std::uint32_t(body), std::uint32_t(body + footer)};
    t.separate_borders = false;
    t.layout = s.layout;
    t.repeat_header = t.repeat_footer = s.repeat;
    t.border_widths.fill(CssLength::absolute(pt(s.table_border)));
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

}  // namespace
