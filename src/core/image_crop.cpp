/*
 * Converts a clip in points to whole source pixels, and such a crop back to a box in points. The
 * crop from image_crop_pixel_rect feeds image_crop_target_box, which scales by fractions of the
 * source size it carries. Origin snapping is independent of both.
 */
#include "core/image_crop.h"

#include <algorithm>

namespace quirewell::core {
namespace {

using Wide = __int128;

// Needs b > 0. Plain division truncates toward zero, so a negative is pushed down first: -7 over 4
// gives -(10 / 4) = -2.
Wide floor_div(Wide a, Wide b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }
Wide ceil_div(Wide a, Wide b) { return -floor_div(-a, b); }

// v x n / d in thousandths, rounded half away from zero.
Pt scaled_length(Pt v, std::uint32_t n, std::uint32_t d) {
    if (d == 0) return Pt{};
    Wide p = Wide(v.thousandths()) * n;
    // The cast comes before the minus because d is unsigned and its negation would wrap.
    p += p >= 0 ? d / 2 : -Wide(d / 2);
    return pt_from_milli(p / d);
}

}  // namespace

std::optional<ImageCrop> image_crop_pixel_rect(Pt box_width, Pt box_height, std::uint32_t pixel_width,
                                               std::uint32_t pixel_height, const ImageSourceClip& clip) {
    const Wide w = box_width.thousandths(), h = box_height.thousandths();
    if (w <= 0 || h <= 0 || pixel_width == 0 || pixel_height == 0) return std::nullopt;
    // With a 100 pt box over 200 pixels, a clip from 10.3 to 50.2 pt spans 20.6 to 100.4, so
    // pixels 20 up to 101 are kept.
    Wide x0 = floor_div(Wide(clip.left.thousandths()) * pixel_width, w);
    Wide x1 = ceil_div(Wide(clip.right.thousandths()) * pixel_width, w);
    Wide y0 = floor_div(Wide(clip.top.thousandths()) * pixel_height, h);
    Wide y1 = ceil_div(Wide(clip.bottom.thousandths()) * pixel_height, h);
    x0 = std::max<Wide>(x0, 0);
    y0 = std::max<Wide>(y0, 0);
    // Clamping to 0..pixel_width also makes the later narrowing to 32 bits lossless.
    x1 = std::max<Wide>(std::min<Wide>(x1, pixel_width), 0);
    y1 = std::max<Wide>(std::min<Wide>(y1, pixel_height), 0);
    if (x1 <= x0 || y1 <= y0) return std::nullopt;
    if (x0 == 0 && y0 == 0 && x1 == pixel_width && y1 == pixel_height) return std::nullopt;
    ImageCrop crop;
    crop.crop_x = std::uint32_t(x0);
    crop.crop_y = std::uint32_t(y0);
    crop.crop_width = std::uint32_t(x1 - x0);
    crop.crop_height = std::uint32_t(y1 - y0);
    crop.source_width = pixel_width;
    crop.source_height = pixel_height;
    return crop;
}

ImageTargetBox image_crop_target_box(const ImageCrop& crop, Pt x, Pt y, Pt width, Pt height) {
    ImageTargetBox box;
    box.x = pt_add(x, scaled_length(width, crop.crop_x, crop.source_width));
    box.y = pt_add(y, scaled_length(height, crop.crop_y, crop.source_height));
    box.width = scaled_length(width, crop.crop_width, crop.source_width);
    box.height = scaled_length(height, crop.crop_height, crop.source_height);
    return box;
}

Pt snap_image_origin_to_css_pixel(Pt v) {
    const std::int64_t m = v.thousandths();
    // 750 thousandths make one step: 1125 gives 1500 and -375 gives -750.
    const std::int64_t q = m >= 0 ? (m + 375) / 750 : -((-m + 375) / 750);
    return pt_from_milli(Wide(q) * 750);
}

}  // namespace quirewell::core
