// Table widths and row layout on hand-built models. Cells have no font registry, so every character measures
// 0.6 em: at a font size of 16.667 pt that is exactly 10 pt a character, which keeps the worked numbers exact.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "flowable/table_flowable.h"
#include "flowable/table_layout.h"
#include "parallel/parallel.h"

namespace {

using namespace quirewell::flowable;
using quirewell::core::CssLength;
using quirewell::core::pt_from_milli;

Pt milli(std::int64_t m) { return pt_from_milli(m); }
Pt pt(std::int64_t p) { return Pt::from_int(p); }

std::vector<std::int64_t> millis(const std::vector<Pt>& values) {
    std::vector<std::int64_t> out;
    for (Pt v : values) out.push_back(v.thousandths());
    return out;
}

std::shared_ptr<const quirewell::core::TextStyle> ten_pt_characters() {
    auto style = std::make_shared<quirewell::core::TextStyle>();
    style->font_size = milli(16'667);
    return style;
}

TableCellData text_cell(std::string text, std::uint32_t col_span = 1) {
    TableCellData::Init init;
    init.text = std::move(text);
    init.text_style = ten_pt_characters();
    init.padding.fill(CssLength::absolute(Pt{}));
    init.border_widths.fill(CssLength::absolute(Pt{}));
    init.col_span = col_span;
    return TableCellData::make(std::move(init));
}

TEST(TableColumnSpan, DeficitSharesFollowTheColumnsOrAreEven) {
    struct Case {
        std::vector<std::int64_t> before;
        std::int64_t value;
        std::vector<std::int64_t> after;
    };
    const Case cases[] = {
        {{3000, 1000}, 10000, {7500, 2500}},    // proportional, the last column takes the remainder
        {{0, 0}, 10000, {5000, 5000}},          // all zero: even
        {{0, 0, 0}, 10001, {3334, 3334, 3333}}, // even, first columns one more
        {{6000, 6000}, 10000, {6000, 6000}},    // already wide enough
        {{5}, 0, {5}},                          // below one thousandth raises nothing
    };
    for (const Case& c : cases) {
        std::vector<std::int64_t> a = c.before;
        raise_column_span(a, 0, std::uint32_t(a.size()), c.value);
        EXPECT_EQ(a, c.after);
    }
}

// A one-row model of text cells.
TableModel model_of(std::vector<std::vector<std::string>> rows) {
    TableModel model;
    for (auto& texts : rows) {
        TableRowData row;
        for (auto& t : texts) row.push_back(text_cell(t));
        model.rows.push_back(std::move(row));
    }
    return model;
}

TEST(TableColumnWidths, AutoLayoutDistributesBetweenMinimaAndMaxima) {
    // Column 0: widest word 10 pt, line 30 pt. Column 1: widest word 20 pt, line 60 pt.
    const TableModel model = model_of({{"a b", "aa b b"}});
    struct Case {
        std::int64_t avail;
        std::vector<std::int64_t> widths;
    };
    const Case cases[] = {
        {50'000, {16'667, 33'333}},  // shares 6.666 and 13.333, the leftover thousandth to column 0
        {120'000, {40'000, 80'000}}, // beyond the maxima: in proportion to the maxima
        {20'000, {10'000, 20'000}},  // the minima do not fit: the minima, overflowing
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.avail);
        EXPECT_EQ(millis(compute_table_column_widths(model, milli(c.avail), 2, TableLayout::Auto, true)), c.widths);
    }
    // Nothing measured: an even split, the first columns a thousandth more; zero columns act as one.
    EXPECT_EQ(millis(compute_table_column_widths(TableModel{}, pt(100), 3, TableLayout::Auto, true)),
              (std::vector<std::int64_t>{33'334, 33'333, 33'333}));
    EXPECT_EQ(compute_table_column_widths(TableModel{}, pt(100), 0, TableLayout::Auto, true).size(), 1u);
}

TEST(TableColumnWidths, ColumnsWithWidthsKeepThemAndTheRoomGoesToContentColumns) {
    // Column 0 asks for 40 pt and holds an 80 pt line (widest word 20 pt); column 1 is sized by its content
    // (widest word 10 pt, line 30 pt). The asked width is both the minimum and the maximum of column 0: its
    // text wraps there, and whatever is left goes to the content column.
    TableModel model = model_of({{"aa bb cc", "a b"}});
    model.rows[0][0].width = CssLength::absolute(pt(40));
    struct Case {
        std::int64_t avail;
        std::vector<std::int64_t> widths;
    };
    const Case cases[] = {
        {60'000, {40'000, 20'000}},   // between the minima (50) and the maxima (70): column 1 alone grows
        {170'000, {40'000, 130'000}}, // beyond the maxima: the room goes to the content column only
        {30'000, {40'000, 10'000}},   // the minima do not fit: the minima
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.avail);
        EXPECT_EQ(millis(compute_table_column_widths(model, milli(c.avail), 2, TableLayout::Auto, true)), c.widths);
    }
    // Only columns with widths: the room beyond them (50 pt) goes in proportion to those widths, evenly for two
    // equal shares whatever their content, not in proportion to the unwrapped lines.
    TableModel shares = model_of({{"aaaa bbbbbbbbbb", "a b"}});
    shares.rows[0][0].width = CssLength::percent(0.25f);
    shares.rows[0][1].width = CssLength::percent(0.25f);
    EXPECT_EQ(millis(compute_table_column_widths(shares, pt(200), 2, TableLayout::Auto, true)),
              (std::vector<std::int64_t>{125'000, 75'000}));
    // The minimums alone: widest words and width hints, percentages counting nothing.
    EXPECT_EQ(millis(table_column_minimums(model, 2, true)), (std::vector<std::int64_t>{40'000, 10'000}));
    EXPECT_EQ(millis(table_column_minimums(shares, 2, true)), (std::vector<std::int64_t>{100'000, 10'000}));
}

TEST(TableColumnWidths, FixedLayoutReadsHintsAndTheFirstRow) {
    TableModel model;
    model.column_widths = {ColumnWidthHint{CssLength::absolute(pt(30))}, ColumnWidthHint{}};
    TableCellData wide = text_cell("x", 2);
    wide.width = CssLength::absolute(pt(100));
    model.rows.push_back({wide});
    // The 100 pt cell over a column hinted at 30 pt: the other column gets 70 pt, and the rest of 150 pt is
    // shared in proportion.
    EXPECT_EQ(millis(compute_table_column_widths(model, pt(100), 2, TableLayout::Fixed, true)),
              (std::vector<std::int64_t>{30'000, 70'000}));
    // Ten thousandths over three unhinted columns: 4, 3, 3.
    EXPECT_EQ(millis(compute_table_column_widths(TableModel{}, milli(10), 3, TableLayout::Fixed, true)),
              (std::vector<std::int64_t>{4, 3, 3}));
    // Hinted columns reaching past the room keep their widths; the others get nothing.
    TableModel over;
    over.column_widths = {ColumnWidthHint{CssLength::absolute(pt(80))}, ColumnWidthHint{}};
    EXPECT_EQ(millis(compute_table_column_widths(over, pt(50), 2, TableLayout::Fixed, true)),
              (std::vector<std::int64_t>{80'000, 0}));
    // Every column hinted below the room: they grow in proportion.
    TableModel all;
    all.column_widths = {ColumnWidthHint{CssLength::absolute(pt(10))}, ColumnWidthHint{CssLength::absolute(pt(30))}};
    EXPECT_EQ(millis(compute_table_column_widths(all, pt(80), 2, TableLayout::Fixed, true)),
              (std::vector<std::int64_t>{20'000, 60'000}));
    // A hint of 0 fixes its column at 0 in fixed layout and is ignored in auto layout.
    TableModel zero;
    zero.column_widths = {ColumnWidthHint{CssLength::absolute(Pt{})}, ColumnWidthHint{}};
    EXPECT_EQ(millis(compute_table_column_widths(zero, pt(40), 2, TableLayout::Fixed, true)),
              (std::vector<std::int64_t>{0, 40'000}));
    EXPECT_EQ(millis(compute_table_column_widths(zero, pt(40), 2, TableLayout::Auto, true)),
              (std::vector<std::int64_t>{20'000, 20'000}));
}

TEST(TableColumnWidths, CollapsedColumnsGetNothingAndOthersKeepTheirShare) {
    TableModel model = model_of({{"a b", "aa b b"}});
    model.collapsed_columns = {true, false};
    EXPECT_EQ(millis(compute_table_column_widths(model, milli(50'000), 2, TableLayout::Auto, true)),
              (std::vector<std::int64_t>{0, 33'333}));
}

// A table whose widths depend on the order spanning cells meet the columns in: every 25th row (the first row of
// each worker's range when 200 rows go to 8 workers) spans three columns with one long word, which a fresh
// accumulator shares evenly and a filled one in proportion to the columns; folding the ranges by maximum would
// give other widths than the sequential fold.
TableModel spanning_model(std::size_t rows) {
    TableModel model;
    for (std::size_t i = 0; i < rows; ++i) {
        TableRowData row;
        if (i % 25 == 0) {
            row.push_back(text_cell(std::string(30 + i % 17, 'w'), 3));
            row.push_back(text_cell("t"));
            row.push_back(text_cell("u"));
        } else {
            for (std::size_t c = 0; c < 5; ++c) row.push_back(text_cell(std::string(1 + (i * 7 + c * 3) % 9, 'm')));
        }
        model.rows.push_back(std::move(row));
    }
    return model;
}

TEST(TableColumnWidths, ParallelWidthsEqualTheSequentialFold) {
    for (std::size_t rows : {63u, 64u, 200u}) {
        SCOPED_TRACE(rows);
        const TableModel model = spanning_model(rows);
        for (Pt avail : {pt(50), pt(400), pt(5000)}) {
            const auto one = quirewell::parallel::with_worker_count(
                1, [&] { return compute_table_column_widths(model, avail, 5, TableLayout::Auto, false); });
            const auto eight = quirewell::parallel::with_worker_count(
                8, [&] { return compute_table_column_widths(model, avail, 5, TableLayout::Auto, false); });
            EXPECT_EQ(millis(one), millis(eight));
        }
    }
}

TEST(TableDebugSwitches, ValuesThatTurnThemOn) {
    for (const char* on : {"1", " TRUE ", "yes", "Yes\n", "tRuE"}) EXPECT_TRUE(table_debug_value_on(on)) << on;
    for (const char* off : {"0", "no", "", "2", "true yes", "on"}) EXPECT_FALSE(table_debug_value_on(off)) << off;
}

TEST(TableCellText, WidthsWithoutRegistryAndTabs) {
    TableCellData cell = text_cell("");
    auto style = std::make_shared<quirewell::core::TextStyle>();  // 12 pt: 7.2 pt a character
    cell.text_style = style;
    EXPECT_EQ(measure_cell_text_width(cell, "abc").thousandths(), 21'600);
    // "a", tab, "b": the tab advances to 8 spaces (57.6 pt), then "b".
    EXPECT_EQ(measure_cell_text_width(cell, "a\tb").thousandths(), 64'800);
    EXPECT_EQ(measure_cell_text_width(cell, "\tb").thousandths(), 64'800);  // a tab at 0 moves a whole stop
    EXPECT_EQ(measure_cell_text_width(cell, "a\t").thousandths(), 57'600);  // a trailing tab still advances
    auto one = std::make_shared<quirewell::core::TextStyle>();
    one->font_size = pt(1);
    cell.text_style = one;
    cell.caches = std::make_shared<TableCellCaches>();
    EXPECT_EQ(measure_cell_text_width(cell, "abcd").thousandths(), 4'000);
}

std::vector<std::string> line_texts(const SharedLineLayout& layout) {
    std::vector<std::string> out;
    for (const LineRecord& line : *layout) out.push_back(line.text);
    return out;
}

TEST(TableCellText, LinesByMode) {
    struct Case {
        std::string text;
        bool no_wrap;
        bool anywhere;
        std::int64_t width;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {"a\nb\n", true, false, 100'000, {"a", "b", ""}},
        {"a\nb\n", false, false, 100'000, {"a", "b", ""}},
        {"   ", false, false, 100'000, {""}},
        {"a\n   ", false, false, 100'000, {"a"}},
        {"a  b", false, false, 100'000, {"a b"}},
        {"abcd ef", false, false, 25'000, {"ab", "cd", "ef"}},  // a word wider than the width goes by character
        // Kept spaces (pre-wrap): lines break after a run of spaces, which hangs at the wrap and is left out;
        // spaces opening a piece stay; a word is broken by character only when it alone is too wide.
        {" ab  c", false, true, 30'000, {" ab", "c"}},
        {"ab cd", false, true, 30'000, {"ab", "cd"}},
        {"a  b", false, true, 100'000, {"a  b"}},
        {"short word", false, true, 40'000, {"shor", "t", "word"}},
        {"   ab", false, true, 30'000, {"", "ab"}},
        {"a b\n\n c ", false, true, 100'000, {"a b", "", " c "}},
        {"", false, false, 100'000, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        TableCellData cell = text_cell(c.text);
        cell.no_wrap = c.no_wrap;
        cell.break_anywhere = c.anywhere;
        EXPECT_EQ(line_texts(layout_cell_lines(cell, milli(c.width))), c.lines);
    }
    // Widths below 1 pt are laid out for 1 pt and share one cache entry.
    TableCellData cell = text_cell("ab");
    const SharedLineLayout first = layout_cell_lines(cell, milli(500));
    EXPECT_EQ(layout_cell_lines(cell, Pt{}), first);
    EXPECT_EQ(layout_cell_lines(cell, pt(-3)), first);
}

TableFlowable table_of(std::vector<TableRowData> header, std::vector<TableRowData> rows) {
    TableFlowable table(std::move(rows));
    table.with_header_rows(std::move(header));
    return table;
}

TableCellData tall(std::int64_t min_height_milli, std::uint32_t row_span) {
    TableCellData cell = text_cell("");
    cell.min_height = milli(min_height_milli);
    cell.row_span = row_span;
    return cell;
}

TableCellData line() {
    TableCellData cell = text_cell("x");
    cell.line_height = milli(14'400);
    return cell;
}

TEST(TableRows, HeightsSpansAndSpecifiedHeight) {
    const std::vector<Pt> widths{pt(100), pt(100)};
    {
        TableCellData padded = line();
        padded.edges.edit().padding[0] = padded.edges.edit().padding[2] = CssLength::absolute(pt(5));
        TableCellData floor = padded;
        floor.min_height = pt(30);
        TableCellData negative = line();
        negative.min_height = pt(-5);
        const TableFlowable table = table_of({}, {{line()}, {padded}, {floor}, {negative}});
        EXPECT_EQ(millis(layout_table_rows(table, widths, Pt{})),
                  (std::vector<std::int64_t>{14'400, 24'400, 30'000, 14'400}));
    }
    {   // Spans cross from the header rows into the body rows.
        const TableFlowable table = table_of({{line()}, {tall(72'000, 3)}}, {{line()}, {line()}});
        EXPECT_EQ(millis(layout_table_rows(table, widths, Pt{})),
                  (std::vector<std::int64_t>{14'400, 14'400, 28'800, 28'800}));
    }
    {   // Cells are taken in row order, then cell order: A (3 rows, 72 pt) before B (2 rows, 100.8 pt).
        const TableFlowable ab = table_of({}, {{tall(72'000, 3), tall(100'800, 2)}, {line()}, {line()}});
        EXPECT_EQ(millis(layout_table_rows(ab, widths, Pt{})), (std::vector<std::int64_t>{43'200, 57'600, 28'800}));
        const TableFlowable ba = table_of({}, {{tall(100'800, 2), tall(72'000, 3)}, {line()}, {line()}});
        EXPECT_EQ(millis(layout_table_rows(ba, widths, Pt{})), (std::vector<std::int64_t>{43'200, 57'600, 14'400}));
    }
    {   // Row spacing inside a span counts towards it.
        const TableFlowable table = table_of({}, {{tall(72'000, 2)}, {}});
        EXPECT_EQ(millis(layout_table_rows(table, widths, pt(10))), (std::vector<std::int64_t>{31'000, 31'000}));
    }
    {   // A specified height is shared over the rows, the first rows a thousandth more.
        TableCellData two = line();
        two.min_height = milli(28'800);
        TableFlowable table = table_of({}, {{line()}, {two}, {line()}});
        table.specified_height = pt(100);
        EXPECT_EQ(millis(layout_table_rows(table, widths, Pt{})),
                  (std::vector<std::int64_t>{28'534, 42'933, 28'533}));
        EXPECT_EQ(millis(layout_table_rows(table, widths, pt(1))),
                  (std::vector<std::int64_t>{27'200, 41'600, 27'200}));
    }
}

TEST(TableNaturalWidth, WidestLinesSpansAndSpacing) {
    auto natural = [](TableFlowable table) { return table.natural_width()->thousandths(); };
    TableCellData boxed = text_cell("abc");
    boxed.edges.edit().padding[3] = CssLength::absolute(pt(4));
    boxed.edges.edit().padding[1] = CssLength::absolute(pt(2));
    boxed.edges.edit().border_widths[3] = CssLength::absolute(pt(8));
    boxed.edges.edit().border_widths[1] = CssLength::absolute(pt(6));
    EXPECT_EQ(natural(table_of({}, {{boxed}})), 50'000);
    TableCellData sized = text_cell("abc");
    sized.width = CssLength::absolute(pt(100));
    sized.edges.edit().padding[3] = sized.edges.edit().padding[1] = CssLength::absolute(pt(20));
    EXPECT_EQ(natural(table_of({}, {{sized}})), 100'000);
    EXPECT_EQ(natural(table_of({}, {{text_cell("ab\ncdef\nx")}})), 40'000);
    // Span excess goes to the widest spanned column; both row orders give 100 pt.
    EXPECT_EQ(natural(table_of({}, {{text_cell("abc"), text_cell("a")}, {text_cell("abcdefghij", 2)}})), 100'000);
    EXPECT_EQ(natural(table_of({}, {{text_cell("abcdefghij", 2)}, {text_cell("abc"), text_cell("a")}})), 100'000);
    // Spacing adds (visible columns + 1) gaps; no rows at all is one column.
    TableFlowable empty;
    empty.border_spacing_h = CssLength::absolute(pt(3));
    EXPECT_EQ(natural(empty), 6'000);
}

TEST(TableMinContentWidth, WidestWordsWithSpacingNeverAboveTheNaturalWidth) {
    // Widest words 20 pt and 30 pt, lines 80 pt and 70 pt; 3 pt spacing around and between two columns.
    TableFlowable table = table_of({}, {{text_cell("aa bb cc"), text_cell("aaa bbb")}});
    table.border_spacing_h = CssLength::absolute(pt(3));
    EXPECT_EQ(table.min_content_width(pt(10))->thousandths(), 59'000);
    EXPECT_EQ(table.natural_width()->thousandths(), 159'000);
    // One word a cell: the minimum is the natural width.
    TableFlowable words = table_of({}, {{text_cell("abc"), text_cell("de")}});
    EXPECT_EQ(words.min_content_width(Pt{}), words.natural_width());
    // Kept spaces break only between words: the widest word, not the widest character, is the minimum.
    TableCellData kept = text_cell("aa bbb\ncc");
    kept.break_anywhere = true;
    EXPECT_EQ(table_of({}, {{kept}}).min_content_width(Pt{})->thousandths(), 30'000);
    // Fixed layout answers its natural width.
    table.layout = TableLayout::Fixed;
    EXPECT_EQ(table.min_content_width(Pt{}), table.natural_width());
}

TEST(TableCollapsedBorders, WinnersHalvesAndOuterWidths) {
    EXPECT_EQ(half_border_width(milli(1'500)).thousandths(), 750);
    EXPECT_EQ(half_border_width(milli(3'001)).thousandths(), 1'500);
    EXPECT_EQ(half_border_width(milli(3)).thousandths(), 2);
    EXPECT_EQ(half_border_width(milli(1)).thousandths(), 0);

    const quirewell::core::Color red{1, 0, 0}, blue{0, 0, 1};
    auto bordered = [&](quirewell::core::Color colour, std::uint8_t style) {
        TableCellData cell = text_cell("x");
        cell.edges.edit().border_widths.fill(CssLength::absolute(pt(2)));
        cell.edges.edit().border_colors.fill(colour);
        cell.edges.edit().border_styles.fill(style);
        return cell;
    };
    const std::vector<Pt> widths{pt(50), pt(50)};
    for (const bool rtl : {false, true}) {
        TableFlowable table = table_of({}, {{bordered(red, 0), bordered(blue, 0)}});
        table.separate_borders = false;
        table.rtl = rtl;
        const CollapsedCellBorders left = cell_collapsed_border_widths(table, 0, 0, 1, widths, table.model().rows[0][0]);
        EXPECT_EQ(left.colors[1].b, rtl ? 1.0f : 0.0f) << "rtl " << rtl;  // the right-hand cell wins only in rtl
        EXPECT_EQ(left.widths[1].thousandths(), 2'000);
    }
    {   // A hidden side suppresses a wider border; inset is returned as ridge.
        TableCellData hidden = bordered(red, 6);
        hidden.edges.edit().border_hidden[1] = true;
        TableFlowable table = table_of({}, {{hidden, bordered(blue, 3)}});
        table.separate_borders = false;
        const CollapsedCellBorders b = cell_collapsed_border_widths(table, 0, 0, 1, widths, table.model().rows[0][0]);
        EXPECT_EQ(b.widths[1], Pt{});
        EXPECT_EQ(b.styles[0], 5);  // Inset became Ridge
        // Outer widths: the 2 pt edges; half of each comes off the available width in auto layout.
        const auto outer = table_outer_border_widths(table, widths);
        EXPECT_EQ(outer[0].thousandths(), 2'000);
        EXPECT_EQ(table_inner_available_width(table, pt(100), 2).thousandths(), 98'000);
        table.separate_borders = true;
        EXPECT_EQ(table_outer_border_widths(table, widths)[0], Pt{});
        EXPECT_EQ(table_inner_available_width(table, pt(-5), 2), Pt{});
    }
}

// Tables nested thousands deep hold a model, a fragment and a cell per level for the whole render: cells and
// tables of equal values share their edge and border records (changing a copy gives it its own), and a cell
// without text keeps no text caches and lays out to the one shared empty line list.
TEST(TableCellRecords, EqualValuesShareOneRecordAndCellsWithoutTextKeepNoCaches) {
    const TableCellData a = text_cell("a");
    const TableCellData b = text_cell("b");
    EXPECT_EQ(&a.padding(), &b.padding());
    EXPECT_EQ(&a.border_colors(), &b.border_colors());
    TableCellData padded = a;
    padded.edges.edit().padding[0] = CssLength::absolute(pt(5));
    EXPECT_NE(&padded.padding(), &a.padding());
    EXPECT_EQ(a.padding()[0], CssLength::absolute(Pt{}));
    EXPECT_EQ(padded.padding()[0], CssLength::absolute(pt(5)));
    EXPECT_EQ(padded.border_widths(), a.border_widths());

    EXPECT_NE(a.caches, nullptr);
    const TableCellData empty = text_cell("");
    const TableCellData other_empty = text_cell("");
    EXPECT_EQ(empty.caches, nullptr);
    EXPECT_EQ(measure_cell_text_width(empty, ""), Pt{});
    EXPECT_EQ(measure_cell_text_width(empty, "abc").thousandths(), 30'000);  // measured without a cache
    const SharedLineLayout lines = layout_cell_lines(empty, pt(40));
    EXPECT_TRUE(lines->empty());
    EXPECT_EQ(lines, layout_cell_lines(other_empty, pt(90)));
    EXPECT_EQ(lines, no_cell_lines());

    BorderSides thick;
    thick.widths.fill(CssLength::absolute(pt(2)));
    TableFlowable first;
    TableFlowable second;
    first.border = thick;
    second.border = thick;
    EXPECT_EQ(&first.border_widths(), &second.border_widths());
    TableFlowable third = second;
    third.border.edit().styles[0] = 3;
    EXPECT_EQ(second.border_styles()[0], 0);
    EXPECT_EQ(third.border_widths(), thick.widths);
    EXPECT_EQ(TableFlowable().border_widths(), no_border_sides().widths);
}

TEST(TableModelSetters, CopyOnWriteIdsAndColumnCount) {
    const TableFlowable a;
    const TableFlowable b;
    EXPECT_EQ(b.table_id, a.table_id + 1);
    EXPECT_EQ(a.body_rows, (RowRange{0, 0}));
    EXPECT_EQ(table_column_count(a.model()), 1u);

    TableFlowable first = table_of({}, {{text_cell("a"), text_cell("b")}, {}, {}});
    TableFlowable second = first;  // a second fragment of the same model
    first.with_collapsed_columns({false, false, false, false});
    EXPECT_EQ(table_column_count(first.model()), 4u);
    EXPECT_EQ(table_column_count(second.model()), 2u);  // the other fragment still sees the old model
    first.with_row_markers(std::vector<RowMarkers>(5));
    EXPECT_EQ(first.model().row_markers.size(), 3u);
    first.with_row_markers(std::vector<RowMarkers>(1));
    EXPECT_EQ(first.model().row_markers.size(), 3u);
    TableCellData zero_span = text_cell("z", 0);
    EXPECT_EQ(table_column_count(table_of({}, {{zero_span}}).model()), 1u);
}

}  // namespace
