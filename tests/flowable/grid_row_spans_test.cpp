// Row heights of grids with items spanning rows: the excess of a spanning item over its rows is spread over them
// as CSS Grid sizes intrinsic tracks (the cases' rows and heights are the ones headless Chromium lays out).

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fake_flowables.h"
#include "flowable/flex_flowable.h"

namespace {

using namespace quirewell::flowable;
using namespace quirewell::flowable::testing;

struct Row {
    double height;
    char kind;  // 's': sized by its own items, 'u': no item of its own, 'f': fixed length
};

TEST(GridRowSpans, ExcessSpreadOverCoveredRows) {
    struct Case {
        std::string name;
        std::vector<Row> rows;
        std::vector<GridRowSpanItem> spans;
        double gap;
        std::vector<std::int64_t> expected;  // thousandths
    };
    const Case cases[] = {
        {"rows sized by their items share the excess equally",
         {{40, 's'}, {50, 's'}},
         {{0, 2, pts(100)}},
         6,
         {42'000, 52'000}},
        {"a row without items of its own takes all of it",
         {{40, 's'}, {0, 'u'}},
         {{0, 2, pts(100)}},
         0,
         {40'000, 60'000}},
        {"empty rows share with the remainder last",
         {{0, 'u'}, {0, 'u'}, {0, 'u'}},
         {{0, 3, pts(100)}},
         0,
         {33'333, 33'333, 33'334}},
        {"a fixed row never grows", {{20, 's'}, {30, 'f'}, {10, 's'}}, {{0, 3, pts(150)}}, 5, {60'000, 30'000, 50'000}},
        {"fewer rows first: the two-row item sizes the empty row, the three-row item then grows all",
         {{30, 's'}, {0, 'u'}, {20, 's'}, {25, 's'}},
         {{0, 3, pts(200)}, {0, 2, pts(90)}},
         4,
         {58'667, 84'667, 48'666, 25'000}},
        {"items of one span count plan against the same rows, each row taking the largest increase",
         {{10, 's'}, {10, 's'}, {10, 's'}},
         {{1, 2, pts(60)}, {0, 2, pts(40)}},
         0,
         {20'000, 30'000, 30'000}},
        {"a span past the last row is cut there", {{10, 's'}}, {{0, 3, pts(50)}}, 8, {50'000}},
        {"an item that already fits changes nothing", {{40, 's'}, {50, 's'}}, {{0, 2, pts(96)}}, 6, {40'000, 50'000}},
        {"only fixed rows: nothing grows", {{10, 'f'}, {10, 'f'}}, {{0, 2, pts(90)}}, 0, {10'000, 10'000}},
        {"a span starting past the rows is ignored", {{10, 's'}}, {{4, 2, pts(90)}}, 0, {10'000}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Pt> heights;
        std::vector<std::uint8_t> growable;
        std::vector<std::uint8_t> sized;
        for (const Row& r : c.rows) {
            heights.push_back(pts(r.height));
            growable.push_back(r.kind != 'f');
            sized.push_back(r.kind != 'u');
        }
        grid_distribute_row_spans(heights, growable, sized, c.spans, pts(c.gap));
        std::vector<std::int64_t> got;
        for (Pt h : heights) got.push_back(h.thousandths());
        EXPECT_EQ(got, c.expected);
    }
}

}  // namespace
