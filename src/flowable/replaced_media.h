#pragma once

// Where replaced media (raster images, SVG pictures) sit inside the box layout gave them: CSS object-fit and
// object-position. The result is relative to the box's top-left corner, with a flag telling the caller to clip
// to the box. Ratios are taken in single precision and every length lands on the thousandths grid, so equal
// inputs place media identically on every platform.

#include <optional>

#include "core/geometry.h"
#include "core/pt.h"
#include "style/background_value.h"
#include "style/computed_enums.h"

namespace quirewell::flowable {

using style::ObjectFit;
using style::PositionAnchor;
using style::PositionComponent;  // Start(offset), Center, End(offset)

// object-position: horizontal component, then vertical.
struct ObjectPosition {
    PositionComponent x{PositionAnchor::Center, core::CssLength::absolute(core::Pt{})};
    PositionComponent y{PositionAnchor::Center, core::CssLength::absolute(core::Pt{})};
    friend bool operator==(const ObjectPosition&, const ObjectPosition&) = default;
};

// The media's rectangle relative to the box's top-left corner and whether drawing must clip to the box.
struct MediaPlacement {
    core::Pt x;
    core::Pt y;
    core::Pt width;
    core::Pt height;
    bool clip = false;
    friend bool operator==(const MediaPlacement&, const MediaPlacement&) = default;
};

// Places media of natural size `natural` (absent: unknown) in a box of box_width x box_height. Fill, an unknown
// or non-positive natural size, a non-positive box or a non-finite ratio give the whole box without clipping;
// every other fit clips. em and rem offsets resolve against the two font sizes. Never fails.
MediaPlacement place_replaced_media(ObjectFit fit, const ObjectPosition& position, std::optional<core::Size> natural,
                                    core::Pt box_width, core::Pt box_height, core::Pt font_size,
                                    core::Pt root_font_size);

// The offset along one axis of media of length `media` in a box of length `box`: Start measures the component's
// length from the start edge, End from the end edge, Center halves the free space (in single precision).
core::Pt object_position_offset(const PositionComponent& component, core::Pt box, core::Pt media, core::Pt font_size,
                                core::Pt root_font_size);

}  // namespace quirewell::flowable
