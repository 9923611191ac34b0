// The effect chain of a block box: every effect that must be composited as one group (opacity and blend mode,
// isolation, filter, clip root, backdrop root, will-change root, mask) paints the box again with that one effect
// switched off into a private canvas, and places the recorded commands as a form with the effect around it.
// The chain runs in a fixed order and the first group that applies paints everything, so a box with several
// effects nests its groups: composite outermost, then isolation, filter, clip root, backdrop, will-change, mask.
// The one exception is a pending mask, which is taken before the filter so the filter lands inside the mask's
// source.

#include "flowable/container_flowable.h"

#include <algorithm>
#include <cmath>

#include "flowable/effect_group.h"
#include "flowable/form_ops.h"
#include "flowable/transform_3d.h"

namespace quirewell::flowable {

using core::pt_max;

namespace {

// Opacity counts as translucent below the single-precision constant 0.999999, not below 1.
constexpr float kOpaque = 0.999999f;

bool mask_pending(const ContainerFlowable& c, const EffectPasses& passes) { return c.mask_root && !passes.mask; }

bool has_clip(const ContainerFlowable& c, const EffectPasses& passes) {
    return !passes.no_clip && (c.cold().clip_path.has_value() || c.cold().clip_rect.has_value());
}

// The group of one effect: the box painted again with `off` switched off, as an isolated form of the page's size
// drawn at the page origin.
void isolated_page_group(const ContainerFlowable& c, Canvas& canvas, std::string_view group, Pt x, Pt y, Pt avail_w,
                         Pt avail_h, const EffectPasses& off) {
    std::string key = form_key(group, canvas, {x, y});
    core::CommandList commands =
        draw_as_form(canvas, [&](Canvas& form) { c.draw_with_passes(form, x, y, avail_w, avail_h, off); });
    const core::Size page = canvas.page_size();
    canvas.define_isolated_form(key, page.width, page.height, std::move(commands));
    canvas.draw_form(Pt{}, Pt{}, page.width, page.height, std::move(key));
}

void composite_group(const ContainerFlowable& c, Canvas& canvas, Pt x, Pt y, Pt avail_w, Pt avail_h, float alpha,
                     EffectPasses passes) {
    passes.composite = true;
    passes.isolation = true;
    std::string key = form_key("composite", canvas, {x, y});
    core::CommandList commands =
        draw_as_form(canvas, [&](Canvas& form) { c.draw_with_passes(form, x, y, avail_w, avail_h, passes); });
    const core::Size page = canvas.page_size();
    canvas.define_isolated_form(key, page.width, page.height, std::move(commands));
    canvas.save_state();
    if (alpha < kOpaque) canvas.set_opacity(alpha, alpha);
    const auto mode = core::BlendMode(c.mix_blend_mode);
    if (c.mix_blend_mode != 0 && canvas.state().blend_mode != mode) canvas.set_blend_mode(mode);
    canvas.draw_form(Pt{}, Pt{}, page.width, page.height, std::move(key));
    canvas.restore_state();
}

void backdrop_group(const ContainerFlowable& c, Canvas& canvas, Pt x, Pt y, Pt avail_w, Pt avail_h,
                    EffectPasses passes) {
    if (c.visible) {
        const BoxGeometry g = box_geometry(c, x, y, avail_w, avail_h);
        const CornerRadii radii =
            resolve_radius_lengths(c.cold().border_radius, g.border.width, g.border.height, c.font_size,
                                   c.root_font_size);
        const bool transformed = !c.cold().transforms.empty() && !passes.no_transform;
        if (transformed) {
            canvas.save_state();
            emit_plane_transform(canvas, c, g.border);
        }
        canvas.apply_backdrop_filter(g.border.x, g.border.y, g.border.width, g.border.height, radii.top_left_x,
                                     *c.cold().backdrop_filter);
        if (transformed) canvas.restore_state();
    }
    passes.backdrop = true;
    isolated_page_group(c, canvas, "backdrop-root", x, y, avail_w, avail_h, passes);
}

}  // namespace

bool filter_needs_group(const core::PaintFilterSpec& f) {
    using Op = core::FilterOperation;
    for (const Op& op : f.operations) {
        const bool colour = std::holds_alternative<Op::Saturate>(op.value) ||
                            std::holds_alternative<Op::Brightness>(op.value) ||
                            std::holds_alternative<Op::Contrast>(op.value) ||
                            std::holds_alternative<Op::Invert>(op.value) ||
                            std::holds_alternative<Op::Sepia>(op.value) ||
                            std::holds_alternative<Op::HueRotate>(op.value);
        if (!colour) return true;
    }
    return !(f.opacity >= kOpaque) || f.blur_radius != Pt{} || !f.drop_shadows.empty();
}

BoxGeometry box_geometry(const ContainerFlowable& c, Pt x, Pt y, Pt avail_w, Pt avail_h) {
    BoxGeometry g;
    g.layout = c.layout_cached_shared(avail_w, avail_h);
    const auto [x_b, w_b] = snap_pt_to_css_pixel(c.snap_x_to_css_pixel, x + g.layout->margin[3],
                                                 g.layout->border_box_width);
    const auto [y_b, h_b] = snap_pt_to_css_pixel(c.snap_y_to_css_pixel, y + g.layout->margin[0],
                                                 g.layout->border_box_height);
    g.border = Rect{x_b, y_b, w_b, h_b};
    return g;
}

std::pair<Pt, Pt> snap_pt_to_css_pixel(bool snap, Pt pos, Pt len) {
    if (!snap) return {pos, len};
    auto round_edge = [](std::int64_t m) {
        // floor((m + 375) / 750) * 750, with a floor division for negative values.
        std::int64_t q = (m + 375) / 750;
        if ((m + 375) % 750 != 0 && (m + 375) < 0) --q;
        return q * 750;
    };
    const std::int64_t start = core::pt_to_milli(pos);
    const std::int64_t end = start + core::pt_to_milli(len);
    const std::int64_t a = round_edge(start);
    return {core::pt_from_milli(a), core::pt_from_milli(round_edge(end) - a)};
}

void grow_bounds_for_blur(FilterReach& reach, Pt radius) {
    const float r = 3.0f * std::max(0.0f, core::pt_to_f32(radius));
    const Pt grow = core::pt_from_f32(r);
    reach.left = reach.left - grow;
    reach.top = reach.top - grow;
    reach.right = reach.right + grow;
    reach.bottom = reach.bottom + grow;
}

void grow_bounds_for_drop_shadow(FilterReach& reach, const core::FilterDropShadowSpec& shadow) {
    const Pt r = core::pt_from_f32(3.0f * std::max(0.0f, core::pt_to_f32(shadow.blur_radius)));
    reach.left = reach.left + core::pt_min(Pt{}, shadow.offset_x - r);
    reach.top = reach.top + core::pt_min(Pt{}, shadow.offset_y - r);
    reach.right = reach.right + pt_max(Pt{}, shadow.offset_x + r);
    reach.bottom = reach.bottom + pt_max(Pt{}, shadow.offset_y + r);
}

std::optional<FilterReach> filter_reach(const core::PaintFilterSpec& f) {
    FilterReach reach;
    using Op = core::FilterOperation;
    if (f.operations.empty()) {
        grow_bounds_for_blur(reach, f.blur_radius);
        for (const core::FilterDropShadowSpec& s : f.drop_shadows) grow_bounds_for_drop_shadow(reach, s);
    } else {
        for (const Op& op : f.operations) {
            if (const auto* blur = std::get_if<Op::Blur>(&op.value)) {
                grow_bounds_for_blur(reach, blur->radius);
            } else if (const auto* shadow = std::get_if<Op::DropShadow>(&op.value)) {
                grow_bounds_for_drop_shadow(reach, shadow->shadow);
            } else if (std::holds_alternative<Op::Svg>(op.value) || std::holds_alternative<Op::Url>(op.value)) {
                return std::nullopt;  // a reference filter may paint anywhere: the whole page
            }
        }
    }
    // Each reach above 0 gets a quarter point more, so antialiased edges of the blur are not cut.
    const Pt pad = core::pt_from_milli(240);
    auto widen = [&](Pt v) { return v > Pt{} ? v + pad : Pt{}; };
    reach.left = widen(Pt{} - reach.left);
    reach.top = widen(Pt{} - reach.top);
    reach.right = widen(reach.right);
    reach.bottom = widen(reach.bottom);
    return reach;
}

namespace {

void filter_group(const ContainerFlowable& c, Canvas& canvas, Pt x, Pt y, Pt avail_w, Pt avail_h,
                  EffectPasses passes) {
    std::string key = form_key("filter", canvas, {x, y});
    const bool clip = has_clip(c, passes);
    const bool transformed = !c.cold().transforms.empty() && !passes.no_transform;
    passes.filter = true;
    if (clip) {
        passes.no_clip = true;
        passes.clip_root = true;
    }
    if (transformed) passes.no_transform = true;
    const core::Size page = canvas.page_size();
    Rect region{Pt{}, Pt{}, page.width, page.height};
    std::optional<BoxGeometry> geometry;
    if (transformed) {
        geometry = box_geometry(c, x, y, avail_w, avail_h);
        if (const std::optional<FilterReach> reach = filter_reach(*c.cold().filter)) {
            const Rect& b = geometry->border;
            region = Rect{b.x - reach->left, b.y - reach->top, b.width + reach->left + reach->right,
                          b.height + reach->top + reach->bottom};
        }
    }
    core::CommandList commands = record_form_commands(region.width, region.height, [&](Canvas& form) {
        form.containing_blocks = canvas.containing_blocks;
        form.perspective_stack = canvas.perspective_stack;
        c.draw_with_passes(form, x - region.x, y - region.y, avail_w, avail_h, passes);
    });
    canvas.define_form(key, region.width, region.height, std::move(commands));
    const std::size_t mark = canvas.commands().size();
    std::uint32_t opened = 0;
    if (!canvas.container_stack_b.empty()) {
        if (const auto* area = dynamic_cast<const PageAreaRecord*>(canvas.container_stack_b.back().get())) {
            canvas.save_state();
            canvas.clip_rect(area->rect.x, area->rect.y, area->rect.width, area->rect.height);
            ++opened;
        }
    }
    if (transformed) {
        canvas.save_state();
        ++opened;
        emit_plane_transform(canvas, c, geometry->border);
    }
    bool clipped = false;
    if (clip) {
        const BoxGeometry g = geometry ? *geometry : box_geometry(c, x, y, avail_w, avail_h);
        clipped = build_clip_shape_path(canvas, c, x, y, *g.layout);
    }
    if (transformed) canvas.translate(region.x, region.y);
    canvas.push(core::cmd::DrawFilteredForm{Pt{}, Pt{}, region.width, region.height, key, *c.cold().filter, false});
    if (clipped) canvas.restore_state();
    for (std::uint32_t i = 0; i < opened; ++i) canvas.restore_state();
    canvas.move_commands_to_layer(mark, 0);
}

}  // namespace

bool run_effect_chain(const ContainerFlowable& c, Canvas& canvas, Pt x, Pt y, Pt avail_w, Pt avail_h,
                      const EffectPasses& passes) {
    // 1. Composite: group opacity and blend mode (a NaN opacity does not trigger it).
    if (!passes.composite) {
        const float alpha = std::isnan(c.opacity) ? 1.0f : std::clamp(c.opacity, 0.0f, 1.0f);
        if (c.mix_blend_mode != 0 || alpha < kOpaque) {
            composite_group(c, canvas, x, y, avail_w, avail_h, alpha, passes);
            return true;
        }
    }
    // 2. Isolation.
    if (!passes.isolation && c.isolation != 0) {
        EffectPasses off = passes;
        off.isolation = true;
        isolated_page_group(c, canvas, "isolation", x, y, avail_w, avail_h, off);
        return true;
    }
    // 3. Filter, unless a mask is still pending (the mask is applied outside the filter). Colour functions alone
    // are painted exactly by recolouring, so only a filter with more than those needs its group.
    if (!passes.filter && c.cold().filter && filter_needs_group(*c.cold().filter) && !mask_pending(c, passes)) {
        filter_group(c, canvas, x, y, avail_w, avail_h, passes);
        return true;
    }
    // 4. Clip root.
    if (has_clip(c, passes) && !passes.clip_root && !c.isolated_pass) {
        EffectPasses off = passes;
        off.clip_root = true;
        isolated_page_group(c, canvas, "clip-root", x, y, avail_w, avail_h, off);
        return true;
    }
    // 5. Backdrop root.
    if (!passes.backdrop && c.cold().backdrop_filter) {
        backdrop_group(c, canvas, x, y, avail_w, avail_h, passes);
        return true;
    }
    // 6. Will-change root.
    if (c.will_change_root && !c.will_change_pass && !passes.will_change) {
        EffectPasses off = passes;
        off.will_change = true;
        isolated_page_group(c, canvas, "will-change-root", x, y, avail_w, avail_h, off);
        return true;
    }
    // 7. Mask.
    if (c.mask_root && !c.mask_pass && !passes.mask) {
        if (!draw_mask_program(c, canvas, x, y, avail_w, avail_h, passes)) {
            EffectPasses off = passes;
            off.mask = true;
            isolated_page_group(c, canvas, "mask-root", x, y, avail_w, avail_h, off);
        }
        return true;
    }
    return false;
}

void ContainerFlowable::draw(Canvas& canvas, Pt x, Pt y, Pt avail_w, Pt avail_h) const {
    draw_with_passes(canvas, x, y, avail_w, avail_h, EffectPasses{});
}

void ContainerFlowable::draw_with_passes(Canvas& canvas, Pt x, Pt y, Pt avail_w, Pt avail_h,
                                         const EffectPasses& passes) const {
    if (run_effect_chain(*this, canvas, x, y, avail_w, avail_h, passes)) return;
    paint_main(canvas, x, y, avail_w, avail_h, passes);
}

}  // namespace quirewell::flowable
