// Rows taller than a page cut across pages: where the first slice begins, what every later page shows, and the
// shape of what is left (one level deep however many rows were cut).
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "flowable/compiled_fragment_surface_flowable.h"
#include "flowable/container_flowable.h"
#include "flowable/table_flowable.h"
#include "flowable/table_slices.h"

// A named namespace: in a unity batch every anonymous namespace is one, and other table tests define pt() and
// cell() too.
namespace sliced_rows_test {

using namespace quirewell::flowable;
using quirewell::core::CssLength;
using quirewell::core::SharedText;

Pt pt(double v) { return quirewell::core::pt_from_f64(v); }

TableCellData cell(double min_height) {
    TableCellData::Init init;
    init.padding.fill(CssLength::absolute(Pt{}));
    init.border_widths.fill(CssLength::absolute(Pt{}));
    init.structure_role = SharedText(std::string("TD"));
    TableCellData c = TableCellData::make(std::move(init));
    c.min_height = pt(min_height);
    return c;
}

TableFlowable table(const std::vector<double>& heights, bool header) {
    std::vector<TableRowData> rows;
    for (double h : heights) rows.push_back({cell(h)});
    TableFlowable t(std::move(rows));
    t.border_spacing_h = t.border_spacing_v = CssLength::absolute(Pt{});
    if (header) t.with_header_rows({{cell(20)}});
    t.repeat_header = true;
    return t;
}

// What a page shows of a split's first part: the pieces stacked in it, in order, by kind.
std::vector<std::string> kinds(const Flowable& f) {
    if (const auto* c = dynamic_cast<const ContainerFlowable*>(&f)) {
        std::vector<std::string> out;
        for (const FlowablePtr& child : c->children) out.push_back(std::string(child->type_name()));
        return out;
    }
    return {std::string(f.type_name())};
}

const std::string kTable(TableFlowable::kTypeName), kWindow(CompiledFragmentSurfaceFlowable::kTypeName);

TEST(TableSlices, TallRowBeginsBelowTheRowsBeforeItAndTheHeaderHeadsEveryLaterPage) {
    const FrameHeightScope frame(pt(100));
    const TableFlowable t = table({30, 230, 10, 30}, true);
    // 60 pt left on the page: the header and the short row take 50, the tall row's first slice the last 10.
    SplitResult parts = t.split(pt(200), pt(60));
    ASSERT_TRUE(parts);
    EXPECT_EQ(kinds(*parts->fits), std::vector<std::string>{kWindow});
    EXPECT_EQ(parts->fits->wrap(pt(200), pt(60)).height, pt(60));
    // Each later page: the header again, then 80 pt of the row; the rows after it follow its last slice, as far
    // as they fit, without a header of their own.
    FlowablePtr rest = std::move(parts->rest);
    std::vector<std::vector<std::string>> pages;
    while (rest && rest->type_name() == SlicedRowsFlowable::kTypeName && pages.size() < 8) {
        SplitResult next = rest->split(pt(200), pt(100));
        ASSERT_TRUE(next);
        EXPECT_LE(next->fits->wrap(pt(200), pt(100)).height, pt(100));
        pages.push_back(kinds(*next->fits));
        rest = std::move(next->rest);
    }
    const std::vector<std::vector<std::string>> want = {{kTable, kWindow}, {kTable, kWindow}, {kTable, kWindow, kTable}};
    EXPECT_EQ(pages, want);
    // The last row begins the next page, below the header.
    const auto* last = dynamic_cast<const TableFlowable*>(rest.get());
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(last->body_rows.start, 3u);
    EXPECT_TRUE(last->include_header);
}

TEST(TableSlices, RowThatFitsAPageOrAvoidsBreaksMovesOnWhole) {
    const FrameHeightScope frame(pt(100));
    struct Case {
        const char* label;
        std::vector<double> heights;
        bool avoid;
    };
    for (const Case& c : {Case{"fits an empty page", {30, 90}, false}, Case{"avoids breaks", {30, 250}, true}}) {
        SCOPED_TRACE(c.label);
        TableFlowable t = table(c.heights, false);
        if (c.avoid) {
            std::vector<BreakProperties> breaks(2);
            breaks[1].break_inside = BreakCode::Avoid;
            t.with_row_breaks(std::move(breaks));
        }
        SplitResult parts = t.split(pt(200), pt(60));
        ASSERT_TRUE(parts);
        const auto* first = dynamic_cast<const TableFlowable*>(parts->fits.get());
        ASSERT_NE(first, nullptr);
        EXPECT_EQ(first->body_rows.end, 1u);
    }
}

TEST(TableSlices, ManyTallRowsLeaveARestOneLevelDeep) {
    // Every row 250 pt on 100 pt pages: each page's rest is a table fragment or a sliced rest holding one, never
    // a box around the rest of the page before.
    const FrameHeightScope frame(pt(100));
    FlowablePtr rest = std::make_unique<TableFlowable>(table(std::vector<double>(200, 250), true));
    int pages = 0;
    while (rest && pages < 2000) {
        SplitResult next = rest->split(pt(200), pt(100));
        if (!next) break;
        ++pages;
        rest = std::move(next->rest);
        const std::string kind(rest->type_name());
        ASSERT_TRUE(kind == kTable || kind == SlicedRowsFlowable::kTypeName) << kind << " on page " << pages;
        if (const auto* sliced = dynamic_cast<const SlicedRowsFlowable*>(rest.get()); sliced && sliced->after) {
            EXPECT_FALSE(sliced->after->include_header);
        }
    }
    // 200 rows of 250 pt below a 20 pt header on each page: 80 pt of rows a page.
    EXPECT_GE(pages, 200 * 250 / 80 - 1);
    EXPECT_LE(pages, 200 * 250 / 80 + 2);
}

}  // namespace sliced_rows_test
