/*
 * Pins down two helpers with fixed inputs: one carries an optional split result over into a grid
 * row split, the other picks a size from a stored size and the space offered.
 */
#include "flowable/kind_glue.h"

#include <gtest/gtest.h>

#include "fake_flowables.h"

namespace {

using namespace quirewell::flowable;
using namespace quirewell::flowable::testing;

TEST(KindGlue, GridRowSplitFromAnOrdinarySplit) {
    EXPECT_FALSE(grid_row_split_from(std::nullopt).has_value());
    auto box = FakeBox::make("cell", pts(10), pts(50));
    box->split_at = pts(20);
    // The 50 pt box is cut at 20, so heights of 20 and 30 show which part landed in which field.
    GridRowSplitResult split = grid_row_split_from(box->split(pts(10), pts(30)));
    ASSERT_TRUE(split.has_value());
    EXPECT_TRUE(split->flag);
    EXPECT_EQ(split->fits->wrap(pts(10), pts(99)).height, pts(20));
    EXPECT_EQ(split->rest->wrap(pts(10), pts(99)).height, pts(30));
}

TEST(KindGlue, ReplacedItemSize) {
    const Size stored{pts(120), pts(80)};
    struct Case {
        const char* what;
        bool fill;
        Pt avail_w, avail_h;
        Size expected;
    };
    // Each axis falls back to its stored length separately: 1000000001 by 5 gives 120 by 5. The
    // limit itself is still accepted.
    const Case cases[] = {
        {"fill flag clear", false, pts(300), pts(400), stored},
        {"fill within range", true, pts(300), pts(400), {pts(300), pts(400)}},
        {"zero width keeps the stored width", true, Pt{}, pts(400), {pts(120), pts(400)}},
        {"negative height keeps the stored height", true, pts(300), pts(-1), {pts(300), pts(80)}},
        {"exactly the limit", true, kUnboundedHeight, kUnboundedHeight, {kUnboundedHeight, kUnboundedHeight}},
        {"beyond the limit", true, Pt::from_int(1000000001), pts(5), {pts(120), pts(5)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(replaced_item_size(c.fill, stored, c.avail_w, c.avail_h), c.expected);
    }
}

}  // namespace
