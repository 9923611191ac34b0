// The effect chain of a box: every effect that must be composited as one group (opacity and blend mode,
// isolation, filter, clip root, backdrop root, will-change root, mask) paints the box again with that one effect
// switched off into a private canvas, and places the recorded commands as a form with the effect around it.
// The chain runs in a fixed order and the first group that applies paints everything, so a box with several
// effects nests its groups: composite outermost, then isolation, filter, clip root, backdrop, will-change, mask.
// The one exception is a pending mask, which is taken before the filter so the filter lands inside the mask's
// source.

#include "paint/effect_group.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "core/filter_colour.h"
#include "paint/box_clip.h"
#include "paint/clip_path.h"
#include "paint/form_ops.h"
#include "paint/transform_3d.h"

namespace quirewell::paint {

using core::pt_max;

namespace {

// Opacity counts as translucent below the single-precision constant 0.999999, not below 1.
constexpr float kOpaqueGroup = 0.999999f;

bool mask_pending(const BoxEffects& c, const EffectPasses& passes) { return c.mask_root && !passes.mask; }

bool has_clip(const BoxEffects& c, const EffectPasses& passes) {
    return !passes.no_clip && (c.clip_path.has_value() || c.clip_rect.has_value());
}

}  // namespace

// Whether an SVG filter region cuts into the filtered box itself (the default region reaches a tenth beyond it).
bool region_cuts_box(const core::PaintFilterSpec& f) {
    if (!f.region) return false;
    const core::FilterRegion& r = *f.region;
    return r.x > 0.0f || r.y > 0.0f || r.x + r.width < 1.0f || r.y + r.height < 1.0f;
}

bool filter_needs_group(const core::PaintFilterSpec& f) {
    if (region_cuts_box(f)) return true;
    using Op = core::FilterOperation;
    for (const Op& op : f.operations) {
        const bool colour = std::holds_alternative<Op::Saturate>(op.value) ||
                            std::holds_alternative<Op::Brightness>(op.value) ||
                            std::holds_alternative<Op::Contrast>(op.value) ||
                            std::holds_alternative<Op::Invert>(op.value) ||
                            std::holds_alternative<Op::Sepia>(op.value) ||
                            std::holds_alternative<Op::HueRotate>(op.value) ||
                            std::holds_alternative<Op::Opacity>(op.value) || core::colour_program_of(op) != nullptr;
        if (!colour) return true;
    }
    return f.blur_radius != Pt{} || !f.drop_shadows.empty();
}

BoxGeometry box_geometry(const BoxEffects& c, const EffectContent& content, Pt x, Pt y) {
    BoxGeometry g;
    g.layout = content.layout();
    const auto [x_b, w_b] = snap_pt_to_css_pixel(c.snap_x_to_css_pixel, x + g.layout.margin[3],
                                                 g.layout.border_box_width);
    const auto [y_b, h_b] = snap_pt_to_css_pixel(c.snap_y_to_css_pixel, y + g.layout.margin[0],
                                                 g.layout.border_box_height);
    g.border = Rect{x_b, y_b, w_b, h_b};
    return g;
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
            } else if ((std::holds_alternative<Op::Svg>(op.value) && core::colour_program_of(op) == nullptr) ||
                       std::holds_alternative<Op::Url>(op.value)) {
                return std::nullopt;  // a reference filter may paint anywhere (a recolouring one paints in place)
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

enum class Group : std::uint8_t { Composite, Isolation, Filter, ClipRoot, Backdrop, WillChange, MaskRoot, MaskProgram };

// The first group of the chain that applies to the box painted with `passes` switched off, if any.
std::optional<Group> next_group(const BoxEffects& c, const EffectPasses& passes) {
    // 1. Composite: group opacity and blend mode (a NaN opacity does not trigger it).
    if (!passes.composite) {
        const float alpha = std::isnan(c.opacity) ? 1.0f : std::clamp(c.opacity, 0.0f, 1.0f);
        if (c.mix_blend_mode != 0 || alpha < kOpaqueGroup) return Group::Composite;
    }
    // 2. Isolation.
    if (!passes.isolation && c.isolation != 0) return Group::Isolation;
    // 3. Filter, unless a mask is still pending (the mask is applied outside the filter). Colour functions are
    // painted by recolouring and the filter's opacity by the main painting, so only blurs, shadows and reference
    // filters need the group.
    if (!passes.filter && c.filter && filter_needs_group(*c.filter) && !mask_pending(c, passes))
        return Group::Filter;
    // 4. Clip root.
    if (has_clip(c, passes) && !passes.clip_root && !c.isolated_pass) return Group::ClipRoot;
    // 5. Backdrop root.
    if (!passes.backdrop && c.backdrop_filter) return Group::Backdrop;
    // 6. Will-change root.
    if (c.will_change_root && !c.will_change_pass && !passes.will_change) return Group::WillChange;
    // 7. Mask: the mask program when there is a layer to mask with, else the plain mask root.
    if (c.mask_root && !c.mask_pass && !passes.mask) return has_mask_layers(c) ? Group::MaskProgram : Group::MaskRoot;
    return std::nullopt;
}

// One open group: the canvas the group is placed on, the private canvas the box is painted into, and what the
// placement needs once that painting is done.
struct Level {
    Group group = Group::Composite;
    Canvas* parent = nullptr;
    std::unique_ptr<Canvas> canvas;
    std::string key;
    float alpha = 1.0f;
    Rect area;  // the filter region, or the masked border box
    CornerRadii radii;
    std::optional<BoxGeometry> geometry;
    bool transformed = false;
    bool clip = false;
    Pt x, y;  // the draw position on the parent
    std::size_t mark = 0;  // the parent's command count when the group opened (backdrop roots)
};

// A private canvas of `width` x `height` that starts with the parent's containing blocks and perspectives, so
// positioned boxes and 3-D transforms inside a group still see those of the boxes around it.
std::unique_ptr<Canvas> private_canvas(const Canvas& parent, Pt width, Pt height, bool same_origin) {
    auto canvas = std::make_unique<Canvas>(width, height);
    if (same_origin) {
        canvas->containing_blocks = parent.containing_blocks;
        canvas->perspective_stack = parent.perspective_stack;
    }
    return canvas;
}

core::CommandList finished(std::unique_ptr<Canvas> canvas) {
    core::Document document = std::move(*canvas).finish();
    if (document.pages.empty()) return {};
    return std::move(document.pages.front().commands);
}

// Opens `level` on its parent at (x, y): records what comes before the box's painting, makes the private canvas
// and switches the group's effect off in `passes`; moves (x, y) to the position on the private canvas. False
// when the group records nothing at all (a masked box of zero size), so nothing inside it is painted.
bool open_group(const BoxEffects& c, const EffectContent& content, Level& level, Pt& x, Pt& y,
                EffectPasses& passes) {
    Canvas& parent = *level.parent;
    const core::Size page = parent.page_size();
    level.x = x;
    level.y = y;
    switch (level.group) {
        case Group::Composite:
            level.key = paint::form_key("composite", parent, {x, y});
            level.alpha = std::isnan(c.opacity) ? 1.0f : std::clamp(c.opacity, 0.0f, 1.0f);
            passes.composite = true;
            passes.isolation = true;
            break;
        case Group::Isolation:
            level.key = paint::form_key("isolation", parent, {x, y});
            passes.isolation = true;
            break;
        case Group::Filter: {
            level.key = paint::form_key("filter", parent, {x, y});
            level.clip = has_clip(c, passes);
            level.transformed = !c.transforms.empty() && !passes.no_transform;
            passes.filter = true;
            if (level.clip) {
                passes.no_clip = true;
                passes.clip_root = true;
            }
            if (level.transformed) passes.no_transform = true;
            level.area = Rect{Pt{}, Pt{}, page.width, page.height};
            if (level.transformed) {
                level.geometry = box_geometry(c, content, x, y);
                if (const std::optional<FilterReach> reach = filter_reach(*c.filter)) {
                    const Rect& b = level.geometry->border;
                    level.area = Rect{b.x - reach->left, b.y - reach->top, b.width + reach->left + reach->right,
                                      b.height + reach->top + reach->bottom};
                }
            }
            level.canvas = private_canvas(parent, level.area.width, level.area.height, !level.transformed);
            x = x - level.area.x;
            y = y - level.area.y;
            return true;
        }
        case Group::ClipRoot:
            level.key = paint::form_key("clip-root", parent, {x, y});
            passes.clip_root = true;
            break;
        case Group::Backdrop:
            level.mark = parent.commands().size();
            if (c.visible) {
                const BoxGeometry g = box_geometry(c, content, x, y);
                const CornerRadii radii = resolve_radius_lengths(c.border_radius, g.border.width,
                                                                 g.border.height, c.font_size, c.root_font_size);
                const bool transformed = !c.transforms.empty() && !passes.no_transform;
                if (transformed) {
                    parent.save_state();
                    emit_plane_transform(parent, content.box_paint(), g.border);
                }
                parent.apply_backdrop_filter(g.border.x, g.border.y, g.border.width, g.border.height,
                                             radii.top_left_x, *c.backdrop_filter);
                if (transformed) parent.restore_state();
            }
            level.key = paint::form_key("backdrop-root", parent, {x, y});
            passes.backdrop = true;
            break;
        case Group::WillChange:
            level.key = paint::form_key("will-change-root", parent, {x, y});
            passes.will_change = true;
            break;
        case Group::MaskRoot:
            level.key = paint::form_key("mask-root", parent, {x, y});
            passes.mask = true;
            break;
        case Group::MaskProgram: {
            level.geometry = box_geometry(c, content, x, y);
            level.area = level.geometry->border;
            if (level.area.width <= Pt{} || level.area.height <= Pt{}) return false;
            level.radii = resolve_radius_lengths(c.border_radius, level.area.width, level.area.height,
                                                 c.font_size, c.root_font_size);
            level.key = paint::form_key("mask-program", parent, {level.area.x, level.area.y, level.area.width,
                                                          level.area.height});
            level.canvas = private_canvas(parent, level.area.width, level.area.height, false);
            passes.mask = true;
            x = x - level.area.x;
            y = y - level.area.y;
            return true;
        }
    }
    level.canvas = private_canvas(parent, page.width, page.height, true);
    return true;
}

// Places the finished painting of `level` on its parent with the group's effect around it.
void close_group(const BoxEffects& c, const EffectContent& content, Level& level) {
    Canvas& parent = *level.parent;
    core::CommandList commands = finished(std::move(level.canvas));
    const core::Size page = parent.page_size();
    switch (level.group) {
        case Group::Composite: {
            parent.define_isolated_form(level.key, page.width, page.height, std::move(commands));
            parent.save_state();
            if (level.alpha < kOpaqueGroup) parent.set_opacity(level.alpha, level.alpha);
            const auto mode = core::BlendMode(c.mix_blend_mode);
            if (c.mix_blend_mode != 0 && parent.state().blend_mode != mode) parent.set_blend_mode(mode);
            parent.draw_form(Pt{}, Pt{}, page.width, page.height, std::move(level.key));
            parent.restore_state();
            return;
        }
        case Group::Filter: {
            const Rect& region = level.area;
            parent.define_form(level.key, region.width, region.height, std::move(commands));
            const std::size_t mark = parent.commands().size();
            std::uint32_t opened = 0;
            if (!parent.container_stack_b.empty()) {
                if (const auto* area = dynamic_cast<const PageAreaRecord*>(parent.container_stack_b.back().get())) {
                    parent.save_state();
                    parent.clip_rect(area->rect.x, area->rect.y, area->rect.width, area->rect.height);
                    ++opened;
                }
            }
            if (level.transformed) {
                parent.save_state();
                ++opened;
                emit_plane_transform(parent, content.box_paint(), level.geometry->border);
            }
            // An SVG filter reference cuts what it paints to its region, a fraction of the border box.
            if (!level.transformed && region_cuts_box(*c.filter)) {
                const Rect b = box_geometry(c, content, level.x, level.y).border;
                const core::FilterRegion& r = *c.filter->region;
                auto part = [](Pt length, float fraction) {
                    return core::pt_from_f32(core::pt_to_f32(length) * fraction);
                };
                parent.save_state();
                ++opened;
                parent.clip_rect(b.x + part(b.width, r.x), b.y + part(b.height, r.y), part(b.width, r.width),
                                 part(b.height, r.height));
            }
            bool clipped = false;
            if (level.clip) {
                const BoxGeometry g = level.geometry ? *level.geometry : box_geometry(c, content, level.x, level.y);
                clipped = build_clip_shape_path(c, parent, level.x, level.y, g.layout);
            }
            if (level.transformed) parent.translate(region.x, region.y);
            parent.push(core::cmd::DrawFilteredForm{Pt{}, Pt{}, region.width, region.height, std::move(level.key),
                                                    *c.filter, false});
            if (clipped) parent.restore_state();
            for (std::uint32_t i = 0; i < opened; ++i) parent.restore_state();
            parent.move_commands_to_layer(mark, 0);
            return;
        }
        case Group::MaskProgram:
            place_mask_program(c, content, parent, level.key, level.area, level.radii, level.geometry->layout,
                               std::move(commands));
            return;
        case Group::Backdrop:
            parent.define_isolated_form(level.key, page.width, page.height, std::move(commands));
            parent.draw_form(Pt{}, Pt{}, page.width, page.height, std::move(level.key));
            // A backdrop filter makes a stacking context: it paints with the others of z-index 0, after the
            // in-flow boxes and after a filtered box before it, so it filters what they painted.
            parent.move_commands_to_layer(level.mark, 0);
            return;
        default:
            parent.define_isolated_form(level.key, page.width, page.height, std::move(commands));
            parent.draw_form(Pt{}, Pt{}, page.width, page.height, std::move(level.key));
            return;
    }
}

}  // namespace

bool run_effect_chain(const BoxEffects& c, const EffectContent& content, Canvas& canvas, Pt x, Pt y,
                      const EffectPasses& passes) {
    std::optional<Group> group = next_group(c, passes);
    if (!group) return false;
    // The groups of one box nest, each inside the painting of the one before; they are opened in a loop and
    // closed innermost first, so a box with every effect costs one stack frame, not one per group (boxes nest as
    // deep as the parser allows, drawn on worker threads of 2 MiB).
    std::vector<Level> levels;
    EffectPasses inner = passes;
    bool paint = true;
    Canvas* current = &canvas;
    while (group) {
        Level& level = levels.emplace_back();
        level.group = *group;
        level.parent = current;
        if (!open_group(c, content, level, x, y, inner)) {
            levels.pop_back();
            paint = false;
            break;
        }
        current = level.canvas.get();
        group = next_group(c, inner);
    }
    if (paint) content.paint(*current, x, y, inner);
    for (std::size_t i = levels.size(); i-- > 0;) close_group(c, content, levels[i]);
    return true;
}

}  // namespace quirewell::paint
