// The layered inset-shadow band: rectangle fills only, so it needs no path, clip or form. Shared by the inset
// box-shadow painter (unblurred, even corners) and the table's cell shadows (blurred).

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "paint/box_shadow.h"

namespace quirewell::paint {

using core::pt_add;
using core::pt_from_f32;
using core::pt_max;
using core::pt_min;
using core::pt_sub;
using core::pt_to_f32;

namespace {

Pt half_f32(Pt v) { return pt_from_f32(pt_to_f32(v) * 0.5f); }

Pt band_limit(Pt width, Pt height) { return pt_min(half_f32(width), half_f32(height)); }

bool all_zero(const SideWidths& s) {
    return s.top == Pt{} && s.right == Pt{} && s.bottom == Pt{} && s.left == Pt{};
}

// Rings sample the Gaussian at a pitch of 1.5 pt of blur, never fewer than 6 nor more than 24.
std::uint32_t layer_count(Pt blur) {
    float b = pt_to_f32(blur);
    if (!(b > 0.0f)) b = 0.0f;
    const float steps = std::ceil(b / 1.5f);
    std::uint32_t n = 0;
    if (steps >= 4294967296.0f) {
        n = std::numeric_limits<std::uint32_t>::max();
    } else if (steps > 0.0f) {
        n = std::uint32_t(steps);
    }
    return std::clamp<std::uint32_t>(n, 6, 24);
}

float layer_opacity(std::uint32_t i, std::uint32_t n, float opacity) {
    const float u = ((float(i) + 0.5f) / float(n)) / 0.45f;
    const float exponent = (u * -0.5f) * u;
    const float g = float(std::exp(double(exponent)));
    return std::min(1.0f, g * opacity);
}

}  // namespace

SideWidths blur_layer_insets(const SideWidths& solid, float t, const SideWidths& extent, Pt limit) {
    auto one = [&](Pt s, Pt e) { return pt_min(pt_add(s, pt_from_f32(pt_to_f32(e) * t)), limit); };
    return SideWidths{one(solid.top, extent.top), one(solid.right, extent.right), one(solid.bottom, extent.bottom),
                      one(solid.left, extent.left)};
}

void fill_inset_band(Canvas& canvas, Pt x, Pt y, Pt width, Pt height, const SideWidths& outer,
                     const SideWidths& inner) {
    const Pt m = band_limit(width, height);
    auto clamp = [m](const SideWidths& s) {
        auto c = [m](Pt v) { return pt_max(Pt{}, pt_min(v, m)); };
        return SideWidths{c(s.top), c(s.right), c(s.bottom), c(s.left)};
    };
    const SideWidths a = clamp(outer);
    const SideWidths b = clamp(inner);
    const Pt span_w = pt_sub(pt_sub(width, a.left), a.right);
    const Pt span_h = pt_sub(pt_sub(height, b.top), b.bottom);
    const Rect strips[4] = {
        {pt_add(x, a.left), pt_add(y, a.top), span_w, pt_sub(b.top, a.top)},
        {pt_add(x, a.left), pt_sub(pt_add(y, height), b.bottom), span_w, pt_sub(b.bottom, a.bottom)},
        {pt_add(x, a.left), pt_add(y, b.top), pt_sub(b.left, a.left), span_h},
        {pt_sub(pt_add(x, width), b.right), pt_add(y, b.top), pt_sub(b.right, a.right), span_h},
    };
    for (const Rect& r : strips) {
        if (r.width > Pt{} && r.height > Pt{}) canvas.fill_rect(r.x, r.y, r.width, r.height);
    }
}

void box_shadow_blur_layers(Canvas& canvas, Pt x, Pt y, Pt width, Pt height, Pt offset_x, Pt offset_y, Pt spread,
                            Pt blur, core::Color color, float opacity) {
    const Pt m = band_limit(width, height);
    const Pt s = pt_min(spread, m);
    const Pt s0 = pt_max(s, Pt{});
    const Pt b0 = pt_max(blur, Pt{});
    // The band on each side reaches the edge of the hole: the spread plus the offset towards that side, so an
    // offset away from a side narrows its band (never below zero, never past the limit).
    auto band = [m](Pt v) { return pt_min(pt_max(v, Pt{}), m); };
    const SideWidths solid{band(pt_add(s0, offset_y)), band(pt_sub(s0, offset_x)), band(pt_sub(s0, offset_y)),
                           band(pt_add(s0, offset_x))};
    SideWidths extent{b0, b0, b0, b0};
    if ((offset_x != Pt{} || offset_y != Pt{}) && s <= Pt{}) {
        // Without spread, a side the offset does not widen casts no blur.
        if (offset_y <= Pt{}) extent.top = Pt{};
        if (offset_x >= Pt{}) extent.right = Pt{};
        if (offset_y >= Pt{}) extent.bottom = Pt{};
        if (offset_x <= Pt{}) extent.left = Pt{};
    }
    if (!(opacity > 0.0f)) return;
    const bool solid_empty = solid.top <= Pt{} && solid.right <= Pt{} && solid.bottom <= Pt{} && solid.left <= Pt{};
    if (all_zero(extent) && solid_empty) return;
    canvas.set_fill_color(color);
    const float a = std::min(opacity, 1.0f);
    const SideWidths none{};
    if (blur <= Pt{}) {
        canvas.set_opacity(a, a);
        fill_inset_band(canvas, x, y, width, height, none, solid);
        canvas.set_opacity(1.0f, 1.0f);
        return;
    }
    if (solid.top > Pt{} || solid.right > Pt{} || solid.bottom > Pt{} || solid.left > Pt{}) {
        canvas.set_opacity(a, a);
        fill_inset_band(canvas, x, y, width, height, none, solid);
    }
    if (all_zero(extent)) {
        canvas.set_opacity(1.0f, 1.0f);
        return;
    }
    const std::uint32_t n = layer_count(blur);
    for (std::uint32_t i = 0; i < n; ++i) {
        const float t0 = float(i) / float(n);
        const float t1 = float(i + 1) / float(n);
        const SideWidths from = blur_layer_insets(solid, t0, extent, m);
        const SideWidths to = blur_layer_insets(solid, t1, extent, m);
        const float ai = layer_opacity(i, n, opacity);
        if (ai > 0.0f) {
            canvas.set_opacity(ai, ai);
            fill_inset_band(canvas, x, y, width, height, from, to);
        }
    }
    canvas.set_opacity(1.0f, 1.0f);
}

}  // namespace quirewell::paint
