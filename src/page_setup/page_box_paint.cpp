/*
 * Turns the box declarations of a page rule into a resolved PageBoxStyle and records that style's
 * image layers and borders on a canvas. Reading comes first and happens once: declarations pass
 * through the element style machinery, lengths become Pt, and image references are registered. The
 * two painting functions then work from the finished style without changing it. Neither paints the
 * style's colour, which is handed back separately for the caller to paint beneath the layers.
 */
#include "page_setup/page_box_paint.h"

#include <algorithm>

#include "paint/background_layer.h"
#include "paint/background_limits.h"
#include "style/computed_build.h"
#include "style/computed_style.h"
#include "style/property_dispatch.h"
#include "style/specified_style.h"

namespace quirewell::page_setup {

namespace {

using core::Pt;

// Fills in the picture of a url image that has none yet. Gradients, empty layers and already
// resolved images are left alone.
void register_image(paint::CssImage& image, assets::ImageRegistry& images) {
    if (auto* reference = std::get_if<paint::CssImage::Image>(&image.value); reference && !reference->image)
        reference->image = images.picture_of(reference->source);
}

}  // namespace

PageBoxStyle page_box_style(const std::vector<style::BoxDeclaration>& declarations, Pt font_size,
                            assets::ImageRegistry& images) {
    PageBoxStyle out;
    if (declarations.empty()) return out;
    style::SpecifiedStyle specified;
    // The result is dropped on purpose: a rejected declaration must not stop the ones after it.
    for (const style::BoxDeclaration& d : declarations) (void)style::dispatch_property(d.name, d.value, specified);
    const style::ComputedStyle initial = style::initial_computed_style(font_size);
    style::ComputedStyle s = initial;
    style::BuildInputs inputs;
    // The initial style doubles as the parent, so an inherited value resolves to the initial one.
    // It must outlive the build, which reads it through this pointer.
    inputs.parent = &initial;
    inputs.root_font_size = font_size;
    style::build_computed_style(s, specified, inputs);
    style::finish_computed_style(s, nullptr);

    const std::optional<core::Color> colour =
        s.background_color_specified ? s.background_color_specified : s.background;
    // A fully transparent colour leaves `color` empty, so callers can test its presence alone to
    // decide whether to paint.
    if (colour && s.background_alpha > 0.0f) out.color = std::pair{*colour, std::clamp(s.background_alpha, 0.0f, 1.0f)};

    paint::BoxPaint& p = out.paint;
    p.font_size = font_size;
    p.root_font_size = font_size;
    const auto& rare = s.rare();
    bool any_image = false;
    // A list holding nothing but None entries leaves the layers empty, which keeps has_layers()
    // false. With one real image the whole list is copied, None entries included, so index k still
    // matches across sizes, positions and the other lists.
    for (const paint::CssImage& image : rare.background_paints)
        any_image = any_image || !std::holds_alternative<paint::CssImage::None>(image.value);
    if (any_image) {
        paint::BackgroundLayers& layers = p.background_layers;
        layers.images = rare.background_paints;
        layers.sizes = rare.background_sizes;
        layers.positions = rare.background_positions;
        for (const auto& r : rare.background_repeats)
            layers.repeats.push_back(paint::LayerRepeat{std::uint8_t(r.x), std::uint8_t(r.y)});
        layers.attachments = rare.background_attachments;
        layers.blend_modes = rare.background_blend_modes;
        layers.origins = rare.background_origins;
        layers.clips = rare.background_clips;
        for (paint::CssImage& image : layers.images) register_image(image, images);
    }

    const std::optional<core::Color> side_colors[4] = {s.border_top_color, s.border_right_color,
                                                       s.border_bottom_color, s.border_left_color};
    const float side_alphas[4] = {s.border_top_color_alpha, s.border_right_color_alpha, s.border_bottom_color_alpha,
                                  s.border_left_color_alpha};
    for (std::size_t i = 0; i < 4; ++i) {
        const style::BorderLineStyle line = s.border_style[i];
        const bool none = line == style::BorderLineStyle::None || line == style::BorderLineStyle::Hidden;
        // A side without a line also gets width 0 below: a 3pt border with style none neither
        // insets the content nor counts in has_borders().
        p.border_style[i] = none ? 0 : std::uint8_t(line);
        // The side's own colour wins, then the shared border colour, then the text colour.
        p.border_color[i] = side_colors[i].value_or(s.border_color.value_or(s.color));
        p.border_color_alpha[i] = std::clamp(side_alphas[i], 0.0f, 1.0f);
        // Percentages of a page box's border or padding have no reference here; they count as 0.
        out.borders[i] = none ? Pt{} : core::pt_max(Pt{}, p.resolve(s.border_width[i], Pt{}));
        out.paddings[i] = core::pt_max(Pt{}, p.resolve(s.padding[i], Pt{}));
    }
    return out;
}

void paint_page_box(core::Canvas& canvas, const PageBoxStyle& style, const core::Rect& page, const core::Rect& area) {
    const paint::BoxPaint& p = style.paint;
    if (style.has_layers()) {
        // The page box's layers cover the whole page (the margins too) and are placed in its padding box: the
        // page box is given as a box whose border reaches from the page edge to the inner edge of its border.
        paint::LayerBox box;
        box.border_box = page;
        // Each side is the margin plus the real border. With area.y 72 on a page at y 0 and a 2pt
        // top border, the top value is 74, so the padding box starts just inside the drawn border.
        box.borders = {area.y - page.y + style.borders[0],
                       page.x + page.width - area.x - area.width + style.borders[1],
                       page.y + page.height - area.y - area.height + style.borders[2],
                       area.x - page.x + style.borders[3]};
        box.paddings = style.paddings;
        box.font_size = p.font_size;
        box.root_font_size = p.root_font_size;
        // One tile budget is shared by all layers of this call, not renewed for each.
        std::uint64_t budget = paint::kMaxBoxTiles;
        const auto& images = p.background_layers.images;
        // Runs from the last layer to the first, because the first one listed belongs on top. The
        // decrement inside the test keeps the unsigned index from wrapping at 0.
        for (std::size_t k = images.size(); k-- > 0;) {
            if (std::holds_alternative<paint::CssImage::None>(images[k].value)) continue;
            paint::paint_background_layer(canvas, box, images[k],
                                          paint::background_layer_params(p.background_layers, k), &budget);
        }
    }
    if (style.has_borders()) {
        // Works on a copy stripped of its backgrounds; otherwise the layers just painted over the
        // whole page would be painted again within `area`.
        paint::BoxPaint borders = p;
        borders.background_layers = {};
        borders.background_paint.reset();
        paint::BoxDecorationGeometry geometry;
        geometry.box = area;
        geometry.borders = style.borders;
        paint::paint_box_decorations(canvas, borders, geometry, area, paint::CornerRadii{});
    }
}

void paint_margin_box_decorations(core::Canvas& canvas, const PageBoxStyle& style, const core::Rect& box) {
    if (!style.has_layers() && !style.has_borders()) return;
    paint::BoxDecorationGeometry geometry;
    geometry.box = box;
    geometry.borders = style.borders;
    geometry.paddings = style.paddings;
    paint::paint_box_decorations(canvas, style.paint, geometry, box, paint::CornerRadii{});
}

}  // namespace quirewell::page_setup
