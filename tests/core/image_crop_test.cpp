/*
 * Checks the two geometry steps for placing a cropped image: snapping an origin to the CSS pixel
 * grid, and mapping a pixel crop onto the box the whole image is drawn in.
 */
#include "core/image_crop.h"

#include <gtest/gtest.h>

namespace quirewell::core {
namespace {

TEST(ImageCrop, SnapsOriginToWholeCssPixels) {
    struct Case {
        std::int64_t milli, snapped;
    };
    // One CSS pixel is 0.75 pt, or 750 thousandths. 10'400 / 750 is about 13.87, which rounds to
    // 14 pixels or 10'500; exact halves such as 375 and 1'125 go away from zero, so negative
    // origins mirror positive ones.
    const Case cases[] = {{10'400, 10'500}, {-10'400, -10'500}, {375, 750}, {-375, -750}, {374, 0}, {0, 0},
                          {750, 750}, {1'124, 750}, {1'125, 1'500}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.milli);
        EXPECT_EQ(snap_image_origin_to_css_pixel(pt_from_milli(c.milli)).thousandths(), c.snapped);
    }
}

TEST(ImageCrop, TargetBoxScalesEachEdgeByItsPixelShare) {
    // Pixels 25..75 of 100 across and 0..50 of 200 down, of an image drawn 200 x 100 pt at (10, 20).
    const ImageCrop crop{50, 50, 25, 0, 100, 200};
    // Left is 10 + 200 * 25/100 = 60 and width 200 * 50/100 = 100; top stays 20 and height is 100
    // * 50/200 = 25.
    const ImageTargetBox box = image_crop_target_box(crop, Pt::from_int(10), Pt::from_int(20), Pt::from_int(200),
                                                     Pt::from_int(100));
    EXPECT_EQ(box, (ImageTargetBox{Pt::from_int(60), Pt::from_int(20), Pt::from_int(100), Pt::from_int(25)}));
}

}  // namespace
}  // namespace quirewell::core
