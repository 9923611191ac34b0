/*
 * Translates a block container and its layout into the plain records that the painters work with,
 * so that they need not know the container's own type. The style goes into a painting record and
 * an effects record, the measured sizes into a third. The effect chain reaches the box through an
 * adapter that hands out these records on request and then sends the main painting back to the
 * container. The adapter keeps only a reference to the container, which therefore has to outlive
 * it.
 */
#include "flowable/container_paint_helpers.h"

#include "flowable/container_flowable.h"

namespace quirewell::flowable {

paint::BoxPaint box_paint_of(const ContainerFlowable& c) {
    const ContainerCold& cold = c.cold();
    // The two border colour values and the background alpha come from this record, while the
    // background colour itself is read from the container's field.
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

paint::BoxEffects effects_of(const ContainerFlowable& c) {
    const ContainerCold& cold = c.cold();
    // Designated initialisers have to follow the order in which the record declares its fields,
    // and a field left out here takes its default without an error. The fragment geometry is
    // passed as a bare pointer that owns nothing, so the container must keep it alive while the
    // effects are in use.
    return paint::BoxEffects{.filter = cold.filter,
                             .backdrop_filter = cold.backdrop_filter,
                             .clip_path = cold.clip_path,
                             .clip_rect = cold.clip_rect,
                             .fragment_geometry = c.fragment_geometry.get(),
                             .border_radius = cold.border_radius,
                             .transforms = cold.transforms,
                             .mask = cold.mask,
                             .font_size = c.font_size,
                             .root_font_size = c.root_font_size,
                             .opacity = c.opacity,
                             .mix_blend_mode = c.mix_blend_mode,
                             .isolation = c.isolation,
                             .clip_path_kind = c.clip_path_kind,
                             .isolated_pass = c.isolated_pass,
                             .will_change_root = c.will_change_root,
                             .will_change_pass = c.will_change_pass,
                             .mask_root = c.mask_root,
                             .mask_pass = c.mask_pass,
                             .visible = c.visible,
                             .snap_x_to_css_pixel = c.snap_x_to_css_pixel,
                             .snap_y_to_css_pixel = c.snap_y_to_css_pixel,
                             .decorate_each_fragment = c.decorate_each_fragment};
}

paint::LaidOutBox laid_out_box(const ContainerLayout& layout) {
    return paint::LaidOutBox{.margin = layout.margin,
                             .border = layout.border,
                             .padding = layout.padding,
                             .border_box_width = layout.border_box_width,
                             .border_box_height = layout.border_box_height,
                             .content_height = layout.content_height,
                             .flow_height = layout.flow_height};
}

paint::LaidOutBox ContainerEffectContent::layout() const {
    // The temporary shared pointer lasts until the end of this statement, which keeps the layout
    // alive while its sizes are read.
    return laid_out_box(*container_.layout_cached_shared(avail_w_, avail_h_));
}

// The first call builds the record and later calls return the same one, so a style change made in
// between is not seen. The reference is valid only as long as this adapter lives.
const paint::BoxPaint& ContainerEffectContent::box_paint() const {
    if (!paint_) paint_ = std::make_unique<paint::BoxPaint>(box_paint_of(container_));
    return *paint_;
}

void ContainerEffectContent::paint(Canvas& canvas, Pt x, Pt y, const paint::EffectPasses& passes) const {
    // Passes on the same available size that layout() asks for, so the effects and the main
    // painting work from the same measurements.
    container_.paint_main(canvas, x, y, avail_w_, avail_h_, passes);
}

void begin_tag_without_mcid(Canvas& canvas, std::string_view role) {
    // Only the role is given and the optional arguments stay empty. Nothing here closes the tag,
    // so that is left to the caller.
    canvas.begin_tag(role, std::nullopt, std::nullopt, std::nullopt, std::nullopt, true);
}

bool build_clip_shape_path(const ContainerFlowable& c, Canvas& canvas, Pt x, Pt y, const ContainerLayout& layout) {
    // Both records are temporaries that live until the call returns.
    return paint::build_clip_shape_path(effects_of(c), canvas, x, y, laid_out_box(layout));
}

}  // namespace quirewell::flowable
