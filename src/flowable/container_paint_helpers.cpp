#include "flowable/container_paint_helpers.h"

#include "flowable/container_flowable.h"
#include "paint/clip_path.h"

namespace quirewell::flowable {

using core::pt_add;
using core::pt_sub;
using paint::ClipBoxGeometry;
using paint::ReferenceBox;
using paint::rect_edges_to_box;
using paint::reference_box_for;
using paint::side_widths;
using paint::snap_pt_to_css_pixel;

namespace {

Pt max0(Pt v) { return core::pt_max(v, Pt{}); }

}  // namespace

paint::BoxPaint box_paint_of(const ContainerFlowable& c) {
    const ContainerCold& cold = c.cold();
    const paint::BoxPaint& own = c.box_paint();
    // The outline fields hold their defaults unless the outline is visible, and are read only then.
    return paint::BoxPaint{.font_size = c.font_size,
                           .root_font_size = c.root_font_size,
                           .background_color = c.background_color,
                           .background_color_alpha = own.background_color_alpha,
                           .border_color = own.border_color,
                           .border_color_alpha = own.border_color_alpha,
                           .border_style = c.border_style,
                           .background_layers = cold.background_layers,
                           .background_paint = cold.background_paint,
                           .border_image = cold.border_image,
                           .box_shadows = cold.box_shadows,
                           .filter = cold.filter,
                           .outline_visible = c.outline_visible,
                           .outline_width = cold.outline_width,
                           .outline_offset = cold.outline_offset,
                           .outline_color = cold.outline_color,
                           .outline_style = cold.outline_style,
                           .transforms = cold.transforms,
                           .transform_origin = cold.transform_origin,
                           .transform_box_content = c.transform_box_content};
}

void begin_tag_without_mcid(Canvas& canvas, std::string_view role) {
    canvas.begin_tag(role, std::nullopt, std::nullopt, std::nullopt, std::nullopt, true);
}

Rect fragment_clip_rect(const Canvas& canvas, const Rect& box) {
    Rect clip = box;
    if (clip.height <= core::pt_from_milli(1) || canvas.container_stack_b.empty()) return clip;
    const auto* area = dynamic_cast<const PageAreaRecord*>(canvas.container_stack_b.back().get());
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

bool build_clip_shape_path(const ContainerFlowable& c, Canvas& canvas, Pt x, Pt y, const ContainerLayout& layout) {
    const std::optional<ClipRectSpec>& clip_rect = c.cold().clip_rect;
    const std::optional<style::BasicShape>& clip_path = c.cold().clip_path;
    if (!clip_rect && !clip_path) return false;

    ClipBoxGeometry g;
    const auto [x_b, w] = snap_pt_to_css_pixel(c.snap_x_to_css_pixel, pt_add(x, layout.margin[3]),
                                               layout.border_box_width);
    auto [y_b, h] = snap_pt_to_css_pixel(c.snap_y_to_css_pixel, pt_add(y, layout.margin[0]),
                                         layout.border_box_height);
    g.margins = side_widths(layout.margin);
    g.borders = side_widths(layout.border);
    g.paddings = side_widths(layout.padding);
    g.content_width = max0(pt_sub(pt_sub(pt_sub(pt_sub(w, g.borders.left), g.borders.right), g.paddings.left),
                                  g.paddings.right));
    g.radii = resolve_radius_lengths(c.cold().border_radius, w, h, c.font_size, c.root_font_size);

    canvas.save_state();
    if (clip_rect) {
        std::array<CssLength, 4> edges;
        for (std::size_t i = 0; i < 4; ++i)
            edges[i] = clip_rect->sides[i] ? *clip_rect->sides[i] : CssLength(CssLength::Auto{});
        const Rect r = rect_edges_to_box(edges, x_b, y_b, w, h, c.font_size, c.root_font_size);
        canvas.clip_rect(r.x, r.y, r.width, r.height);
        if (!clip_path) return true;
    }

    // A fragment of a box cut in slice mode clips against the whole box's height, borders and paddings.
    const std::optional<FragmentGeometry>& whole = c.cold().fragment_geometry;
    if (whole && !c.decorate_each_fragment) {
        h = whole->full_height;
        g.radii = resolve_radius_lengths(whole->radii, w, h, c.font_size, c.root_font_size);
        g.borders = side_widths(whole->box_a);
        g.paddings = side_widths(whole->box_b);
        g.content_height = max0(pt_sub(pt_sub(pt_sub(pt_sub(h, g.borders.top), g.borders.bottom), g.paddings.top),
                                       g.paddings.bottom));
    } else {
        g.content_height = max0(layout.content_height);
    }
    g.border_box = Rect{x_b, y_b, w, h};

    const ReferenceBox ref = reference_box_for(c.clip_path_kind, g);
    paint::clip_to_basic_shape(canvas, ref, *clip_path, c.font_size, c.root_font_size);
    return true;
}

}  // namespace quirewell::flowable
