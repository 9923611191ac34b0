// Grids whose auto-fill columns are counted at layout, for the width the box gets.

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "fake_flowables.h"
#include "flowable/flex_flowable.h"
#include "flowable/spacer.h"

namespace {

using namespace quirewell::flowable;
using namespace quirewell::flowable::testing;

// Equal minimum and maximum lengths make the track fixed: it neither shrinks nor grows with its
// content.
GridTrack fixed_track(double points) {
    GridTrack t;
    t.min.kind = t.max.kind = GridBreadth::Kind::Length;
    t.min.length = t.max.length = CssLength::absolute(pts(points));
    return t;
}

// The four lists run in parallel, one entry per track of the pattern, so a track added to one has
// to be added to the others.
GridAutoFill fill_of(std::vector<double> lengths, bool fit, std::uint32_t items) {
    GridAutoFill fill;
    for (double l : lengths) {
        fill.pattern.push_back(fixed_track(l));
        fill.pattern_lengths.push_back(CssLength::absolute(pts(l)));
        fill.grow.push_back(0.0f);
        fill.basis.push_back(CssLength::absolute(pts(l)));
    }
    fill.auto_fit = fit;
    fill.item_count = items;
    return fill;
}

TEST(GridAutoFill, Repetitions) {
    // Four 100 pt tracks and three gaps take 430 pt, and a fifth would need 540 of the 530. The
    // pair of 100 and 50 takes 170n - 10 pt for n repetitions, so five fit in 1000 (840) and six
    // don't (1010). Auto-fit needs only two pairs for three items. Too little width still gives
    // one repetition, and 100,000 tiny tracks are cut to 4096.
    const struct {
        const char* name;
        GridAutoFill fill;
        double width;
        double gap;
        // Counts repetitions of the whole pattern, not columns: five repetitions of a two-track
        // pattern are ten columns.
        std::uint32_t repetitions;
    } rows[] = {
        {"100pt in 530pt with 10pt gaps", fill_of({100}, false, 3), 530, 10, 4},
        {"narrower than one track", fill_of({100}, false, 3), 50, 0, 1},
        {"a negative width", fill_of({100}, false, 3), -20, 0, 1},
        {"a two-track pattern", fill_of({100, 50}, false, 3), 1000, 10, 5},
        {"auto-fit stops at the items", fill_of({100, 50}, true, 3), 1000, 10, 2},
        {"a thousandth of a point stops at the cap", fill_of({0.001}, false, 3), 100, 0, 4096},
        {"zero-width tracks count once", fill_of({0}, false, 3), 100, 0, 1},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(grid_auto_fill_repetitions(row.fill, pts(row.width), pts(row.gap), pts(12), pts(12)),
                  row.repetitions);
    }
}

TEST(GridAutoFill, ColumnsSettledPerWidth) {
    // Five cells of content and three spacers from conversion.
    std::vector<FlexItem> items;
    // Eight items fill two rows of four, matching the column count of 4 set below; the spacers are
    // padding that a different width may need more or less of.
    for (int i = 0; i < 8; ++i) {
        FlexItem item;
        if (i < 5) {
            item.child = FlowableBox(FakeBox::make("c" + std::to_string(i), pts(10), pts(20)));
        } else {
            item.child = FlowableBox(std::make_unique<Spacer>(Pt{}, BreakProperties{}));
        }
        items.push_back(std::move(item));
    }
    FlexFlowable grid(std::move(items), false, JustifyContent::FlexStart, AlignItems::Stretch, AlignContent::FlexStart,
                      CssLength::absolute(pts(10)), true, pts(12), pts(12));
    grid.column_count = 4;
    // The item count is 5, the real cells only, so the padding can be worked out anew for each
    // width.
    GridAutoFill fill = fill_of({100}, false, 5);
    // Rows are 30 pt although the cells are 20 pt high, so the expected heights come from the
    // tracks and gaps.
    fill.auto_rows = {fixed_track(30)};
    grid.auto_fill = std::make_shared<const GridAutoFill>(fill);
    // The fields above were changed after construction, so earlier cached answers have to be
    // dropped before the first layout.
    grid.reset_cache();
    // 530 pt holds 4 columns, so 5 cells are padded to 8 and two rows give 30 + 10 + 30 = 70. 320
    // pt is exactly 3 × 100 + 2 × 10 and still holds 3. One column needs five rows, 150 + 40 =
    // 190. In 1000 pt nine columns take 980, leaving a single row of 30.
    const struct {
        double width;
        std::uint32_t columns;
        std::size_t items;
        double height;
    } rows[] = {{530, 4, 8, 70}, {320, 3, 6, 70}, {100, 1, 5, 190}, {1000, 9, 9, 30}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.width);
        const std::shared_ptr<const FlexFlowable> settled = grid.with_columns_for(pts(row.width));
        EXPECT_EQ(settled->column_count, std::optional<std::uint32_t>(row.columns));
        EXPECT_EQ(settled->column_tracks.size(), row.columns);
        EXPECT_EQ(settled->items.size(), row.items);
        // The settled grid has no auto-fill left, so laying it out can't start another count.
        EXPECT_FALSE(settled->auto_fill);
        // Padding fills the last row, so this division has no remainder.
        EXPECT_EQ(settled->row_tracks.size(), row.items / row.columns);
        EXPECT_EQ(grid.wrap(pts(row.width), pts(1000)).height.thousandths(), pts(row.height).thousandths());
    }
    // The same width is answered from the cache.
    EXPECT_EQ(grid.with_columns_for(pts(1000)).get(), grid.with_columns_for(pts(1000)).get());
}

