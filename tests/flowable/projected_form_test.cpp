#include <gtest/gtest.h>

#include "flowable/projected_form.h"

namespace {

using quirewell::core::Pt;
using quirewell::flowable::projection_grid;

TEST(ProjectionGrid, AboutOneCellPer16PointsWithinBounds) {
    struct Case {
        double width, height;
        std::uint32_t depth, columns, rows;
    };
    const Case cases[] = {
        {160, 48, 0, 10, 3}, {10, 0, 0, 2, 2},   {602, 1002, 0, 16, 16}, {161, 16.001, 0, 11, 2},
        {602, 40, 1, 4, 3},  {1e9, 1e9, 0, 16, 16}, {-5, 100, 0, 2, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height) + " at " + std::to_string(c.depth));
        const auto grid = projection_grid(quirewell::core::pt_from_f64(c.width), quirewell::core::pt_from_f64(c.height),
                                          c.depth);
        EXPECT_EQ(grid.columns, c.columns);
        EXPECT_EQ(grid.rows, c.rows);
    }
}

}  // namespace
