/*
 * Narrows a canvas's clip for a box being painted. One path yields a plain rectangle, trimmed by a
 * hair where a fragment starts at the top of the current page area; the other turns a box's clip
 * rectangle and clip-path into canvas clips. The second path measures from the snapped border box
 * and leaves a graphics state open when it returns true, so the caller has to pair that result
 * with one restore.
 */
#include "paint/box_clip.h"

#include "paint/clip_path.h"

namespace quirewell::paint {

using core::pt_add;
using core::pt_sub;

namespace {

Pt nonnegative(Pt v) { return core::pt_max(v, Pt{}); }

}  // namespace

Rect fragment_clip_rect(const Canvas& canvas, const Rect& box) {
    Rect clip = box;
    // A box no taller than the hair is returned as it is, since trimming would leave it a zero or
    // negative height.
    if (clip.height <= core::pt_from_milli(1) || canvas.container_stack_b.empty()) return clip;
    const auto* area = dynamic_cast<const PageAreaRecord*>(canvas.container_stack_b.back().get());
    // The match is exact and looks at the last stack entry only. With area and box both at y 72
    // and height 100, the result is y 72.001 and height 99.999.
    if (area == nullptr || area->rect.y <= Pt{} || area->rect.y != clip.y) return clip;
    const Pt hair = core::pt_from_milli(1);
    clip.y = clip.y + hair;
    clip.height = clip.height - hair;
    return clip;
}

void clip_box_rect(Canvas& canvas, Pt x, Pt y, Pt width, Pt height) {
    const Rect clip = fragment_clip_rect(canvas, Rect{x, y, width, height});
    canvas.clip_rect(clip.x, clip.y, clip.width, clip.height);
}

bool build_clip_shape_path(const BoxEffects& e, Canvas& canvas, Pt x, Pt y, const LaidOutBox& layout) {
    const std::optional<ClipRectSpec>& clip_rect = e.clip_rect;
    const std::optional<style::BasicShape>& clip_path = e.clip_path;
    // Leaving before the save means a false return has no state to restore.
    if (!clip_rect && !clip_path) return false;

    ClipBoxGeometry g;
    const auto [x_b, w] = snap_pt_to_css_pixel(e.snap_x_to_css_pixel, pt_add(x, layout.margin[3]),
                                               layout.border_box_width);
    auto [y_b, h] = snap_pt_to_css_pixel(e.snap_y_to_css_pixel, pt_add(y, layout.margin[0]),
                                         layout.border_box_height);
    g.margins = side_widths(layout.margin);
    g.borders = side_widths(layout.border);
    g.paddings = side_widths(layout.padding);
    // Derived from the snapped width, and held at zero when borders and paddings exceed it.
    g.content_width = nonnegative(
        pt_sub(pt_sub(pt_sub(pt_sub(w, g.borders.left), g.borders.right), g.paddings.left), g.paddings.right));
    g.radii = resolve_radius_lengths(e.border_radius, w, h, e.font_size, e.root_font_size);

    canvas.save_state();
    if (clip_rect) {
        std::array<CssLength, 4> edges;
        for (std::size_t i = 0; i < 4; ++i)
            edges[i] = clip_rect->sides[i] ? *clip_rect->sides[i] : CssLength(CssLength::Auto{});
        const Rect r = rect_edges_to_box(edges, x_b, y_b, w, h, e.font_size, e.root_font_size);
        canvas.clip_rect(r.x, r.y, r.width, r.height);
        if (!clip_path) return true;
    }

    // A fragment of a box cut in slice mode clips against the whole box's height, borders and paddings.
    const FragmentGeometry* whole = e.fragment_geometry;
    if (whole && !e.decorate_each_fragment) {
        h = whole->full_height;
        // Vertical percentages depend on the height, so the radii are resolved again: 10% of a 300
        // pt whole is 30 pt, but 10 pt for a 100 pt fragment.
        g.radii = resolve_radius_lengths(whole->radii, w, h, e.font_size, e.root_font_size);
        g.borders = side_widths(whole->box_a);
        g.paddings = side_widths(whole->box_b);
        g.content_height = nonnegative(
            pt_sub(pt_sub(pt_sub(pt_sub(h, g.borders.top), g.borders.bottom), g.paddings.top), g.paddings.bottom));
    } else {
        g.content_height = nonnegative(layout.content_height);
    }
    g.border_box = Rect{x_b, y_b, w, h};

    const ReferenceBox ref = reference_box_for(e.clip_path_kind, g);
    clip_to_basic_shape(canvas, ref, *clip_path, e.font_size, e.root_font_size);
    return true;
}

}  // namespace quirewell::paint
