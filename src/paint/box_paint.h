#pragma once

// BoxPaint: the style values a box's own painting reads (background colour and layers, borders, corner radii,
// box shadows, border image, outline, colour filter, transform) with their lengths unresolved, and the two font sizes em
// and rem lengths resolve against. It is a plain, immutable record: the painters take it with the box's
// geometry (a BoxDecorationGeometry) and never see a layout record, so painting can be driven and tested on
// plain values.
//
// The image records of a box style (border-image and mask-border, background and mask layer lists) live here
// too, since both the painters and the layout's box record hold them.

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "core/canvas.h"
#include "core/css_length.h"
#include "core/paint_records.h"
#include "core/text_style.h"
#include "paint/border_paint.h"
#include "paint/corner_radii.h"
#include "style/background_value.h"
#include "style/gradient.h"
#include "style/transform_value.h"

namespace quirewell::paint {

using core::Canvas;
using core::Color;
using core::CssLength;
using core::Pt;
using core::Rect;

// True for auto, inherit and initial: the lengths that set no size and no limit in the box.
inline bool is_auto_like(const CssLength& length) {
    return length.is<CssLength::Auto>() || length.is<CssLength::Inherit>() || length.is<CssLength::Initial>();
}

// An image value of the box style: none, a url, or a linear, radial or conic gradient with its stops.
using CssImage = style::CssGradient;

// One side value of a border-image or mask-border width: a length, auto (Auto length) or a number.
struct BorderImageWidth {
    CssLength length = CssLength::Auto{};
    std::optional<float> number = 1.0f;  // present: the number form, which wins over `length`
    friend bool operator==(const BorderImageWidth&, const BorderImageWidth&) = default;
};

// One slice entry: kind 0 number, 1 percentage (value as a fraction of 1).
struct BorderImageSlice {
    std::uint32_t kind = 1;
    float value = 1.0f;
    friend bool operator==(const BorderImageSlice&, const BorderImageSlice&) = default;
};

// border-image or mask-border.
struct BorderImageSpec {
    std::optional<CssImage> source;
    std::array<std::optional<CssLength>, 4> outset;
    std::array<float, 4> outset_number{};  // a side without an outset length: this multiple of its border width
    std::array<BorderImageWidth, 4> width;
    std::array<BorderImageSlice, 4> slice;
    bool fill = false;
    std::uint8_t repeat_x = 0;
    std::uint8_t repeat_y = 0;
    friend bool operator==(const BorderImageSpec&, const BorderImageSpec&) = default;
};

// Two repeat codes of one background or mask layer.
struct LayerRepeat {
    std::uint8_t x = 0;
    std::uint8_t y = 0;
    friend bool operator==(const LayerRepeat&, const LayerRepeat&) = default;
};

struct MaskSpec {
    BorderImageSpec border;
    std::vector<CssImage> images;
    std::vector<style::BackgroundSize> sizes;
    std::vector<style::BackgroundPosition> positions;
    std::vector<LayerRepeat> repeats;
    std::vector<std::uint8_t> origins;
    std::vector<std::uint8_t> clips;
    std::vector<std::uint8_t> modes;
    std::vector<std::uint8_t> composites;
    friend bool operator==(const MaskSpec&, const MaskSpec&) = default;
};

struct BackgroundLayers {
    std::vector<CssImage> images;
    std::vector<style::BackgroundSize> sizes;
    std::vector<style::BackgroundPosition> positions;
    std::vector<LayerRepeat> repeats;
    std::vector<std::uint8_t> attachments;
    std::vector<std::uint8_t> blend_modes;
    std::vector<std::uint8_t> origins;  // 0 border box, 1 padding box, 2 content box
    std::vector<std::uint8_t> clips;    // the same codes
    bool pixelated = false;  // image-rendering pixelated or crisp-edges: images are scaled without smoothing
    friend bool operator==(const BackgroundLayers&, const BackgroundLayers&) = default;
};

// The painting values of one box style. Groups of four sides are top, right, bottom, left.
struct BoxPaint {
    Pt font_size;
    Pt root_font_size;
    std::optional<Color> background_color;
    float background_color_alpha = 1.0f;
    std::array<Color, 4> border_color{};
    std::array<float, 4> border_color_alpha{1.0f, 1.0f, 1.0f, 1.0f};
    std::array<std::uint8_t, 4> border_style{};  // 0 solid, 1 dotted, 2 dashed, 3 double, 4 groove, ...
    BackgroundLayers background_layers;
    std::optional<CssImage> background_paint;  // the single background image when there is no layer list
    BorderImageSpec border_image;
    std::vector<core::BoxShadow> box_shadows;  // in list order; painted last first
    std::optional<core::PaintFilterSpec> filter;
    // The outline, read only when outline_visible is set.
    bool outline_visible = false;
    CssLength outline_width = CssLength::absolute(Pt{});
    CssLength outline_offset = CssLength::absolute(Pt{});
    Color outline_color;
    std::uint8_t outline_style = 0;
    // The transform list, its origin (x, y against the reference box's size, z against its width) and whether
    // the reference box is the content box (else the border box).
    std::vector<style::TransformFunction> transforms;
    std::array<CssLength, 3> transform_origin{CssLength::percent(0.5f), CssLength::percent(0.5f),
                                              CssLength::absolute(Pt{})};
    bool transform_box_content = false;
    friend bool operator==(const BoxPaint&, const BoxPaint&) = default;

    // The colour filter (filter with colour operations) or null.
    const core::PaintFilterSpec* colour_filter() const { return filter ? &*filter : nullptr; }
    // `length` resolved against `reference`, em and rem against the two font sizes.
    Pt resolve(const CssLength& length, Pt reference) const {
        return core::resolve_length(length, reference, font_size, root_font_size);
    }
};

// The eight radius lengths (four horizontal, then four vertical, corner order top-left, top-right, bottom-right,
// bottom-left) resolved: horizontal ones against `width`, vertical ones against `height`, em and rem against the
// two font sizes. No overlap scaling.
CornerRadii resolve_radius_lengths(const std::array<CssLength, 8>& radii, Pt width, Pt height, Pt font_size,
                                   Pt root_font_size);

// The geometry one painting of a box's decorations is made for: the border box (the whole unsplit box for a
// fragment of a box cut in slice mode), its resolved border widths, paddings and radii, the fragment's own box to
// clip to (absent for a whole box) and the laid-out content height (for attachment local).
struct BoxDecorationGeometry {
    Rect box;
    std::array<Pt, 4> borders{};
    std::array<Pt, 4> paddings{};
    CornerRadii radii{};
    std::optional<Rect> fragment_clip;
    Pt content_extent;
};

// A sixth of the border width when the four sides are Double, equally wide (above 0), opaque and of one colour
// (not the no-colour): the background colour then starts inside the outer line. Nothing otherwise.
std::optional<Pt> uniform_double_border_line_inset(const BoxBorders& borders);

// Paints a box's decorations in their fixed order: outer box shadows (last first), background colour, background
// image layers (last first), inset box shadows (last first), the border image or else the borders, then the
// outline around `own_box` (the box's own border box, never the whole split box) with `own_radii`. A fragment
// of a box cut in slice mode paints its part of the whole box: everything but the background colour (which clips
// itself) is clipped to the fragment's slice, left and right open for shadows and outlines. Records commands on
// `canvas` only; never fails.
void paint_box_decorations(Canvas& canvas, const BoxPaint& paint, const BoxDecorationGeometry& geometry,
                           const Rect& own_box, const CornerRadii& own_radii);

}  // namespace quirewell::paint
