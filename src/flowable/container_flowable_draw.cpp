// Painting of ContainerFlowable: the box geometry from the cached layout, the structure tag and scroll markers,
// the decorations in their fixed order, and the children placed by replaying the layout's flow walk and painted
// in stacking order.

#include "flowable/container_flowable.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "core/debug_text.h"

namespace quirewell::flowable {

using core::pt_from_milli;
using core::pt_max;
using core::pt_to_milli;

namespace {

// Both edges of the span (pos, pos + len) rounded to whole CSS pixels (0.75 pt, halves up); the length is the
// distance of the rounded edges. With the flag clear the span is unchanged.
std::pair<Pt, Pt> snap_pt_to_css_pixel(bool snap, Pt pos, Pt len) {
    if (!snap) return {pos, len};
    auto round_edge = [](std::int64_t m) {
        // floor((m + 375) / 750) * 750, with a floor division for negative values.
        std::int64_t q = (m + 375) / 750;
        if ((m + 375) % 750 != 0 && (m + 375) < 0) --q;
        return q * 750;
    };
    const std::int64_t start = pt_to_milli(pos);
    const std::int64_t end = start + pt_to_milli(len);
    const std::int64_t a = round_edge(start);
    return {pt_from_milli(a), pt_from_milli(round_edge(end) - a)};
}

// The radii of a box inset by `sides` (top, right, bottom, left): each horizontal radius less the width of its
// left or right side, each vertical radius less its top or bottom side, at least 0.
CornerRadii inner_corner_radii(const CornerRadii& radii, const std::array<Pt, 4>& sides) {
    const Pt horizontal[4] = {sides[3], sides[1], sides[1], sides[3]};
    const Pt vertical[4] = {sides[0], sides[0], sides[2], sides[2]};
    CornerRadii out;
    for (std::size_t i = 0; i < 4; ++i) {
        out[i].x = pt_max(Pt{}, radii[i].x - horizontal[i]);
        out[i].y = pt_max(Pt{}, radii[i].y - vertical[i]);
    }
    return out;
}

std::array<Pt, 4> add_sides(const std::array<Pt, 4>& a, const std::array<Pt, 4>& b) {
    return {a[0] + b[0], a[1] + b[1], a[2] + b[2], a[3] + b[3]};
}

Rect inset_rect(const Rect& r, const std::array<Pt, 4>& sides) {
    return Rect{r.x + sides[3], r.y + sides[0], pt_max(Pt{}, r.width - sides[3] - sides[1]),
                pt_max(Pt{}, r.height - sides[0] - sides[2])};
}

// The rectangle of a box code (0 border box, 1 padding box, 2 content box; other codes the border box) and its
// radii.
Rect box_edge_rect(std::uint8_t code, const Rect& box, const std::array<Pt, 4>& borders,
                   const std::array<Pt, 4>& paddings) {
    if (code == 1) return inset_rect(box, borders);
    if (code == 2) return inset_rect(box, add_sides(borders, paddings));
    return box;
}

CornerRadii corner_radii_for_box(std::uint8_t code, const CornerRadii& radii, const std::array<Pt, 4>& borders,
                                 const std::array<Pt, 4>& paddings) {
    if (code == 1) return inner_corner_radii(radii, borders);
    if (code == 2) return inner_corner_radii(radii, add_sides(borders, paddings));
    return radii;
}

bool any_radius(const CornerRadii& radii) {
    for (const CornerRadius& r : radii) {
        if (r.x != Pt{} || r.y != Pt{}) return true;
    }
    return false;
}

// A closed rounded-rectangle outline on the current path. Radii that together exceed a side are scaled down by
// one common factor, so adjacent corners meet without overlapping.
void append_rounded_box_path(Canvas& canvas, const Rect& r, const CornerRadii& radii) {
    using core::pt_mul_f32;
    using core::pt_to_f32;
    const float w = pt_to_f32(r.width);
    const float h = pt_to_f32(r.height);
    float scale = 1.0f;
    auto limit = [&](float side, Pt a, Pt b) {
        const float sum = pt_to_f32(a) + pt_to_f32(b);
        if (sum > 0.0f && side / sum < scale) scale = side / sum;
    };
    limit(w, radii[0].x, radii[1].x);
    limit(w, radii[3].x, radii[2].x);
    limit(h, radii[0].y, radii[3].y);
    limit(h, radii[1].y, radii[2].y);
    CornerRadii s;
    for (std::size_t i = 0; i < 4; ++i) s[i] = {pt_mul_f32(radii[i].x, scale), pt_mul_f32(radii[i].y, scale)};
    // Control-point distance of a quarter ellipse drawn with one cubic curve.
    constexpr float kKappa = 0.5522847498f;
    const Pt left = r.x;
    const Pt top = r.y;
    const Pt right = r.x + r.width;
    const Pt bottom = r.y + r.height;
    auto k = [](Pt v) { return pt_mul_f32(v, kKappa); };
    canvas.move_to(left + s[0].x, top);
    canvas.line_to(right - s[1].x, top);
    canvas.curve_to(right - s[1].x + k(s[1].x), top, right, top + s[1].y - k(s[1].y), right, top + s[1].y);
    canvas.line_to(right, bottom - s[2].y);
    canvas.curve_to(right, bottom - s[2].y + k(s[2].y), right - s[2].x + k(s[2].x), bottom, right - s[2].x, bottom);
    canvas.line_to(left + s[3].x, bottom);
    canvas.curve_to(left + s[3].x - k(s[3].x), bottom, left, bottom - s[3].y + k(s[3].y), left, bottom - s[3].y);
    canvas.line_to(left, top + s[0].y);
    canvas.curve_to(left, top + s[0].y - k(s[0].y), left + s[0].x - k(s[0].x), top, left + s[0].x, top);
    canvas.close_path();
}

// A sixth of the border width when the border is double, opaque and the same on all four sides: the background
// then starts inside the outer line of the double border.
std::optional<Pt> uniform_double_border_line_inset(const ContainerFlowable& c, const std::array<Pt, 4>& widths) {
    constexpr std::uint8_t kDouble = 3;
    for (std::size_t i = 0; i < 4; ++i) {
        if (c.border_style[i] != kDouble || widths[i] != widths[0] || !(c.border_color[i] == c.border_color[0]) ||
            c.border_color_alpha[i] < 1.0f) {
            return std::nullopt;
        }
    }
    if (widths[0] <= Pt{}) return std::nullopt;
    return core::pt_div_int(widths[0], 6);
}

// The decoration geometry: the border box the decorations are painted for (the whole unsplit box for a fragment
// of a box cut in slice mode), its border widths, paddings and radii, and the fragment's own box to clip to.
struct Decoration {
    Rect box;
    std::array<Pt, 4> borders;
    std::array<Pt, 4> paddings;
    CornerRadii radii;
    std::optional<Rect> fragment_clip;
};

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
    line += "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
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
    // TODO: the container's colour filter (filter: ...) applies here once filter painting lands.
    canvas.set_fill_color(*c.background_color);
    const std::uint8_t code = c.background_layers.clips.empty() ? 0 : c.background_layers.clips.front();
    Rect rect = box_edge_rect(code, d.box, d.borders, d.paddings);
    CornerRadii radii = corner_radii_for_box(code, d.radii, d.borders, d.paddings);
    if (code == 0) {
        if (std::optional<Pt> inset = uniform_double_border_line_inset(c, d.borders)) {
            rect = inset_rect(rect, {*inset, *inset, *inset, *inset});
            radii = inner_corner_radii(radii, {*inset, *inset, *inset, *inset});
        }
    }
    if (any_radius(radii)) {
        append_rounded_box_path(canvas, rect, radii);
        canvas.fill();
    } else {
        canvas.fill_rect(rect.x, rect.y, rect.width, rect.height);
    }
    if (translucent) canvas.restore_state();
    if (d.fragment_clip) canvas.restore_state();
}

// The decorations in their fixed order. Outer box shadows, background image layers, inset box shadows, the border
// image or borders and the outline are painted by their own painters, which come with the border, background and
// shadow modules; until then only the background colour is painted, in its place in the order.
void paint_decorations(Canvas& canvas, const ContainerFlowable& c, const Decoration& d) {
    // 1. outer box shadows (last first)
    // 2. background colour
    if (c.background_color) paint_background_color(canvas, c, d);
    // 3. background image layers (last first); 4. inset box shadows; 5. border image, else 6. borders; 7. outline
}

// One child's placed rectangle and, for the z-ordered lists, its z-index.
struct Placed {
    std::uint32_t index = 0;
    Rect rect;
    std::int32_t z = 0;
};

}  // namespace