// Stands in for the conversion of a grid whose items are placed by their lines: one 50 pt column per 100 pt of
// width offered, one 20 pt tall cell per column.
class FakeRebuild final : public GridRebuilder {
public:
    std::unique_ptr<FlexFlowable> grid_for(Pt avail_w) const override {
        ++calls;
        // Integer division drops the part below 100 pt: 350 pt gives 3 columns and 120 pt gives 1.
        // Widths under 100 pt are raised to one column.
        const std::uint32_t columns = std::uint32_t(std::max<std::int64_t>(1, avail_w.thousandths() / 100'000));
        std::vector<FlexItem> items;
        for (std::uint32_t c = 0; c < columns; ++c) {
            FlexItem item;
            item.child = FlowableBox(FakeBox::make("c" + std::to_string(c), pts(10), pts(20)));
            items.push_back(std::move(item));
        }
        auto grid =
            std::make_unique<FlexFlowable>(std::move(items), false, JustifyContent::FlexStart, AlignItems::Stretch,
                                           AlignContent::FlexStart, CssLength(), true, pts(12), pts(12));
        grid->column_count = columns;
        grid->column_tracks.assign(columns, fixed_track(50));
        grid->reset_cache();
        return grid;
    }
    // Mutable because grid_for() is const; the count lets the test tell a cached grid from a new
    // conversion.
    mutable int calls = 0;
};

TEST(GridAutoFill, PlacedItemsConvertedAgainPerWidth) {
    auto rebuild = std::make_shared<FakeRebuild>();
    GridAutoFill fill;
    fill.rebuild = rebuild;
    // The outer grid has no items of its own, so the columns seen below can come only from the
    // rebuilder.
    std::vector<FlexItem> none;
    FlexFlowable grid(std::move(none), false, JustifyContent::FlexStart, AlignItems::Stretch, AlignContent::FlexStart,
                      CssLength(), true, pts(12), pts(12));
    grid.column_count = 1;
    grid.auto_fill = std::make_shared<const GridAutoFill>(fill);
    grid.reset_cache();
    EXPECT_EQ(grid.with_columns_for(pts(350))->column_count, std::optional<std::uint32_t>(3));
    EXPECT_EQ(grid.with_columns_for(pts(350)).get(), grid.with_columns_for(pts(350)).get());
    // Three requests at 350 pt led to one conversion; the next width needs a second.
    EXPECT_EQ(rebuild->calls, 1);
    EXPECT_EQ(grid.with_columns_for(pts(120))->column_count, std::optional<std::uint32_t>(1));
    EXPECT_EQ(rebuild->calls, 2);
    // A copy drawn stretched by its parent keeps its imposed height in the grids it converts.
    FlowablePtr stretched = grid.derived_copy_78();
    // A cast to a reference throws if the copy is of another type, which ends the test here.
    const auto& copy = dynamic_cast<const FlexFlowable&>(*stretched);
    EXPECT_TRUE(copy.with_columns_for(pts(350))->definite_height);
    // 20 pt is 26.67 CSS pixels, raised to 27, and 27 × 0.75 = 20.25 pt.
    EXPECT_EQ(grid.wrap(pts(350), pts(1000)).height.thousandths(), 20'250);  // 20 pt on whole CSS pixels
}

}  // namespace
