// Painting of ContainerFlowable: the box geometry from the cached layout, the structure tag and scroll markers,
// the decorations in their fixed order, and the children placed by replaying the layout's flow walk and painted
// in stacking order.

#include "flowable/container_flowable.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "core/debug_text.h"
#include "flowable/background_layer.h"
#include "paint/background_limits.h"
#include "flowable/border_image.h"
#include "paint/border_paint.h"
#include "flowable/box_shadow.h"
#include "flowable/clip_path.h"
#include "paint/colour_filter.h"
#include "flowable/container_paint_helpers.h"
#include "paint/css_transform.h"
#include "flowable/effect_group.h"
#include "flowable/float_shelf.h"
#include "paint/overflow_clip.h"
#include "flowable/projected_form.h"
#include "paint/rounded_path.h"
#include "flowable/debug_trace.h"
#include "flowable/transform_3d.h"

namespace quirewell::flowable {

using core::pt_max;
using core::Point;

namespace {

// The decoration geometry: the border box the decorations are painted for (the whole unsplit box for a fragment
// of a box cut in slice mode), its border widths, paddings and radii, and the fragment's own box to clip to.
struct Decoration {
    Rect box;
    std::array<Pt, 4> borders;
    std::array<Pt, 4> paddings;
    CornerRadii radii;
    std::optional<Rect> fragment_clip;
    Pt content_extent;  // the laid-out content's height (attachment local)
};

const core::PaintFilterSpec* colour_filter(const ContainerFlowable& c) {
    return c.cold().filter ? &*c.cold().filter : nullptr;
}

Rect inset_rect(const Rect& r, const std::array<Pt, 4>& sides) {
    return Rect{r.x + sides[3], r.y + sides[0], pt_max(Pt{}, r.width - sides[3] - sides[1]),
                pt_max(Pt{}, r.height - sides[0] - sides[2])};
}

// The rectangle and radii of a box code (0 border box, 1 padding box, 2 content box) of the decoration box.
Rect decoration_edge(std::uint8_t code, const Decoration& d) {
    const Rect padding = inset_rect(d.box, d.borders);
    const Pt cw = pt_max(Pt{}, padding.width - d.paddings[3] - d.paddings[1]);
    const Pt ch = pt_max(Pt{}, padding.height - d.paddings[0] - d.paddings[2]);
    return box_edge_rect(box_edge_from_code(code), d.box, side_widths(d.borders), d.paddings[0], d.paddings[3], cw,
                         ch);
}

CornerRadii decoration_radii(std::uint8_t code, const Decoration& d) {
    return corner_radii_for_box(box_edge_from_code(code), d.radii, side_widths(d.borders), side_widths(d.paddings));
}

void fill_box(Canvas& canvas, const Rect& r, const CornerRadii& radii) {
    if (has_positive_radius(radii)) {
        fill_rounded_box(canvas, r.x, r.y, r.width, r.height, radii);
    } else {
        canvas.fill_rect(r.x, r.y, r.width, r.height);
    }
}

BoxBorders box_borders(const ContainerFlowable& c, const Decoration& d) {
    BoxBorders b;
    b.widths = side_widths(d.borders);
    for (std::size_t s = 0; s < 4; ++s) {
        b.colors[s] = c.border_color[s];
        b.alphas[s] = c.border_color_alpha[s];
        b.styles[s] = border_style_from_code(c.border_style[s]);
    }
    return b;
}

void append_scroll_trace(const ContainerFlowable& c, Pt x_b, Pt w_b, Pt avail_w) {
    std::string line = "container scroll right=";
    core::append_debug(line, x_b + w_b);
    line += " x=";
    core::append_debug(line, x_b);
    line += " border_box_width=";
    core::append_debug(line, w_b);
    line += " avail_width=";
    core::append_debug(line, avail_w);
    line += " authored_width=";
    core::append_debug(line, c.width);
    line += " children=";
    core::append_debug_uint(line, c.children.size());
    line += " background=";
    if (c.background_color) {
        line += "Some(";
        core::append_debug(line, *c.background_color);
        line += ")";
    } else {
        line += "None";
    }
    write_debug_trace(line);
}


void paint_background_color(Canvas& canvas, const ContainerFlowable& c, const Decoration& d) {
    if (d.fragment_clip) {
        canvas.save_state();
        canvas.clip_rect(d.fragment_clip->x, d.fragment_clip->y, d.fragment_clip->width, d.fragment_clip->height);
    }
    const float alpha = std::clamp(c.background_color_alpha, 0.0f, 1.0f);
    const bool translucent = alpha < 0.999999f;
    if (translucent) {
        canvas.save_state();
        canvas.set_opacity(alpha, alpha);
    }
    canvas.set_fill_color(apply_filter_to_color(colour_filter(c), *c.background_color));
    // The colour lies under the bottom-most layer and is clipped as that layer is (the background shorthand
    // gives the colour's layer a clip entry even when it has no image).
    const auto& layers = c.cold().background_layers;
    const std::size_t bottom = layers.images.empty() ? 0 : std::max(layers.images.size(), layers.clips.size()) - 1;
    const std::uint8_t code = layers.clips.empty() ? 0 : layers.clips[bottom % layers.clips.size()];
    Rect rect = decoration_edge(code, d);
    CornerRadii radii = decoration_radii(code, d);
    if (code == 0) {
        if (std::optional<Pt> inset = uniform_double_border_line_inset(box_borders(c, d))) {
            rect = inset_rect(rect, {*inset, *inset, *inset, *inset});
            radii = shrink_corner_radii(radii, even_sides(*inset));
        }
    }
    fill_box(canvas, rect, radii);
    if (translucent) canvas.restore_state();
    if (d.fragment_clip) canvas.restore_state();
}

Pt resolve_in(const ContainerFlowable& c, const CssLength& length, Pt reference) {
    return core::resolve_length(length, reference, c.font_size, c.root_font_size);
}

// The image layers, last first, each through the box's colour filter; the tiles of all layers share the box's
// tile allowance.
void paint_background_layers(Canvas& canvas, const ContainerFlowable& c, const Decoration& d) {
    const auto& layers = c.cold().background_layers;
    const std::vector<CssImage> fallback =
        layers.images.empty() && c.cold().background_paint ? std::vector<CssImage>{*c.cold().background_paint}
                                                           : std::vector<CssImage>{};
    const std::vector<CssImage>& images = layers.images.empty() ? fallback : layers.images;
    if (images.empty()) return;
    const LayerBox box{d.box, d.borders, d.radii, d.paddings, d.content_extent, c.font_size, c.root_font_size};
    std::uint64_t budget = kMaxBoxTiles;
    for (std::size_t k = images.size(); k-- > 0;) {
        if (std::holds_alternative<CssImage::None>(images[k].value)) continue;
        if (const core::PaintFilterSpec* filter = colour_filter(c)) {
            paint_background_layer(canvas, box, filter_image_source(filter, images[k]),
                                   background_layer_params(layers, k), &budget);
        } else {
            paint_background_layer(canvas, box, images[k], background_layer_params(layers, k), &budget);
        }
    }
}


void paint_borders(Canvas& canvas, const ContainerFlowable& c, const Decoration& d) {
    BoxBorders b = box_borders(c, d);
    for (Color& colour : b.colors) colour = apply_filter_to_color(colour_filter(c), colour);
    paint_container_borders(canvas, d.box, b, d.radii);
}

// The outline, around the box's own border box (never the whole split box).
void paint_box_outline(Canvas& canvas, const ContainerFlowable& c, const Rect& own_box, const CornerRadii& radii) {
    if (!c.outline_visible) return;
    const ContainerCold& cold = c.cold();
    const Pt width = resolve_in(c, cold.outline_width, own_box.width);
    if (width <= Pt{}) return;
    const Pt offset = resolve_in(c, cold.outline_offset, own_box.width);
    paint_outline(canvas, own_box, width, offset, border_style_from_code(cold.outline_style),
                  apply_filter_to_color(colour_filter(c), cold.outline_color), radii);
}

// The decorations in their fixed order: outer box shadows (last first), background colour, background image
// layers (last first), inset box shadows (last first), the border image or else the borders, outline.
// A fragment of a box cut in slice mode paints its part of the whole box: everything but the background colour
// (which clips itself) is clipped to the fragment's slice, left and right open for shadows and outlines.
void paint_decorations(Canvas& canvas, const ContainerFlowable& c, const Decoration& d, const Rect& own_box,
                       const CornerRadii& own_radii) {
    const bool bordered = d.borders[0] > Pt{} || d.borders[1] > Pt{} || d.borders[2] > Pt{} || d.borders[3] > Pt{};
    const bool more =
        !c.cold().box_shadows.empty() || !c.cold().background_layers.images.empty() || bordered || c.outline_visible ||
        c.cold().border_image.source.has_value();
    const bool sliced = d.fragment_clip.has_value() && more;
    auto clip_to_slice = [&] {
        const Pt open = Pt::from_int(100000);
        canvas.save_state();
        canvas.clip_rect(d.fragment_clip->x - open, d.fragment_clip->y, d.fragment_clip->width + open + open,
                         d.fragment_clip->height);
    };
    if (!c.cold().box_shadows.empty()) {
        if (sliced) clip_to_slice();
        for (std::size_t k = c.cold().box_shadows.size(); k-- > 0;)
            paint_outer_box_shadows(c, canvas, d.box.x, d.box.y, d.box.width, d.box.height, d.radii,
                                    c.cold().box_shadows[k]);
        if (sliced) canvas.restore_state();
    }
    if (c.background_color) paint_background_color(canvas, c, d);
    if (sliced) clip_to_slice();
    paint_background_layers(canvas, c, d);
    if (!c.cold().box_shadows.empty()) {
        const Rect padding_box = inset_rect(d.box, d.borders);
        const CornerRadii padding_radii = shrink_corner_radii(d.radii, side_widths(d.borders));
        for (std::size_t k = c.cold().box_shadows.size(); k-- > 0;)
            paint_inset_box_shadows(c, canvas, padding_box.x, padding_box.y, padding_box.width, padding_box.height,
                                    padding_radii, c.cold().box_shadows[k]);
    }
    if (!paint_border_image(canvas, c, c.cold().border_image, d.box, d.borders)) paint_borders(canvas, c, d);
    paint_box_outline(canvas, c, own_box, own_radii);
    if (sliced) canvas.restore_state();
}

// One child's placed rectangle and, for the z-ordered lists, its z-index.
struct Placed {
    std::uint32_t index = 0;
    Rect rect;
    std::int32_t z = 0;
};

}  // namespace

void ContainerFlowable::paint_main(Canvas& canvas, Pt x, Pt y, Pt avail_w, Pt avail_h,
                                   const EffectPasses& passes) const {
    // A transform with a perspective divide is drawn as a projected form, which paints this box flat inside it.
    if (draw_projected(*this, canvas, x, y, avail_w, avail_h, passes)) return;
    canvas.push_layer_set();
    if (structure_role) begin_tag_without_mcid(canvas, *structure_role);
    const std::shared_ptr<const ContainerLayout> cached = layout_cached_shared(avail_w, avail_h);
    const ContainerLayout& laid_out = *cached;
    const auto [x_b, w_b] =
        snap_pt_to_css_pixel(snap_x_to_css_pixel, x + laid_out.margin[3], laid_out.border_box_width);
    const auto [y_b, h_b] =
        snap_pt_to_css_pixel(snap_y_to_css_pixel, y + laid_out.margin[0], laid_out.border_box_height);
    const std::array<Pt, 4>& border = laid_out.border;
    const Pt x_p = x_b + border[3];
    const Pt y_p = y_b + border[0];
    const Pt w_p = pt_max(Pt{}, w_b - border[3] - border[1]);
    const Pt h_p = pt_max(Pt{}, h_b - border[0] - border[2]);
    const Pt x_c = x_p + laid_out.padding[3];
    const Pt y_c = y_p + laid_out.padding[0];

    canvas.mark_scrollable_right(x_b + w_b);
    if (debug_traces().scroll) append_scroll_trace(*this, x_b, w_b, avail_w);
    if (debug_traces().boxes) write_box_trace(Rect{x_b, y_b, w_b, h_b});

    const bool transformed = !cold().transforms.empty() && !passes.no_transform;
    if (transformed) {
        const Pt w_c = pt_max(Pt{}, w_p - laid_out.padding[3] - laid_out.padding[1]);
        const Pt h_c = pt_max(Pt{}, h_p - laid_out.padding[0] - laid_out.padding[2]);
        push_container_transform(canvas, *this, Rect{x_b, y_b, w_b, h_b}, Rect{x_c, y_c, w_c, h_c});
    }
    // The clip rectangle and clip-path, then the filter's opacity, hold for everything the box paints.
    const bool clip_saved = !passes.no_clip && build_clip_shape_path(*this, canvas, x, y, laid_out);
    const core::PaintFilterSpec* filter = colour_filter(*this);
    const bool faded = filter != nullptr && filter->opacity < 0.999999f;
    if (faded) {
        canvas.save_state();
        canvas.set_opacity(filter->opacity, filter->opacity);
    }

    if (visible) {
        Decoration d;
        const CornerRadii own_radii = resolve_radius_lengths(cold().border_radius, w_b, h_b, font_size, root_font_size);
        if (cold().fragment_geometry && !decorate_each_fragment) {
            const FragmentGeometry& g = *cold().fragment_geometry;
            d.box = Rect{x_b, y_b - g.offset, w_b, g.full_height};
            d.borders = g.box_a;
            d.paddings = g.box_b;
            d.radii = resolve_radius_lengths(g.radii, w_b, g.full_height, font_size, root_font_size);
            const Rect clip = fragment_clip_rect(canvas, Rect{x_b, y_b, w_b, h_b});
            d.fragment_clip = clip;
        } else {
            d.box = Rect{x_b, y_b, w_b, h_b};
            d.borders = border;
            d.paddings = laid_out.padding;
            d.radii = own_radii;
        }
        d.content_extent = laid_out.flow_height;
        paint_decorations(canvas, *this, d, Rect{x_b, y_b, w_b, h_b}, own_radii);
    }

    // Overflow other than visible clips the children to the padding box, on each axis that asks for it.
    bool clipped = false;
    if (overflow_x != kOverflowVisible || overflow_y != kOverflowVisible) {
        const CornerRadii radii = resolve_radius_lengths(cold().border_radius, w_b, h_b, font_size, root_font_size);
        clipped = push_overflow_clip(canvas, overflow_x, overflow_y, Rect{x_p, y_p, w_p, h_p}, radii,
                                     side_widths(border), resolve_in(*this, cold().overflow_clip_margin, w_b));
    }

    // A box's perspective acts on its descendants, not on the box itself.
    const bool pushed_perspective = push_perspective_context(canvas, cold().perspective, cold().perspective_origin,
                                                             TransformFonts{font_size, root_font_size}, x_b, y_b,
                                                             w_b, h_b);
    // A perspective acts on the box's own children only: a child that is not part of its parent's 3-D context
    // (transform-style flat) hides it from its descendants.
    std::vector<core::PerspectiveContext> hidden_perspectives;
    if (!pushed_perspective && transform_style_flag == 0) hidden_perspectives.swap(canvas.perspective_stack);

    const bool pushed_block = absolute_containing_block;
    if (pushed_block) {
        canvas.container_stack_a.push_back(std::make_unique<ContainingBlockRecord>(Rect{x_p, y_p, w_p, h_p}));
        // Absolutely positioned descendants resolve their insets against the innermost entry of this stack.
        canvas.containing_blocks.push_back(Rect{x_p, y_p, pt_max(w_p, Pt{}), pt_max(h_p, Pt{})});
    }

    // Placement: replay the layout's flow walk to find each child's rectangle.
    const Pt cw = laid_out.content_width;
    const Pt child_h = laid_out.child_available_height;
    std::vector<Placed> in_flow;
    std::vector<Placed> layered;
    in_flow.reserve(children.size());
    Pt cursor = y_c;
    FloatShelf floats(cw, y_c);
    Pt previous_bottom;
    bool collapse_ok = false;
    for (std::size_t i = 0; i < children.size(); ++i) {
        const Flowable& child = *children[i];
        const OptionalFloatPlacement placement = child.float_placement(cw, child_h);
        Placed placed{std::uint32_t(i), {}, 0};
        const bool out_of_flow = child.is_out_of_flow();
        if (out_of_flow) {
            if (placement) {
                // The float keeps the whole content width as its available width (its percentages resolve
                // against it) and is moved along its shelf.
                const FloatShelf::Spot spot = floats.place(placement->side, placement->size, cursor);
                const Pt x = placement->side == 1 ? x_c - spot.inset : x_c + spot.inset;
                placed.rect = Rect{x, spot.top, cw, laid_out.border_box_height};
            } else {
                placed.rect = Rect{x_c, cursor, laid_out.border_box_width, laid_out.border_box_height};
            }
        } else {
            const std::uint8_t clear = child.clear_side();
            if (clear <= 2) {
                cursor = pt_max(cursor, clearance_target(clear, floats.left_bottom(), floats.right_bottom()));
                collapse_ok = false;
            }
            const OptionalPtPair extents = child.box_extents(cw);
            if (extents && collapse_ok) cursor = cursor - margin_overlap(previous_bottom, extents->first);
            const ChildRecord record = laid_out.children[i];
            const Pt top = cursor - record.top_trim;
            const Pt measured = record.size ? record.size->height : child.wrap(cw, child_h).height;
            Pt drawn = measured;
            if (child.has_complex_layout()) {
                drawn = laid_out.content_height;
            } else if (child.has_percent_height() && child_h < Pt::from_int(100'000'000)) {
                drawn = child_h;
            }
            placed.rect = Rect{x_c, top, cw, drawn};
            cursor = top + measured - record.bottom_trim;
            collapse_ok = extents.has_value();
            if (extents) previous_bottom = extents->second;
        }
        if (out_of_flow || child.is_positioned()) {
            placed.z = child.z_index();
            layered.push_back(placed);
        } else {
            in_flow.push_back(placed);
        }
    }
    // Stable by (z-index, index): negative layers, then the in-flow children, then z 0 in child order, then the
    // positive layers.
    std::stable_sort(layered.begin(), layered.end(), [](const Placed& a, const Placed& b) { return a.z < b.z; });
    auto paint = [&](const Placed& p) {
        children[p.index]->draw(canvas, p.rect.x, p.rect.y, p.rect.width, p.rect.height);
    };
    auto first_non_negative =
        std::find_if(layered.begin(), layered.end(), [](const Placed& p) { return p.z >= 0; });
    for (auto it = layered.begin(); it != first_non_negative; ++it) paint(*it);
    for (const Placed& p : in_flow) paint(p);
    for (auto it = first_non_negative; it != layered.end(); ++it) {
        if (it->z == 0) {
            paint(*it);
            continue;
        }
        const std::size_t mark = canvas.commands().size();
        const std::size_t buckets = canvas.layer_sets().empty() ? 0 : canvas.layer_sets().back().size();
        paint(*it);
        canvas.move_commands_to_layer(mark, it->z);
        canvas.rekey_layer_buckets(buckets, it->z);
    }

    if (pushed_perspective) canvas.perspective_stack.pop_back();
    if (!hidden_perspectives.empty()) hidden_perspectives.swap(canvas.perspective_stack);
    if (pushed_block) {
        canvas.container_stack_a.pop_back();
        canvas.containing_blocks.pop_back();
    }
    if (stacking_context) {
        canvas.flush_layer_set();
    } else {
        canvas.pop_layer_set();
    }
    if (clipped) canvas.restore_state();
    if (faded) canvas.restore_state();
    if (clip_saved) canvas.restore_state();
    if (transformed) canvas.restore_state();
    if (structure_role) canvas.end_tag();
}

}  // namespace quirewell::flowable
