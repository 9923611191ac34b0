// Cell rows laid out for drawing and one line of cell text drawn without a font registry (every character 0.6 em:
// 5 pt at a font size of 8.333 pt, a tab 8 spaces = 40 pt).
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "core/canvas.h"
#include "core/draw_command.h"
#include "flowable/table_layout.h"

namespace {

using namespace quirewell::flowable;
using quirewell::core::CssLength;
using quirewell::core::pt_from_milli;
namespace cmd = quirewell::core::cmd;

TableCellData cell_of(std::string text, std::int64_t font_size_milli) {
    TableCellData::Init init;
    init.text = std::move(text);
    auto style = std::make_shared<quirewell::core::TextStyle>();
    style->font_size = pt_from_milli(font_size_milli);
    init.text_style = style;
    init.padding.fill(CssLength::absolute(Pt{}));
    init.border_widths.fill(CssLength::absolute(Pt{}));
    return TableCellData::make(std::move(init));
}

// The x of every string drawn, in thousandths, with its text.
std::vector<std::pair<std::int64_t, std::string>> strings(const quirewell::core::Canvas& canvas) {
    std::vector<std::pair<std::int64_t, std::string>> out;
    for (const auto& c : canvas.commands())
        if (const auto* s = c.get_if<cmd::DrawString>()) out.emplace_back(s->x.thousandths(), s->text);
    return out;
}

TEST(TableCellDraw, TabStopsFromTheLineStart) {
    struct Case {
        const char* text;
        std::vector<std::pair<std::int64_t, std::string>> drawn;
    };
    const Case cases[] = {
        {"a\tb", {{10'000, "a"}, {50'000, "b"}}},
        {"\tab", {{50'000, "ab"}}},
        {"a\t\tb", {{10'000, "a"}, {90'000, "b"}}},
        {"abcdefghij\tk", {{10'000, "abcdefghij"}, {90'000, "k"}}},
        {"a\tb\t", {{10'000, "a"}, {50'000, "b"}}},
        {"\t", {}},
        {"ab\tcd\t\te", {{10'000, "ab"}, {50'000, "cd"}, {130'000, "e"}}},
        {"", {{10'000, ""}}},  // an empty line still draws its (empty) string
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        quirewell::core::Canvas canvas(Pt::from_int(600), Pt::from_int(800));
        const TableCellData cell = cell_of(c.text, 8'333);
        draw_cell_inline_content(cell, canvas, Pt::from_int(10), Pt::from_int(20), c.text);
        EXPECT_EQ(strings(canvas), c.drawn);
    }
}

TEST(TableCellDraw, RowLayoutForDrawing) {
    // 100 pt column, separate borders, padding 1, 2, 3, 4 pt and 0.5 pt borders, three 12 pt lines: the lines are
    // laid out for 93 pt and the row is 41 pt high.
    TableCellData cell = cell_of("aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", 8'333);  // 250 pt of text
    for (int i = 0; i < 4; ++i) cell.edges.edit().padding[i] = CssLength::absolute(Pt::from_int(i + 1));
    cell.edges.edit().border_widths.fill(CssLength::absolute(pt_from_milli(500)));
    cell.line_height = Pt::from_int(12);
    const std::vector<Pt> widths{Pt::from_int(100)};
    TableFlowable table({{cell}});
    const RowDrawLayout row = layout_table_cells_for_draw(table, 0, table.model().rows[0], widths);
    ASSERT_EQ(row.cell_lines.size(), 1u);
    EXPECT_EQ(row.cell_lines[0]->size(), 3u);  // 18 characters (90 pt) a line
    EXPECT_EQ(row.height.thousandths(), 41'000);
    EXPECT_EQ(row.cell_lines[0], layout_cell_lines(table.model().rows[0][0], Pt::from_int(93)));  // shared, not copied
    // A collapsed row: its collapsed height and no entries; an empty width list: a 0-high row.
    TableCellData collapsed = cell;
    collapsed.row_collapsed = true;
    EXPECT_TRUE(layout_table_cells_for_draw(table, 0, std::vector<TableCellData>{collapsed}, widths).cell_lines.empty());
    EXPECT_EQ(layout_table_cells_for_draw(table, 0, table.model().rows[0], {}).height, Pt{});
}

}  // namespace
