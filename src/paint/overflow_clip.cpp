#include "paint/overflow_clip.h"

#include "paint/rounded_path.h"

namespace quirewell::paint {

using core::pt_max;

namespace {

constexpr std::uint8_t kVisible = 0;
constexpr std::uint8_t kHidden = 1;
constexpr std::uint8_t kClip = 2;

// A band this far beyond the page on each side stands for "unbounded" along an axis that does not clip.
const Pt kFar = Pt::from_int(1'000'000);

}  // namespace

std::array<std::uint8_t, 2> used_overflow(std::uint8_t overflow_x, std::uint8_t overflow_y) {
    auto code = [](std::uint8_t v) { return v > kClip ? kHidden : v; };
    std::array<std::uint8_t, 2> used{code(overflow_x), code(overflow_y)};
    if (used[0] == kHidden || used[1] == kHidden) {
        for (std::uint8_t& axis : used) axis = kHidden;
    }
    return used;
}

OverflowClip overflow_clip_area(const std::array<std::uint8_t, 2>& used, const Rect& padding, const CornerRadii& radii,
                                const SideWidths& borders, Pt margin) {
    const Pt m = pt_max(Pt{}, margin);
    const Pt mx = used[0] == kClip ? m : Pt{};
    const Pt my = used[1] == kClip ? m : Pt{};
    OverflowClip clip;
    clip.rect = Rect{padding.x - mx, padding.y - my, pt_max(Pt{}, padding.width + mx + mx),
                     pt_max(Pt{}, padding.height + my + my)};
    CornerRadii r = shrink_corner_radii(radii, borders);
    // A rounded corner grows with its axis's margin, so the clip edge keeps the margin's distance from the
    // padding edge; a square corner stays square (as a shadow's spread leaves it), which is what browsers show.
    auto grow = [](Pt& rx, Pt& ry, Pt gx, Pt gy) {
        if (rx <= Pt{} || ry <= Pt{}) return;
        rx = rx + gx;
        ry = ry + gy;
    };
    grow(r.top_left_x, r.top_left_y, mx, my);
    grow(r.top_right_x, r.top_right_y, mx, my);
    grow(r.bottom_right_x, r.bottom_right_y, mx, my);
    grow(r.bottom_left_x, r.bottom_left_y, mx, my);
    clip.radii = r;
    return clip;
}

bool push_overflow_clip(core::Canvas& canvas, std::uint8_t overflow_x, std::uint8_t overflow_y, const Rect& padding,
                        const CornerRadii& radii, const SideWidths& borders, Pt margin) {
    const std::array<std::uint8_t, 2> used = used_overflow(overflow_x, overflow_y);
    if (used[0] == kVisible && used[1] == kVisible) return false;
    const OverflowClip clip = overflow_clip_area(used, padding, radii, borders, margin);
    canvas.save_state();
    if (used[0] != kVisible && used[1] != kVisible) {
        clip_to_rounded_box(canvas, clip.rect.x, clip.rect.y, clip.rect.width, clip.rect.height, clip.radii);
    } else if (used[0] != kVisible) {
        canvas.clip_rect(clip.rect.x, Pt{} - kFar, clip.rect.width, kFar + kFar);
    } else {
        canvas.clip_rect(Pt{} - kFar, clip.rect.y, kFar + kFar, clip.rect.height);
    }
    return true;
}

}  // namespace quirewell::paint
