// Painting of ContainerFlowable: the box geometry from the cached layout, the structure tag and scroll markers,
// the decorations (painted from the box's paint record), and the children placed by replaying the layout's flow
// walk and painted in stacking order.

#include "flowable/container_flowable.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "core/debug_text.h"
#include "flowable/container_flowable_internal.h"
#include "flowable/small_list.h"
#include "paint/border_paint.h"
#include "paint/box_paint.h"
#include "paint/clip_path.h"
#include "paint/colour_filter.h"
#include "flowable/container_paint_helpers.h"
#include "paint/css_transform.h"
#include "paint/effect_group.h"
#include "flowable/float_shelf.h"
#include "flowable/image_flowable.h"
#include "flowable/kind_cast.h"
#include "flowable/svg_flowable.h"
#include "paint/overflow_clip.h"
#include "paint/projected_form.h"
#include "paint/rounded_path.h"
#include "paint/transform_3d.h"
#include "flowable/debug_trace.h"

namespace quirewell::flowable {

using paint::CornerRadii;
using paint::TransformFonts;
using paint::push_overflow_clip;
using paint::push_perspective_context;
using paint::side_widths;
using paint::snap_pt_to_css_pixel;
using paint::push_container_transform;

using core::pt_max;
using core::Point;

namespace {

const core::PaintFilterSpec* colour_filter(const ContainerFlowable& c) {
    return c.cold().filter ? &*c.cold().filter : nullptr;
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

Pt resolve_in(const ContainerFlowable& c, const CssLength& length, Pt reference) {
    return core::resolve_length(length, reference, c.font_size, c.root_font_size);
}

// One child's placed rectangle and, for the z-ordered lists, its z-index.
struct Placed {
    std::uint32_t index = 0;
    Rect rect;
    std::int32_t z = 0;
};

// The box's decorations at its snapped border box `own` (for a fragment of a box cut in slice mode, its part of
// the whole box), in a frame of its own: the frame of the main painting stays on the stack while the children
// draw, however deep they nest.
[[gnu::noinline]] void paint_own_decorations(const ContainerFlowable& c, Canvas& canvas,
                                             const paint::BoxPaint& box_paint, const ContainerLayout& laid_out,
                                             const Rect& own) {
    // A box with no shadow, background, border, border image or outline paints nothing: most boxes of a deep
    // nest, drawn again on every page they reach, skip resolving their radii and geometry.
    const bool fragment_sides = c.fragment_geometry && !c.decorate_each_fragment;
    const std::array<Pt, 4>& sides = fragment_sides ? c.fragment_geometry->box_a : laid_out.border;
    const bool bordered = sides[0] > Pt{} || sides[1] > Pt{} || sides[2] > Pt{} || sides[3] > Pt{};
    if (!bordered && box_paint.box_shadows.empty() && !box_paint.background_color &&
        box_paint.background_layers.images.empty() && !box_paint.background_paint && !box_paint.outline_visible &&
        !box_paint.border_image.source) {
        return;
    }
    paint::BoxDecorationGeometry d;
    const CornerRadii own_radii =
        resolve_radius_lengths(c.cold().border_radius, own.width, own.height, c.font_size, c.root_font_size);
    if (c.fragment_geometry && !c.decorate_each_fragment) {
        const FragmentGeometry& g = *c.fragment_geometry;
        const Pt full_height = g.open_end ? pt_max(Pt{}, g.offset + own.height) : g.full_height;
        d.box = Rect{own.x, own.y - g.offset, own.width, full_height};
        d.borders = g.box_a;
        d.paddings = g.box_b;
        d.radii = resolve_radius_lengths(g.radii, own.width, full_height, c.font_size, c.root_font_size);
        const Rect clip = fragment_clip_rect(canvas, own);
        d.fragment_clip = clip;
    } else {
        d.box = own;
        d.borders = laid_out.border;
        d.paddings = laid_out.padding;
        d.radii = own_radii;
    }
    d.content_extent = laid_out.flow_height;
    paint::paint_box_decorations(canvas, box_paint, d, own, own_radii);
}

// The effect chain and the projected transform of a box, each in a frame of its own: boxes nest as deep as the
// parser allows and are drawn on worker threads of 2 MiB, so the records they hand the painters stay out of the
// frames that remain on the stack while the children draw.
[[gnu::noinline]] bool run_container_effects(const ContainerFlowable& c, Canvas& canvas, Pt x, Pt y, Pt avail_w,
                                             Pt avail_h, const EffectPasses& passes) {
    const ContainerEffectContent content(c, avail_w, avail_h);
    return paint::run_effect_chain(effects_of(c), content, canvas, x, y, passes);
}

[[gnu::noinline]] bool draw_container_projected(const ContainerFlowable& c, Canvas& canvas, Pt x, Pt y, Pt avail_w,
                                                Pt avail_h, const EffectPasses& passes) {
    const ContainerEffectContent content(c, avail_w, avail_h);
    return paint::draw_projected(effects_of(c), content, canvas, x, y, passes);
}

}  // namespace

void ContainerFlowable::draw(Canvas& canvas, Pt x, Pt y, Pt avail_w, Pt avail_h) const {
    draw_with_passes(canvas, x, y, avail_w, avail_h, EffectPasses{});
}

bool holds_replaced_element(const ContainerFlowable& c) {
    if (c.children.size() != 1) return false;
    const Flowable* child = c.children.front().get();
    if (const auto* image = kind_cast<ImageFlowable>(child)) return image->follows_container;
    if (const auto* picture = kind_cast<SvgFlowable>(child)) return picture->follows_container;
    return false;
}

void ContainerFlowable::draw_with_passes(Canvas& canvas, Pt x, Pt y, Pt avail_w, Pt avail_h,
                                         const EffectPasses& passes) const {
    if (run_container_effects(*this, canvas, x, y, avail_w, avail_h, passes)) return;
    paint_main(canvas, x, y, avail_w, avail_h, passes);
}

void ContainerFlowable::paint_main(Canvas& canvas, Pt x, Pt y, Pt avail_w, Pt avail_h,
                                   const EffectPasses& passes) const {
    // A transform with a perspective divide is drawn as a projected form, which paints this box flat inside it.
    if (!cold().transforms.empty() && !passes.no_transform &&
        draw_container_projected(*this, canvas, x, y, avail_w, avail_h, passes))
        return;
    canvas.push_layer_set();
    if (structure_role) begin_tag_without_mcid(canvas, *structure_role);
    const std::shared_ptr<const ContainerLayout> cached = layout_for_draw(*this, avail_w, avail_h);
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
    // A box that clips its overflow keeps what it hides: a clipped wide child (a long unbreakable line in a
    // contents entry of `overflow: hidden`) must not make the page shrink to show it.
    struct RightEdgesKept {
        Canvas& canvas;
        bool held;
        ~RightEdgesKept() {
            if (held) --canvas.scroll_right_suppress_depth;
        }
    };
    const bool clips = overflow_x != kOverflowVisible;
    if (clips) ++canvas.scroll_right_suppress_depth;
    const RightEdgesKept kept{canvas, clips};
    if (debug_traces().scroll) append_scroll_trace(*this, x_b, w_b, avail_w);
    if (debug_traces().boxes) write_box_trace(Rect{x_b, y_b, w_b, h_b});

    paint::SharedBoxPaint record = painting_record();
    if (passes.filter && record->filter) {
        // Inside its filter group the filter runs on the group's pixels, the box's own colours included: they
        // are painted as they are, or the colour functions would act on them twice.
        auto plain = core::CountedPtr<paint::BoxPaint>::make(*record);
        plain->filter.reset();
        record = std::move(plain);
    }
    const paint::BoxPaint& box_paint = *record;
    const bool transformed = !cold().transforms.empty() && !passes.no_transform;
    if (transformed) {
        const Pt w_c = pt_max(Pt{}, w_p - laid_out.padding[3] - laid_out.padding[1]);
        const Pt h_c = pt_max(Pt{}, h_p - laid_out.padding[0] - laid_out.padding[2]);
        push_container_transform(canvas, box_paint, Rect{x_b, y_b, w_b, h_b}, Rect{x_c, y_c, w_c, h_c});
    }
    // The clip rectangle and clip-path, then the filter's opacity, hold for everything the box paints.
    const bool clip_saved = !passes.no_clip && build_clip_shape_path(*this, canvas, x, y, laid_out);
    const core::PaintFilterSpec* filter = passes.filter ? nullptr : colour_filter(*this);
    const bool faded = filter != nullptr && filter->opacity < 0.999999f;
    if (faded) {
        canvas.save_state();
        canvas.set_opacity(filter->opacity, filter->opacity);
    }

    if (visible) paint_own_decorations(*this, canvas, box_paint, laid_out, Rect{x_b, y_b, w_b, h_b});

    // Overflow other than visible clips the children to the padding box, on each axis that asks for it.
    bool clipped = false;
    if (overflow_x != kOverflowVisible || overflow_y != kOverflowVisible) {
        const CornerRadii radii = resolve_radius_lengths(cold().border_radius, w_b, h_b, font_size, root_font_size);
        clipped = push_overflow_clip(canvas, overflow_x, overflow_y, Rect{x_p, y_p, w_p, h_p}, radii,
                                     side_widths(border), resolve_in(*this, cold().overflow_clip_margin, w_b));
    }

    // The content of a replaced element is always trimmed to the curve of its content edge: a picture with
    // `border-radius: 50%` is round with or without a border or an overflow clip.
    if (!clipped && holds_replaced_element(*this)) {
        const CornerRadii radii = resolve_radius_lengths(cold().border_radius, w_b, h_b, font_size, root_font_size);
        if (radii != CornerRadii{}) {
            const std::array<Pt, 4>& pad = laid_out.padding;
            const paint::SideWidths inset{border[0] + pad[0], border[1] + pad[1], border[2] + pad[2],
                                          border[3] + pad[3]};
            const Rect content{x_c, y_c, pt_max(Pt{}, w_p - pad[3] - pad[1]), pt_max(Pt{}, h_p - pad[0] - pad[2])};
            clipped = push_overflow_clip(canvas, 1, 1, content, radii, inset, Pt{});
        }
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
    // Both lists are made on their first child: a box of one float (each level of a nested chain, drawn on every
    // page) keeps that one in place and allocates neither.
    std::vector<Placed> in_flow;
    SmallList<Placed, 1> layered;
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
                const FloatShelf::Spot spot =
                    floats.place(placement->side, placement->size, cursor + laid_out.children[i].float_drop,
                                 placement->clear);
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
            const Pt measured =
                record.size ? record.size->height : laid_out.child(children, i).wrap(cw, child_h).height;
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
            if (in_flow.empty()) in_flow.reserve(children.size());
            in_flow.push_back(placed);
        }
    }
    // Stable by (z-index, index): negative layers, then the in-flow children, then z 0 in child order, then the
    // positive layers.
    // (A lone layered child needs no sort: a pass-through box of a nested chain holds one float and nothing else,
    // and the stable sort would take a buffer from the heap for it on every page.)
    if (layered.size() > 1) {
        std::stable_sort(layered.begin(), layered.end(), [](const Placed& a, const Placed& b) { return a.z < b.z; });
    }
    auto paint = [&](const Placed& p) {
        laid_out.child(children, p.index).draw(canvas, p.rect.x, p.rect.y, p.rect.width, p.rect.height);
    };
    auto first_non_negative =
        std::find_if(layered.begin(), layered.end(), [](const Placed& p) { return p.z >= 0; });
    for (auto it = layered.begin(); it != first_non_negative; ++it) paint(*it);
    for (const Placed& p : in_flow) {
        paint(p);
        // A drawn child past the first kKeptChildLayouts gives its layout up, as the walk that measured it did: a
        // box drawn once holds nothing it would read again, and a drawing recorded at once (a row taller than a
        // page) would otherwise hold the layout of every box in it at the end.
        if (p.index >= kKeptChildLayouts) {
            release_child_layout(laid_out.child(children, p.index), ReleasedAnswers::Too);
        }
    }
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
    // Layers painted later (filtered boxes and images, z-indexed children) are flushed here when this box set
    // an overflow clip or a filter opacity around its children, so they keep that clip and opacity.
    if (stacking_context || clipped || faded) {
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
