// paint_gradient: one CSS image value into a box. Linear gradients run along the CSS gradient line through the
// box's centre; radial gradients are circles around their centre, stretched horizontally into the ellipse;
// conic gradients sweep around their centre over a disc that covers the box.

#include <algorithm>
#include <array>
#include <cmath>

#include "paint/gradient_paint.h"

namespace quirewell::paint {

namespace {

using core::Pt;
using core::pt_from_f32;
using core::pt_to_f32;

// Tolerance for offsets, radii and scale factors that count as equal.
constexpr float kTiny = 1e-6f;
// Floor for radii, in points, so that a centre lying on a side does not lead to a division by
// zero.
constexpr float kMinRadius = 0.0001f;

// min and max where a NaN operand loses to the other.
float fmin_nan(float a, float b) { return std::isnan(a) ? b : std::isnan(b) ? a : std::min(a, b); }
// The result is NaN only when both operands are, so flooring with this function also turns a NaN
// into the floor.
float fmax_nan(float a, float b) { return std::isnan(a) ? b : std::isnan(b) ? a : std::max(a, b); }

struct Box {
    float x, y, w, h;
};

// The centre's coordinate on one axis. Percent holds a fraction, and EndLength is measured back
// from the far edge: with start 10 and size 200, a fraction of 0.5 gives 110 and an end length of
// 20 gives 190.
float centre_on(const style::GradientCenter& c, float start, float size) {
    using C = style::GradientCenter;
    if (const auto* p = std::get_if<C::Percent>(&c.value)) return p->value * size + start;
    if (const auto* l = std::get_if<C::Length>(&c.value)) return start + pt_to_f32(l->value);
    return (size + start) - pt_to_f32(std::get<C::EndLength>(c.value).value);
}

// The four corner distances from the centre: top-left, top-right, bottom-left, bottom-right.
std::array<std::pair<float, float>, 4> corner_offsets(const Box& b, float cx, float cy) {
    return {{{b.x - cx, b.y - cy}, {b.x + b.w - cx, b.y - cy}, {b.x - cx, b.y + b.h - cy},
             {b.x + b.w - cx, b.y + b.h - cy}}};
}

// Fills each interval between neighbouring stops as a plain quadrilateral across the gradient
// line, in the colour of its first stop. The stops must therefore already form solid bands, and
// the caller must have set the clip, since the bands reach far outside the box.
void solid_bands(core::Canvas& canvas, const std::vector<ShadingStop>& stops, float x0, float y0, float s, float c,
                 float length, float w, float h) {
    const float d = std::hypot(w, h);
    // (ex, ey) runs at right angles to the gradient line. The box diagonal plus the line's length
    // on either side is more than enough for a band to cross the whole box at any angle.
    const float ex = (d + length) * c;
    const float ey = (d + length) * s;
    auto point = [&](float t) { return std::pair<float, float>{x0 + s * (t * length), y0 - c * (t * length)}; };
    for (std::size_t k = 1; k < stops.size(); ++k) {
        const float p = stops[k - 1].offset;
        const float q = stops[k].offset;
        // Inner edges move by 0.00001 at both the end of one band and the start of the next, so
        // neighbours still share an edge: stops at 0.25 and 0.5 give 0.25001 to 0.50001. The
        // outermost edges stay at exactly 0 and 1.
        const float lo = p > 0.0f ? p + 0.00001f : 0.0f;
        const float hi = q < 1.0f ? q + 0.00001f : 1.0f;
        // Two stops at one offset mark a hard colour change and have no area to fill.
        if (hi - lo <= kTiny) continue;
        canvas.set_fill_color(stops[k - 1].color);
        const auto [lx, ly] = point(lo);
        const auto [hx, hy] = point(hi);
        canvas.move_to(pt_from_f32(lx - ex), pt_from_f32(ly - ey));
        canvas.line_to(pt_from_f32(lx + ex), pt_from_f32(ly + ey));
        canvas.line_to(pt_from_f32(hx + ex), pt_from_f32(hy + ey));
        canvas.line_to(pt_from_f32(hx - ex), pt_from_f32(hy - ey));
        canvas.close_path();
        canvas.fill();
    }
}

// Angle 0 points up the page and 90 to the right, hence the minus before the cosine in y. Fewer
// than two stops paint nothing.
void paint_linear(core::Canvas& canvas, Pt x, Pt y, Pt width, Pt height, const style::CssGradient::LinearGradient& g) {
    if (g.stops.size() < 2) return;
    const double theta = double(g.angle_deg * 0.017453292f);
    const float s = float(std::sin(theta));
    const float c = float(std::cos(theta));
    const float w = pt_to_f32(width), h = pt_to_f32(height), fx = pt_to_f32(x), fy = pt_to_f32(y);
    // Half the CSS gradient line, long enough for the end colours to fall exactly on the corners.
    // A 200 x 100 box gives a length of 200 at 90 degrees and about 212.1 at 45.
    const float half = (std::fabs(s * w) + std::fabs(c * h)) * 0.5f;
    const float length = half + half;
    // Positions are resolved against the line's length before the repeat is expanded, because the
    // expansion works on placed offsets.
    const std::vector<ShadingStop> placed =
        resolve_gradient_stop_positions(g.stops, g.stop_positions ? &*g.stop_positions : nullptr, length);
    std::vector<ShadingStop> stops = expand_repeating_gradient_stops(placed, g.repeat, length);
    canvas.save_state();
    canvas.clip_rect(x, y, width, height);
    const float cx = w * 0.5f + fx;
    const float cy = h * 0.5f + fy;
    const float x0 = cx - half * s, y0 = cy + half * c;
    const float x1 = cx + half * s, y1 = cy - half * c;
    // Only a repeating gradient made of hard bands is drawn as separate fills; everything else
    // becomes one axial shading from (x0, y0) to (x1, y1).
    if (!std::holds_alternative<style::GradientRepeat::None>(g.repeat.value) && stops_form_solid_bands(stops)) {
        solid_bands(canvas, stops, x0, y0, s, c, length, w, h);
    } else {
        canvas.shading_fill(core::Shading{core::Shading::Axial{x0, y0, x1, y1, std::move(stops)}});
    }
    canvas.restore_state();
}

// The horizontal and vertical radii of the ending shape. Side distances are absolute, so a centre
// outside the box still gives positive ones.
std::pair<float, float> radial_radii(const style::CssGradient::RadialGradient& g, const Box& b, float cx, float cy) {
    using E = style::RadialExtent;
    const float dl = std::fabs(cx - b.x), dr = std::fabs(b.x + b.w - cx);
    const float dt = std::fabs(cy - b.y), db = std::fabs(b.y + b.h - cy);
    const auto corners = corner_offsets(b, cx, cy);
    if (g.shape == style::RadialShape::Circle) {
        float r = 0.0f;
        if (std::holds_alternative<E::ClosestSide>(g.size.value)) {
            r = fmin_nan(fmin_nan(fmin_nan(dl, dr), dt), db);
        } else if (std::holds_alternative<E::FarthestSide>(g.size.value)) {
            r = fmax_nan(fmax_nan(fmax_nan(dl, dr), dt), db);
        } else if (const auto* e = std::get_if<E::Explicit>(&g.size.value)) {
            r = pt_to_f32(e->radius);
        } else {
            // ClosestCorner takes the smallest of the four corner distances, and what is left
            // takes the largest: about 111.8 for a centred circle in a 200 x 100 box.
            const bool closest = std::holds_alternative<E::ClosestCorner>(g.size.value);
            r = std::sqrt(corners[0].first * corners[0].first + corners[0].second * corners[0].second);
            for (std::size_t k = 1; k < 4; ++k) {
                const float d = std::sqrt(corners[k].first * corners[k].first + corners[k].second * corners[k].second);
                r = closest ? fmin_nan(r, d) : fmax_nan(r, d);
            }
        }
        r = fmax_nan(r, kMinRadius);
        return {r, r};
    }
    if (std::holds_alternative<E::ClosestSide>(g.size.value))
        return {fmax_nan(fmin_nan(dl, dr), kMinRadius), fmax_nan(fmin_nan(dt, db), kMinRadius)};
    if (std::holds_alternative<E::FarthestSide>(g.size.value))
        return {fmax_nan(fmax_nan(dl, dr), kMinRadius), fmax_nan(fmax_nan(dt, db), kMinRadius)};
    if (const auto* e = std::get_if<E::Explicit>(&g.size.value)) {
        const float rx = pt_to_f32(e->radius);
        // An explicit ellipse with a single radius is drawn as a circle.
        const float ry = e->second ? pt_to_f32(*e->second) : rx;
        return {fmax_nan(rx, kMinRadius), fmax_nan(ry, kMinRadius)};
    }
    // A corner-sized ellipse keeps the proportions of the matching side-sized one and is scaled by
    // k until it passes through the chosen corner. Centred in a 200 x 100 box, mx = 100 and my =
    // 50 give k = 1.414 and radii of about 141.4 and 70.7.
    const bool closest = std::holds_alternative<E::ClosestCorner>(g.size.value);
    const float mx = fmax_nan(closest ? fmin_nan(dl, dr) : fmax_nan(dl, dr), kMinRadius);
    const float my = fmax_nan(closest ? fmin_nan(dt, db) : fmax_nan(dt, db), kMinRadius);
    float k = 0.0f;
    for (std::size_t i = 0; i < 4; ++i) {
        const float u = corners[i].first / mx, v = corners[i].second / my;
        const float d = std::sqrt(u * u + v * v);
        k = i == 0 ? d : closest ? fmin_nan(k, d) : fmax_nan(k, d);
    }
    return {k * mx, k * my};
}

// A colour change at the very end of the stops (`blue 15px 30px, white 30px`): the colour after it is the one
// that extends past the ending shape. A shading's colour at the end of its domain is the one before such a zero-
// width step in most viewers, so the shading runs over a slightly larger shape instead, its last band (and
// everything beyond) in the final colour. Returns the radius to draw with (`ray` when nothing changes).
float hold_colour_past_end(std::vector<ShadingStop>& stops, float ray) {
    constexpr float kGrowth = 1.0625f;
    if (stops.size() < 2) return ray;
    const ShadingStop& last = stops.back();
    const ShadingStop& before = stops[stops.size() - 2];
    // Written as negated comparisons so that a NaN offset also leaves the stops alone.
    if (!(last.offset - before.offset <= kTiny) || !(last.offset >= 1.0f - kTiny)) return ray;
    if (last.color == before.color && last.alpha == before.alpha) return ray;
    // Shrinking the offsets by the factor the radius grows by keeps every colour change where it
    // was on the page: with ray 80, offset 1 becomes about 0.941 of 85, which is 80 again. The
    // stop added at 1 carries the final colour over the new outer ring.
    for (ShadingStop& s : stops) s.offset = s.offset / kGrowth;
    ShadingStop end = stops.back();
    end.offset = 1.0f;
    stops.push_back(end);
    return ray * kGrowth;
}

// Draws a circular shading of radius ray and stretches it horizontally into the ellipse, so
// offsets are measured along the vertical radius. An empty or NaN-sized box returns before any
// state is saved.
void paint_radial(core::Canvas& canvas, Pt x, Pt y, Pt width, Pt height, const style::CssGradient::RadialGradient& g) {
    if (g.stops.size() < 2) return;
    const float w = fmax_nan(pt_to_f32(width), 0.0f), h = fmax_nan(pt_to_f32(height), 0.0f);
    if (!(w > 0.0f) || !(h > 0.0f)) return;
    const Box b{pt_to_f32(x), pt_to_f32(y), w, h};
    const float cx = centre_on(g.center_x, b.x, w);
    const float cy = centre_on(g.center_y, b.y, h);
    const auto [rx, ry] = radial_radii(g, b, cx, cy);
    const bool repeating = !std::holds_alternative<style::GradientRepeat::None>(g.repeat.value);
    // Stops placed beyond the ending shape enlarge the shading so that they keep their own
    // colours: with ry = 50, a stop at 150% raises ray to 75. Repeating gradients stay at ry.
    float ray = ry;
    if (!repeating && g.stop_positions) {
        for (const auto& p : *g.stop_positions) {
            if (!p) continue;
            const float v = p->fraction * ry + pt_to_f32(p->length);
            if (std::isfinite(v)) ray = fmax_nan(ray, v);
        }
        ray = fmax_nan(ray, kMinRadius);
    }
    std::optional<StopPositions> rescaled;
    const StopPositions* positions = g.stop_positions ? &*g.stop_positions : nullptr;
    if (positions != nullptr && std::fabs(ray - ry) > kTiny) {
        rescaled = *positions;
        // Fractions refer to ry but are about to be resolved against ray, so they shrink by ry /
        // ray; 1.5 becomes 1 in the case of 50 and 75. Lengths in points stay as they are. The
        // work is done on a copy because the style's own positions are const.
        for (auto& p : *rescaled)
            if (p) p->fraction = p->fraction * (ry / ray);
        positions = &*rescaled;
    }
    const std::vector<ShadingStop> placed = resolve_gradient_stop_positions(g.stops, positions, ray);
    std::vector<ShadingStop> stops = expand_repeating_gradient_stops(placed, g.repeat, ray);
    // This may change both the stops and the radius, so it has to come before the shading and the
    // scale are built.
    if (!repeating) ray = hold_colour_past_end(stops, ray);
    const bool hard = repeating && stops_form_solid_bands(stops);
    canvas.save_state();
    canvas.clip_rect(x, y, width, height);
    // This comes down to rx / ry, as ray cancels out; radii of 141.4 and 70.7 give 2.
    const float sx = (rx * (ray / std::max(ry, kMinRadius))) / ray;
    // The shift of (1 - sx) * cx keeps the centre in place: with sx = 2 and cx = 100, x = 100 maps
    // to 200 - 100. The clip is set before this matrix, so the box itself is not stretched.
    if (std::fabs(sx - 1.0f) > kTiny) canvas.concat_matrix(sx, 0.0f, 0.0f, 1.0f, pt_from_f32((1.0f - sx) * cx), Pt{});
    canvas.shading_fill(core::Shading{core::Shading::Radial{cx, cy, 0.0f, cx, cy, ray, std::move(stops), hard}});
    canvas.restore_state();
}

void paint_conic(core::Canvas& canvas, Pt x, Pt y, Pt width, Pt height, const style::CssGradient::ConicGradient& g) {
    if (g.stops.size() < 2) return;
    const float w = fmax_nan(pt_to_f32(width), 0.0f), h = fmax_nan(pt_to_f32(height), 0.0f);
    if (!(w > 0.0f) || !(h > 0.0f)) return;
    const Box b{pt_to_f32(x), pt_to_f32(y), w, h};
    const float cx = centre_on(g.center_x, b.x, w);
    const float cy = centre_on(g.center_y, b.y, h);
    // The stops go in without position resolving, with a length of 1 standing for the full turn.
    std::vector<ShadingStop> stops = expand_repeating_gradient_stops(g.stops, g.repeat, 1.0f);
    const bool hard = stops_form_solid_bands(stops);
    canvas.save_state();
    canvas.clip_rect(x, y, width, height);
    // Largest squared distance from the centre to a corner, so the disc covers the box even from a
    // centre outside it. A centred 60 x 80 box gives 2500, hence a radius of 50 plus 1 to spare.
    float m = 0.0f;
    for (const auto& [dx, dy] : corner_offsets(b, cx, cy)) m = fmax_nan(m, dx * dx + dy * dy);
    const float radius = std::max(std::sqrt(m), 1.0f) + 1.0f;
    canvas.shading_fill(core::Shading{core::Shading::Conic{cx, cy, radius, g.start_angle_deg, std::move(stops), hard}});
    canvas.restore_state();
}

}  // namespace

// Picks the painter by the kind of value held. A kind without a branch here, such as None,
// compiles and paints nothing.
void paint_gradient(core::Canvas& canvas, Pt x, Pt y, Pt width, Pt height, const style::CssGradient& value) {
    using G = style::CssGradient;
    std::visit(
        [&](const auto& v) {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, G::Image>) {
                // The image object is used when there is one, and the source only in its absence;
                // both fill the whole box.
                if (v.image) canvas.draw_image(x, y, width, height, v.image, true);
                else canvas.draw_image(x, y, width, height, v.source, true);
            } else if constexpr (std::is_same_v<T, G::LinearGradient>) {
                paint_linear(canvas, x, y, width, height, v);
            } else if constexpr (std::is_same_v<T, G::RadialGradient>) {
                paint_radial(canvas, x, y, width, height, v);
            } else if constexpr (std::is_same_v<T, G::ConicGradient>) {
                paint_conic(canvas, x, y, width, height, v);
            }
        },
        value.value);
}

}  // namespace quirewell::paint
