/*
 * Checks how projection_grid turns a stray distance and a nesting depth into a square grid,
 * including its limits.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "paint/projected_form.h"

namespace {

using quirewell::paint::projection_grid;

TEST(ProjectionGrid, FinerAsTheProjectionBendsMore) {
    struct Case {
        double stray;
        std::uint32_t depth, cells;
    };
    // The count is the root of stray / 0.2, rounded up: 1.8 gives 3. It stops at 16, or 4 at depth
    // 1, also for infinity and NaN.
    const Case cases[] = {
        {0.0, 0, 1},   {0.2, 0, 1},   {0.2001, 0, 2}, {0.8, 0, 2},  {1.8, 0, 3},
        {51.2, 0, 16}, {500, 0, 16},  {500, 1, 4},    {1.8, 1, 3},  {std::numeric_limits<double>::infinity(), 0, 16},
        {std::nan(""), 1, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.stray) + " at " + std::to_string(c.depth));
        const auto grid = projection_grid(c.stray, c.depth);
        EXPECT_EQ(grid.columns, c.cells);
        EXPECT_EQ(grid.rows, c.cells);
    }
}

}  // namespace
