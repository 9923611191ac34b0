// Pictures of filtered forms placed on the 300 dpi grid: whole multiples of 25 pixels take the one-matrix form.

#include <gtest/gtest.h>

#include <limits>

#include "pdf/pdf_filtered_form.h"

namespace quirewell::pdf {
namespace {

TEST(FilteredFormPicture, AlignedTo25Grid) {
    struct Case {
        double x, y;
        std::uint32_t width, height;
        bool aligned;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const Case cases[] = {
        {25, 50, 100, 25, true},        {0, 0, 25, 25, true},      {-25, -50, 25, 25, true},
        {25.000001, 50, 25, 25, true},  {25.001, 50, 25, 25, false}, {26, 50, 25, 25, false},
        {25, 50, 26, 25, false},        {25, 50, 25, 24, false},   {nan, 0, 25, 25, false},
        {0, std::numeric_limits<double>::infinity(), 25, 25, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << " " << c.y << " " << c.width << " " << c.height);
        EXPECT_EQ(aligned_to_25_grid(c.x, c.y, c.width, c.height), c.aligned);
    }
}

}  // namespace
}  // namespace quirewell::pdf
