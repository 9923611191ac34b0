/*
 * Settles the media's size first, from the ratios of box to natural size, and then its offset on
 * each axis from the space that size leaves free. The order matters, since percentages and
 * centring depend on the fitted size, not the natural one.
 */
#include "flowable/replaced_media.h"

#include <cmath>

namespace quirewell::flowable {

using core::Pt;

namespace {

// A single-precision product turned into a length; a non-finite product gives 0 (pt_from_f32's rule).
Pt scaled(Pt natural, float s) {
    const float product = core::pt_to_f32(natural) * s;
    return core::pt_from_f32(product);
}

}  // namespace

Pt object_position_offset(const PositionComponent& component, Pt box, Pt media, Pt font_size, Pt root_font_size) {
    // Negative when the media is larger than the box. Centred media of 160 in a box of 100 gets
    // -30 and sticks out equally at both ends.
    const Pt free_space = core::pt_sub(box, media);
    switch (component.anchor) {
        case PositionAnchor::Start:
            return core::resolve_length(component.offset, free_space, font_size, root_font_size);
        case PositionAnchor::Center: {
            const float half = core::pt_to_f32(free_space) * 0.5f;
            return core::pt_from_f32(half);
        }
        case PositionAnchor::End:
            // With 40 points free, an offset of 10 from the end edge gives 30 from the start edge.
            return core::pt_sub(free_space,
                                core::resolve_length(component.offset, free_space, font_size, root_font_size));
    }
    return Pt{};
}

MediaPlacement place_replaced_media(ObjectFit fit, const ObjectPosition& position, std::optional<core::Size> natural,
                                    Pt box_width, Pt box_height, Pt font_size, Pt root_font_size) {
    const MediaPlacement whole{Pt{}, Pt{}, box_width, box_height, false};
    // Rules out zero and negative sizes before the divisions below.
    if (!natural || box_width <= Pt{} || box_height <= Pt{} || natural->width <= Pt{} || natural->height <= Pt{})
        return whole;
    const float sx = core::pt_to_f32(box_width) / core::pt_to_f32(natural->width);
    const float sy = core::pt_to_f32(box_height) / core::pt_to_f32(natural->height);
    // Extreme sizes can still overflow or underflow in single precision, so the ratios are checked
    // as well.
    if (!std::isfinite(sx) || !std::isfinite(sy) || !(sx > 0.0f) || !(sy > 0.0f)) return whole;

    Pt width = natural->width;
    Pt height = natural->height;
    switch (fit) {
        case ObjectFit::Fill:
            return whole;
        case ObjectFit::Contain:
        case ObjectFit::Cover: {
            // Natural 200 x 100 in a 100 x 100 box has ratios 0.5 and 1: Contain gives 100 x 50,
            // Cover 200 x 100.
            const float s = fit == ObjectFit::Contain ? std::fmin(sx, sy) : std::fmax(sx, sy);
            width = scaled(natural->width, s);
            height = scaled(natural->height, s);
            break;
        }
        case ObjectFit::None:
            break;
        case ObjectFit::ScaleDown:
            // Media that fits on both axes keeps its natural size; otherwise the smaller ratio is
            // below 1, so this fit does not enlarge.
            if (!(natural->width <= box_width && natural->height <= box_height)) {
                const float s = std::fmin(sx, sy);
                width = scaled(natural->width, s);
                height = scaled(natural->height, s);
            }
            break;
    }
    MediaPlacement placed;
    placed.width = width;
    placed.height = height;
    placed.x = object_position_offset(position.x, box_width, width, font_size, root_font_size);
    placed.y = object_position_offset(position.y, box_height, height, font_size, root_font_size);
    // Set even when the media is smaller than the box, because an offset can still push it over an
    // edge.
    placed.clip = true;
    return placed;
}

}  // namespace quirewell::flowable
