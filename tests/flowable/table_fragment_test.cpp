// Table fragments measured, split and drawn: worked examples of the cut between body rows (heights, spacing,
// forced breaks, row-span groups, repeated headers), the row tops of a drawn fragment and its section tags.
// Cells are empty and take their height from their minimum height, so no font is measured.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/canvas.h"
#include "core/draw_command.h"
#include "flowable/table_flowable.h"
#include "flowable/flowable_kind.h"
#include "flowable/table_layout.h"

namespace {

using namespace quirewell::flowable;
using quirewell::core::CssLength;
using quirewell::core::pt_from_milli;
namespace cmd = quirewell::core::cmd;

Pt pt(double v) { return quirewell::core::pt_from_f64(v); }

TableCellData cell(double min_height, std::uint32_t row_span = 1) {
    TableCellData::Init init;
    init.padding.fill(CssLength::absolute(Pt{}));
    init.border_widths.fill(CssLength::absolute(Pt{}));
    init.background = quirewell::core::Color{0.5f, 0.5f, 0.5f};
    init.structure_role = quirewell::core::SharedText(std::string("TD"));
    TableCellData c = TableCellData::make(std::move(init));
    c.min_height = pt(min_height);
    c.row_span = row_span;
    return c;
}

TableCellData placeholder() {
    TableCellData c = make_span_placeholder(cell(0));
    return c;
}

// One column, one row per height; an optional header row of `header` pt.
TableFlowable table_of(std::vector<double> heights, double header = 0, double spacing = 0) {
    std::vector<TableRowData> rows;
    for (double h : heights) rows.push_back({cell(h)});
    TableFlowable t(std::move(rows));
    if (header > 0) t.with_header_rows({{cell(header)}});
    t.border_spacing_h = t.border_spacing_v = CssLength::absolute(pt(spacing));
    return t;
}

std::optional<std::uint32_t> cut(const TableFlowable& t, double avail) {
    SplitResult parts = t.split(pt(300), pt(avail));
    if (!parts) return std::nullopt;
    const auto& first = dynamic_cast<const TableFlowable&>(*parts->fits);
    const auto& rest = dynamic_cast<const TableFlowable&>(*parts->rest);
    EXPECT_EQ(first.body_rows.end, rest.body_rows.start);
    return first.body_rows.end;
}

TEST(TableFragment, CutBetweenBodyRows) {
    struct Case {
        double header, spacing, avail;
        std::optional<std::uint32_t> k;
    };
    // Header 10 pt, body rows 20, 30, 40, 50, 60 pt.
    const Case cases[] = {
        {10, 0, 60, 2},        // rows 0 and 1 fit exactly
        {10, 0, 59.999, 1},    // one thousandth less
        {10, 3, 72, 2},        // candidates 39, 72 and 115 pt
        {10, 3, 71.999, 1},
        {10, 0, 1000, std::nullopt},  // everything fits
        {0, 0, 10, std::nullopt},     // no header: nothing fits, nothing to cut
    };
    for (const Case& c : cases) {
        const TableFlowable t = table_of({20, 30, 40, 50, 60}, c.header, c.spacing);
        EXPECT_EQ(cut(t, c.avail), c.k) << c.header << " " << c.spacing << " " << c.avail;
    }
}

TEST(TableFragment, WrapCountsRowsSpacingAndForcedBreaks) {
    TableFlowable t = table_of({20, 30, 40}, 10, 2);
    // 100 pt of rows and 5 gaps of 2 pt: above, below and between the four rows.
    EXPECT_EQ(t.wrap(pt(300), pt(1000)).height, pt(110));
    EXPECT_EQ(t.wrap(pt(300), pt(1000)).width, pt(300));
    std::vector<BreakProperties> breaks(3);
    breaks[1].break_before = BreakCode::Page;
    t.with_row_breaks(breaks);
    EXPECT_EQ(t.wrap(pt(300), kUnboundedHeight).height, pt(110 + 792));
    EXPECT_EQ(t.wrap(pt(300), pt(0.5)).height, pt(111));
    // The cut falls at the forced row although everything would fit.
    EXPECT_EQ(cut(t, 5000), 1u);
}

TEST(TableFragment, HeaderOnlyFirstPartOnlyWhenTheHeaderIsNotShownAgain) {
    // The first body row does not fit under the header.
    TableFlowable t = table_of({200, 20}, 10);
    t.repeat_header = false;
    SplitResult parts = t.split(pt(300), pt(100));
    ASSERT_TRUE(parts);
    const auto& first = dynamic_cast<const TableFlowable&>(*parts->fits);
    const auto& rest = dynamic_cast<const TableFlowable&>(*parts->rest);
    EXPECT_EQ(first.body_rows, (RowRange{0, 0}));
    EXPECT_TRUE(first.include_header);
    EXPECT_FALSE(rest.include_header);
    EXPECT_FALSE(rest.header_is_original);
    EXPECT_FALSE(first.footer_is_original);
    // Repeating the header would give the same fragment back on every page: no split.
    t.repeat_header = true;
    EXPECT_FALSE(t.split(pt(300), pt(100)));
}

TEST(TableFragment, RowSpanGroupMovesTheCut) {
    // Column 0: a cell spanning rows 1 to 3; column 1: rows of 20, 30, 40, 50, 60 pt.
    std::vector<TableRowData> rows = {{cell(0), cell(20)},
                                      {cell(0, 3), cell(30)},
                                      {placeholder(), cell(40)},
                                      {placeholder(), cell(50)},
                                      {cell(0), cell(60)}};
    TableFlowable t(std::move(rows));
    EXPECT_EQ(cut(t, 60), 1u);  // the plain cut at row 2 moves to the group's first row
    EXPECT_EQ(cut(t, 40), 1u);  // cut at row 1: not inside the group
}

TEST(TableFragment, DrawnRowTopsAndSections) {
    TableFlowable t = table_of({10, 20, 30}, 0, 2);
    t.structure_role = quirewell::core::SharedText(std::string("Table"));
    quirewell::core::Canvas canvas(pt(600), pt(800));
    t.draw(canvas, pt(50), pt(100), pt(300), pt(800));
    std::vector<std::int64_t> tops;
    std::vector<std::string> roles;
    for (const auto& c : canvas.commands()) {
        if (const auto* r = c.get_if<cmd::DrawRect>()) tops.push_back(r->y.thousandths());
        if (const auto* b = c.get_if<cmd::BeginTag>()) roles.push_back(b->role.str());
    }
    EXPECT_EQ(tops, (std::vector<std::int64_t>{102'000, 114'000, 136'000}));
    EXPECT_EQ(roles, (std::vector<std::string>{"Table", "TBody", "TR", "TD", "TR", "TD", "TR", "TD"}));
}

TEST(TableFragment, RepeatedHeaderIsAnArtifact) {
    TableFlowable t = table_of({10, 20}, 5);
    t.structure_role = quirewell::core::SharedText(std::string("Table"));
    t.semantics = std::make_shared<const TableSemanticNode>();
    for (bool original : {true, false}) {
        t.header_is_original = original;
        quirewell::core::Canvas canvas(pt(600), pt(800));
        t.draw(canvas, Pt{}, Pt{}, pt(300), pt(800));
        std::string kinds;
        for (const auto& c : canvas.commands()) {
            if (c.get_if<cmd::BeginArtifact>()) kinds += "A";
            if (const auto* b = c.get_if<cmd::BeginTag>(); b && b->role.view() == "THead") kinds += "H";
            if (c.get_if<cmd::EndMarkedContent>()) kinds += "E";
        }
        EXPECT_EQ(kinds, original ? "H" : "AHE");
    }
}

// Nested cell content with one footnote, told apart by its area spacing.
class NoteStub final : public FlowableKind<NoteStub> {
public:
    static constexpr std::string_view kTypeName = "NoteStub";
    explicit NoteStub(int id) : id_(id) {}
    FootnoteList footnotes() const override {
        FootnoteList list(1);
        list[0].area_spacing = Pt::from_int(id_);
        return list;
    }

private:
    int id_;
};

TEST(TableFragment, FootnotesOfTheShownRowsInRowAndCellOrder) {
    auto with_note = [](int id) {
        TableCellData c = cell(10);
        c.content = FlowableBox(std::make_unique<NoteStub>(id));
        return c;
    };
    TableFlowable t(std::vector<TableRowData>{{with_note(1), with_note(2)}, {cell(10), with_note(3)}, {with_note(4)}});
    t.with_header_rows({{with_note(9)}});
    auto ids = [](const TableFlowable& f) {
        std::vector<std::int64_t> out;
        for (const FootnoteEntry& e : f.footnotes()) out.push_back(e.area_spacing.thousandths() / 1000);
        return out;
    };
    EXPECT_EQ(ids(t), (std::vector<std::int64_t>{9, 1, 2, 3, 4}));
    t.body_rows = {1, 2};
    t.include_header = false;
    EXPECT_EQ(ids(t), (std::vector<std::int64_t>{3}));
}

TEST(TableFragment, CellPlacementAcrossColumnsAndDirections) {
    // Columns of 10, 20 and 30 pt with 2 pt spacing fill 68 pt exactly; the grid starts at x = 100.
    auto sized = [](double w) {
        TableCellData c = cell(5);
        c.width = CssLength::absolute(pt(w));
        return c;
    };
    struct Case {
        std::vector<std::uint32_t> spans;
        bool rtl;
        std::vector<std::int64_t> xs;
    };
    const Case cases[] = {
        {{1, 1, 1}, false, {102'000, 114'000, 136'000}},
        {{2, 1}, false, {102'000, 136'000}},
        {{1, 1, 1}, true, {156'000, 134'000, 102'000}},
        {{5}, false, {102'000}},  // a span past the grid is clamped to it
    };
    for (const Case& c : cases) {
        TableRowData sizes = {sized(10), sized(20), sized(30)};
        TableRowData row;
        for (std::uint32_t s : c.spans) {
            TableCellData k = cell(5);
            k.col_span = s;
            row.push_back(k);
        }
        TableFlowable t(std::vector<TableRowData>{sizes, row});
        t.border_spacing_h = t.border_spacing_v = CssLength::absolute(pt(2));
        t.rtl = c.rtl;
        t.body_rows = {1, 2};
        quirewell::core::Canvas canvas(pt(600), pt(800));
        t.draw(canvas, pt(100), Pt{}, pt(68), pt(800));
        std::vector<std::int64_t> xs;
        for (const auto& command : canvas.commands())
            if (const auto* r = command.get_if<cmd::DrawRect>()) xs.push_back(r->x.thousandths());
        EXPECT_EQ(xs, c.xs) << c.rtl << " " << c.spans.size();
    }
}

// The models' memo lock excludes: increments under it from several threads all count, and a memo's first callers
// racing on an empty cell see one fill, the others waiting for it and getting its record.
TEST(TableFragment, MemoLocksExcludeAndFirstCallersShareOneFill) {
    MemoMutex lock;
    std::uint64_t count = 0;
    SharedOnceCell<int> cell;
    std::atomic<int> fills{0};
    std::vector<std::shared_ptr<const int>> seen(6);
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < seen.size(); ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 20000; ++i) {
                std::lock_guard<MemoMutex> guard(lock);
                ++count;
            }
            seen[t] = cell.get_or_fill([&] {
                ++fills;
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
                return 7;
            });
        });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(count, 6u * 20000u);
    EXPECT_EQ(fills.load(), 1);
    for (const auto& value : seen) {
        ASSERT_NE(value, nullptr);
        EXPECT_EQ(value, seen.front());
        EXPECT_EQ(*value, 7);
    }
}

}  // namespace
