#pragma once

// The records a box's effects are painted from: the effect style of the box (opacity, blend mode, isolation,
// filters, clip-path and clip rectangle, mask, transform list, corner radii and the flags of the passes it is
// painted in), the laid-out sizes they read, the whole-box geometry a fragment of a box cut in slice mode
// carries, and the set of effects a repeated painting has switched off. The layout fills them from its box and
// hands them to the effect chain (effect_group.h) and the clip step (box_clip.h); nothing here knows a layout
// record, so effects can be painted and tested on plain values.

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "core/canvas.h"
#include "core/css_length.h"
#include "core/paint_records.h"
#include "paint/box_paint.h"
#include "style/basic_shape.h"
#include "style/transform_value.h"

namespace quirewell::paint {

// The clip: rect(...) of an absolutely positioned box; an absent side is auto.
struct ClipRectSpec {
    std::array<std::optional<CssLength>, 4> sides;
    friend bool operator==(const ClipRectSpec&, const ClipRectSpec&) = default;
};

// The geometry of the whole, unsplit box that each fragment of a box cut in slice mode carries, so the draw can
// paint the fragment's decorations as its part of the one box.
struct FragmentGeometry {
    std::array<CssLength, 8> radii;  // the unsplit box's border_radius
    Pt offset;                       // from the unsplit border-box top down to this fragment's border-box top
    Pt full_height;                  // the unsplit box's border-box height
    std::array<Pt, 4> box_a;         // its resolved border widths
    std::array<Pt, 4> box_b;         // its resolved paddings
    // The whole box's height is not known (the fragment was cut from a layout that stopped at the page's foot):
    // full_height only places the box's bottom edge below this fragment's clip, and the fragment that ends the
    // box, which this one is when drawn whole, ends it at its own bottom (offset plus its own height).
    bool open_end = false;
    friend bool operator==(const FragmentGeometry&, const FragmentGeometry&) = default;
};

// The effects a repeated painting of a box has switched off. Each group of the effect chain paints the box again
// with its own effect off and composites that painting as one group; the set stands for the derived copy with
// those fields changed, so no group copies the box or its subtree (a deep chain of nested groups stays linear).
struct EffectPasses {
    bool composite = false;     // opacity 1, blend mode normal, isolation off
    bool isolation = false;
    bool filter = false;        // the filter group is placed outside
    bool clip_root = false;     // the clip root is placed outside; the painting clips itself
    bool backdrop = false;
    bool will_change = false;
    bool mask = false;
    bool no_clip = false;       // the clip path and clip rectangle are applied outside (a filter group's)
    bool no_transform = false;  // the transform is applied outside (a filter group's)
};

// A page area (frame) rectangle, pushed on Canvas::container_stack_b by pagination while a frame draws; the
// innermost (last) one is read by fragment decorations and filter groups.
struct PageAreaRecord final : core::ContainerStackRecord {
    explicit PageAreaRecord(Rect box) : rect(box) {}
    Rect rect;
};

// A box's sizes for one available size, as its layout resolved them: margins (negative ones included), border
// widths and paddings (top, right, bottom, left), the border-box size, the content height and the flow height
// of its in-flow content.
struct LaidOutBox {
    std::array<Pt, 4> margin{};
    std::array<Pt, 4> border{};
    std::array<Pt, 4> padding{};
    Pt border_box_width;
    Pt border_box_height;
    Pt content_height;
    Pt flow_height;
};

// The effect style of one box, read in place: the style records it refers to belong to the box and outlive
// every painting of it.
struct BoxEffects {
    const std::optional<core::PaintFilterSpec>& filter;
    const std::optional<core::PaintFilterSpec>& backdrop_filter;
    const std::optional<style::BasicShape>& clip_path;
    const std::optional<ClipRectSpec>& clip_rect;
    const FragmentGeometry* fragment_geometry;  // null for a box that is no fragment
    const std::array<CssLength, 8>& border_radius;  // horizontal radii, then vertical radii
    const std::vector<style::TransformFunction>& transforms;
    const MaskSpec& mask;
    Pt font_size;
    Pt root_font_size;
    float opacity = 1.0f;
    std::uint8_t mix_blend_mode = 0;
    std::uint8_t isolation = 0;
    std::uint8_t clip_path_kind = 1;  // the clip-path's reference box code (reference_box_for)
    bool isolated_pass = false;
    bool will_change_root = false;
    bool will_change_pass = false;
    bool mask_root = false;
    bool mask_pass = false;
    bool visible = true;
    bool snap_x_to_css_pixel = false;
    bool snap_y_to_css_pixel = false;
    bool decorate_each_fragment = false;  // box-decoration-break: clone
};

}  // namespace quirewell::paint
