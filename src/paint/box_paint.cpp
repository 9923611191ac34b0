/*
 * Paints the decorations of one box from its style values and resolved geometry. The entry point
 * paint_box_decorations works from back to front: it calls a helper for each stage, and later
 * stages cover earlier ones. The helpers share the means of finding a box edge and its matching
 * radii, and pass colours through the box's colour filter just before use. Graphics states are
 * saved and restored in nested pairs under repeated conditions, so a change to one condition has
 * to be made to its partner too.
 */
#include "paint/box_paint.h"

#include <algorithm>
#include <cmath>

#include "paint/background_layer.h"
#include "paint/background_limits.h"
#include "paint/border_image.h"
#include "paint/border_paint.h"
#include "paint/box_shadow.h"
#include "paint/colour_filter.h"
#include "paint/rounded_path.h"

namespace quirewell::paint {

using core::pt_max;

// Entries i and i + 4 belong to one corner, and the result interleaves them. With 10% in all eight
// entries, a 200 by 100 box gets corners 20 wide and 10 high.
CornerRadii resolve_radius_lengths(const std::array<CssLength, 8>& radii, Pt width, Pt height, Pt font_size,
                                   Pt root_font_size) {
    auto h = [&](std::size_t i) { return core::resolve_length(radii[i], width, font_size, root_font_size); };
    auto v = [&](std::size_t i) { return core::resolve_length(radii[i + 4], height, font_size, root_font_size); };
    return CornerRadii{h(0), v(0), h(1), v(1), h(2), v(2), h(3), v(3)};
}

namespace {

// Sides wider than the box give a zero size rather than a negative one, but the origin still moves
// by the full left and top sides.
Rect inset_rect(const Rect& r, const std::array<Pt, 4>& sides) {
    return Rect{r.x + sides[3], r.y + sides[0], pt_max(Pt{}, r.width - sides[3] - sides[1]),
                pt_max(Pt{}, r.height - sides[0] - sides[2])};
}

// The rectangle and radii of a box code (0 border box, 1 padding box, 2 content box) of the decoration box.
Rect decoration_edge(std::uint8_t code, const BoxDecorationGeometry& d) {
    const Rect padding = inset_rect(d.box, d.borders);
    // The content size starts from the padding box, already held at zero or more, so oversized
    // borders cannot make it negative.
    const Pt cw = pt_max(Pt{}, padding.width - d.paddings[3] - d.paddings[1]);
    const Pt ch = pt_max(Pt{}, padding.height - d.paddings[0] - d.paddings[2]);
    return box_edge_rect(box_edge_from_code(code), d.box, side_widths(d.borders), d.paddings[0], d.paddings[3], cw,
                         ch);
}

// Takes the same code as decoration_edge; a fill needs both called with one code, or its corners
// would not follow its rectangle.
CornerRadii decoration_radii(std::uint8_t code, const BoxDecorationGeometry& d) {
    return corner_radii_for_box(box_edge_from_code(code), d.radii, side_widths(d.borders), side_widths(d.paddings));
}

void fill_box(Canvas& canvas, const Rect& r, const CornerRadii& radii) {
    if (has_positive_radius(radii)) {
        fill_rounded_box(canvas, r.x, r.y, r.width, r.height, radii);
    } else {
        canvas.fill_rect(r.x, r.y, r.width, r.height);
    }
}

// The colours stay unfiltered here. paint_borders filters its own copy, while the double-border
// test compares the style's original colours.
BoxBorders box_borders(const BoxPaint& p, const BoxDecorationGeometry& d) {
    BoxBorders b;
    b.widths = side_widths(d.borders);
    for (std::size_t s = 0; s < 4; ++s) {
        b.colors[s] = p.border_color[s];
        b.alphas[s] = p.border_color_alpha[s];
        b.styles[s] = border_style_from_code(p.border_style[s]);
    }
    return b;
}

// Requires background_color to be set, which the caller checks. The fragment clip is the outer
// saved state and the opacity the inner one, so they are restored in reverse.
void paint_background_color(Canvas& canvas, const BoxPaint& p, const BoxDecorationGeometry& d) {
    if (d.fragment_clip) {
        canvas.save_state();
        canvas.clip_rect(d.fragment_clip->x, d.fragment_clip->y, d.fragment_clip->width, d.fragment_clip->height);
    }
    const float alpha = std::clamp(p.background_color_alpha, 0.0f, 1.0f);
    // An alpha within about a millionth of 1 counts as opaque and needs no extra saved state.
    const bool translucent = alpha < 0.999999f;
    if (translucent) {
        canvas.save_state();
        canvas.set_opacity(alpha, alpha);
    }
    canvas.set_fill_color(apply_filter_to_color(p.colour_filter(), *p.background_color));
    // The colour lies under the bottom-most layer and is clipped as that layer is (the background shorthand
    // gives the colour's layer a clip entry even when it has no image).
    const auto& layers = p.background_layers;
    const std::size_t bottom = layers.images.empty() ? 0 : std::max(layers.images.size(), layers.clips.size()) - 1;
    // A clip list shorter than the image list repeats: with 3 images and 2 clips, bottom is 2 and
    // 2 % 2 selects entry 0. Without clips the border box is used.
    const std::uint8_t code = layers.clips.empty() ? 0 : layers.clips[bottom % layers.clips.size()];
    Rect rect = decoration_edge(code, d);
    CornerRadii radii = decoration_radii(code, d);
    // Only a border-box fill reaches under the outer border line; the other codes already start
    // further in. The radii shrink by the same inset so that the curves stay parallel to the
    // border.
    if (code == 0) {
        if (std::optional<Pt> inset = uniform_double_border_line_inset(box_borders(p, d))) {
            rect = inset_rect(rect, {*inset, *inset, *inset, *inset});
            radii = shrink_corner_radii(radii, even_sides(*inset));
        }
    }
    fill_box(canvas, rect, radii);
    if (translucent) canvas.restore_state();
    if (d.fragment_clip) canvas.restore_state();
}

// The image layers, last first, each through the box's colour filter; the tiles of all layers share the box's
// tile allowance.
void paint_background_layers(Canvas& canvas, const BoxPaint& p, const BoxDecorationGeometry& d) {
    const auto& layers = p.background_layers;
    // The single image becomes a one-entry list so that the loop below handles both forms. It is
    // ignored as soon as the layer list has an image.
    const std::vector<CssImage> fallback = layers.images.empty() && p.background_paint
                                               ? std::vector<CssImage>{*p.background_paint}
                                               : std::vector<CssImage>{};
    const std::vector<CssImage>& images = layers.images.empty() ? fallback : layers.images;
    if (images.empty()) return;
    const LayerBox box{d.box, d.borders, d.radii, d.paddings, d.content_extent, p.font_size, p.root_font_size};
    std::uint64_t budget = kMaxBoxTiles;
    // The test comes before the decrement, so the unsigned index visits 2, 1, 0 for three images
    // and stops without wrapping.
    for (std::size_t k = images.size(); k-- > 0;) {
        // An empty layer is skipped but keeps its index, so the other layers still find their own
        // sizes, positions and repeats.
        if (std::holds_alternative<CssImage::None>(images[k].value)) continue;
        if (const core::PaintFilterSpec* filter = p.colour_filter()) {
            paint_background_layer(canvas, box, filter_image_source(filter, images[k]),
                                   background_layer_params(layers, k), &budget);
        } else {
            paint_background_layer(canvas, box, images[k], background_layer_params(layers, k), &budget);
        }
    }
}

void paint_borders(Canvas& canvas, const BoxPaint& p, const BoxDecorationGeometry& d) {
    BoxBorders b = box_borders(p, d);
    for (Color& colour : b.colors) colour = apply_filter_to_color(p.colour_filter(), colour);
    paint_container_borders(canvas, d.box, b, d.radii);
}

// The outline, around the box's own border box (never the whole split box).
void paint_box_outline(Canvas& canvas, const BoxPaint& p, const Rect& own_box, const CornerRadii& radii) {
    if (!p.outline_visible) return;
    // Percentages of the outline width and offset both refer to the width of the box's own border
    // box. A width of zero or less draws nothing.
    const Pt width = p.resolve(p.outline_width, own_box.width);
    if (width <= Pt{}) return;
    const Pt offset = p.resolve(p.outline_offset, own_box.width);
    paint_outline(canvas, own_box, width, offset, border_style_from_code(p.outline_style),
                  apply_filter_to_color(p.colour_filter(), p.outline_color), radii);
}

}  // namespace

std::optional<Pt> uniform_double_border_line_inset(const BoxBorders& b) {
    const SideWidths& w = b.widths;
    if (!(w.top > Pt{}) || w.right != w.top || w.bottom != w.top || w.left != w.top) return std::nullopt;
    for (std::size_t s = 0; s < 4; ++s) {
        if (b.styles[s] != BorderStyle::Double || !(b.colors[s] == b.colors[0])) return std::nullopt;
        // Written as a negated comparison so that a NaN alpha is rejected; the opacity test below
        // does the same.
        if (!(std::fabs(b.alphas[s] - b.alphas[0]) <= 1e-6f)) return std::nullopt;
    }
    if (!(b.alphas[0] >= 0.999999f) || is_no_color(b.colors[0])) return std::nullopt;
    // A 6 pt border gives 1 pt. Each line of a double border takes about a third of its width, so
    // the fill edge lands midway through the outer line and stays hidden beneath it.
    return core::pt_div_f32(w.top, 6.0f);
}

void paint_box_decorations(Canvas& canvas, const BoxPaint& p, const BoxDecorationGeometry& d, const Rect& own_box,
                           const CornerRadii& own_radii) {
    const bool bordered = d.borders[0] > Pt{} || d.borders[1] > Pt{} || d.borders[2] > Pt{} || d.borders[3] > Pt{};
    const bool more = !p.box_shadows.empty() || !p.background_layers.images.empty() || bordered ||
                      p.outline_visible || p.border_image.source.has_value();
    const bool sliced = d.fragment_clip.has_value() && more;
    // Reads fragment_clip without a check and leaves a state saved, so each call needs sliced to
    // be true and a matching restore.
    auto clip_to_slice = [&] {
        const Pt open = Pt::from_int(100000);
        canvas.save_state();
        // Only the vertical limits stay tight. A slice at x 50 with width 200 is clipped from
        // -99950 over a width of 200200.
        canvas.clip_rect(d.fragment_clip->x - open, d.fragment_clip->y, d.fragment_clip->width + open + open,
                         d.fragment_clip->height);
    };
    if (!p.box_shadows.empty()) {
        if (sliced) clip_to_slice();
        for (std::size_t k = p.box_shadows.size(); k-- > 0;)
            paint_outer_box_shadows(p, canvas, d.box.x, d.box.y, d.box.width, d.box.height, d.radii,
                                    p.box_shadows[k]);
        // The slice clip is closed before the background colour, which applies the fragment's
        // rectangle on all four sides by itself, and is opened again for the later stages.
        if (sliced) canvas.restore_state();
    }
    if (p.background_color) paint_background_color(canvas, p, d);
    if (sliced) clip_to_slice();
    paint_background_layers(canvas, p, d);
    if (!p.box_shadows.empty()) {
        // Inset shadows are bounded by the inner edge of the border, so both the rectangle and its
        // radii are reduced by the border widths.
        const Rect padding_box = inset_rect(d.box, d.borders);
        const CornerRadii padding_radii = shrink_corner_radii(d.radii, side_widths(d.borders));
        for (std::size_t k = p.box_shadows.size(); k-- > 0;)
            paint_inset_box_shadows(p, canvas, padding_box.x, padding_box.y, padding_box.width, padding_box.height,
                                    padding_radii, p.box_shadows[k]);
    }
    // The ordinary borders are the fallback, painted only when the border image call returns
    // false.
    if (!paint_border_image(canvas, p, p.border_image, d.box, d.borders)) paint_borders(canvas, p, d);
    paint_box_outline(canvas, p, own_box, own_radii);
    if (sliced) canvas.restore_state();
}

}  // namespace quirewell::paint