void ContainerFlowable::draw(Canvas& canvas, Pt x, Pt y, Pt avail_w, Pt avail_h) const {
    canvas.push_layer_set();
    if (structure_role) canvas.begin_tag(*structure_role, std::nullopt, std::nullopt, std::nullopt, std::nullopt, true);
    const ContainerLayout laid_out = layout_cached(avail_w, avail_h);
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
    if (std::getenv("QUIREWELL_SCROLL_DEBUG") != nullptr) append_scroll_trace(*this, x_b, w_b, avail_w);

    if (visible) {
        Decoration d;
        const CornerRadii own_radii = resolve_radius_lengths(border_radius, w_b, h_b, font_size, root_font_size);
        if (fragment_geometry && !decorate_each_fragment) {
            const FragmentGeometry& g = *fragment_geometry;
            d.box = Rect{x_b, y_b - g.offset, w_b, g.full_height};
            d.borders = g.box_a;
            d.paddings = g.box_b;
            d.radii = resolve_radius_lengths(g.radii, w_b, g.full_height, font_size, root_font_size);
            Rect clip{x_b, y_b, w_b, h_b};
            // A fragment that starts at the top of its frame is clipped a hair lower, so the whole box's top edge
            // above the frame cannot bleed into it.
            if (!canvas.container_stack_b.empty()) {
                if (const auto* area = dynamic_cast<const PageAreaRecord*>(canvas.container_stack_b.back().get());
                    area != nullptr && area->rect.y == clip.y) {
                    const Pt hair = pt_from_milli(1);
                    clip.y = clip.y + hair;
                    clip.height = clip.height - hair;
                }
            }
            d.fragment_clip = clip;
        } else {
            d.box = Rect{x_b, y_b, w_b, h_b};
            d.borders = border;
            d.paddings = laid_out.padding;
            d.radii = own_radii;
        }
        paint_decorations(canvas, *this, d);
    }

    const bool pushed_block = absolute_containing_block;
    if (pushed_block) {
        canvas.container_stack_a.push_back(std::make_unique<ContainingBlockRecord>(Rect{x_p, y_p, w_p, h_p}));
    }

    // Placement: replay the layout's flow walk to find each child's rectangle.
    const Pt cw = laid_out.content_width;
    const Pt child_h = laid_out.child_available_height;
    std::vector<Placed> in_flow;
    std::vector<Placed> layered;
    in_flow.reserve(children.size());
    Pt cursor = y_c;
    Pt float_left = y_c;
    Pt float_right = y_c;
    Pt previous_bottom;
    bool collapse_ok = false;
    for (std::size_t i = 0; i < children.size(); ++i) {
        const Flowable& child = *children[i];
        const OptionalFloatPlacement placement = child.float_placement(cw, child_h);
        Placed placed{std::uint32_t(i), {}, 0};
        const bool out_of_flow = child.is_out_of_flow();
        if (out_of_flow) {
            if (placement) {
                placed.rect = Rect{x_c, cursor, cw, laid_out.border_box_height};
                Pt& side = placement->side == 1 ? float_right : float_left;
                side = pt_max(side, cursor + placement->size.height);
            } else {
                placed.rect = Rect{x_c, cursor, laid_out.border_box_width, laid_out.border_box_height};
            }
        } else {
            const std::uint8_t clear = child.clear_side();
            if (clear <= 2) {
                cursor = pt_max(cursor, clear == 0   ? float_left
                                        : clear == 1 ? float_right
                                                     : pt_max(float_left, float_right));
                collapse_ok = false;
            }
            const OptionalPtPair extents = child.box_extents(cw);
            if (extents && collapse_ok) cursor = cursor - margin_overlap(previous_bottom, extents->first);
            const Pt top = cursor - laid_out.top_trims[i];
            const Pt measured =
                laid_out.child_sizes[i] ? laid_out.child_sizes[i]->height : child.wrap(cw, child_h).height;
            Pt drawn = measured;
            if (child.has_complex_layout()) {
                drawn = laid_out.content_height;
            } else if (child.has_percent_height() && child_h < Pt::from_int(100'000'000)) {
                drawn = child_h;
            }
            placed.rect = Rect{x_c, top, cw, drawn};
            cursor = top + measured - laid_out.bottom_trims[i];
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

    if (pushed_block) canvas.container_stack_a.pop_back();
    if (stacking_context) {
        canvas.flush_layer_set();
    } else {
        canvas.pop_layer_set();
    }
    if (structure_role) canvas.end_tag();
}

}  // namespace quirewell::flowable
