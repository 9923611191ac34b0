// Gradient colour stops: placing them on the gradient line from their CSS positions and repeating them over the
// line for repeating gradients. Single precision throughout, as the painters that consume the offsets.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "paint/background_limits.h"
#include "paint/gradient_paint.h"

namespace quirewell::paint {

namespace {

// One tolerance serves for offset gaps, the gradient line, the repeat period (both as fractions of
// the line) and the distance of alpha from 1.
constexpr float kTiny = 1e-6f;

// Colour and alpha of a at t towards b, per component.
ShadingStop mix(const ShadingStop& a, const ShadingStop& b, float t) {
    // The copy also carries a's offset, so the caller has to set the offset afterwards, as
    // colour_at does.
    ShadingStop s = a;
    s.color.r = a.color.r + (b.color.r - a.color.r) * t;
    s.color.g = a.color.g + (b.color.g - a.color.g) * t;
    s.color.b = a.color.b + (b.color.b - a.color.b) * t;
    s.alpha = a.alpha + (b.alpha - a.alpha) * t;
    return s;
}

// The colour of the stop list at point p (0 or 1), as a stop with offset p.
ShadingStop colour_at(std::span<const ShadingStop> stops, float p) {
    ShadingStop out;
    // The list must not be empty, since front() is read here. Before the first stop its colour
    // simply extends outwards.
    if (stops.size() == 1 || stops.front().offset > p) {
        out = stops.front();
    } else {
        // Finds the first stop strictly beyond p, so of several stops sharing offset p the last
        // one becomes a. With stops at -0.5 and 0.5 and p = 0, k stays 1, the span is 1 and t is
        // 0.5, the halfway colour.
        std::size_t k = 1;
        while (k < stops.size() && !(stops[k].offset > p)) ++k;
        if (k == stops.size()) {
            out = stops.back();
        } else {
            const ShadingStop& a = stops[k - 1];
            const ShadingStop& b = stops[k];
            const float span = b.offset - a.offset;
            // Two stops this close are a hard edge; taking the later colour avoids dividing by a
            // span near zero.
            if (span <= kTiny) {
                out = b;
            } else {
                out = mix(a, b, std::clamp((p - a.offset) / span, 0.0f, 1.0f));
            }
        }
    }
    out.offset = p;
    return out;
}

// Repeated copies can overlap or round below their predecessor, and the clipping that follows
// needs non-decreasing offsets.
void raise_to_running_maximum(std::vector<ShadingStop>& stops) {
    float m = -std::numeric_limits<float>::infinity();
    for (ShadingStop& s : stops) {
        if (s.offset < m) {
            s.offset = m;
        } else {
            m = s.offset;
        }
    }
}

// f32 into a 32-bit count: saturating, NaN giving 0.
std::int64_t saturate_i32(double v) {
    const float f = float(v);
    if (std::isnan(f)) return 0;
    // The float constant rounds to 2^31, so whatever passes both range checks fits the integer
    // cast below, which would be undefined for a value out of range.
    if (f >= 2147483647.0f) return std::numeric_limits<std::int32_t>::max();
    if (f <= -2147483648.0f) return std::numeric_limits<std::int32_t>::min();
    return std::int64_t(f);
}

// The mean colour of one period of the stops (offsets in q, period from the first offset): the area under the
// piecewise linear ramp divided by its span; the plain mean of the stops when they all sit at one offset.
ShadingStop average_stop(std::span<const ShadingStop> q) {
    double r = 0, g = 0, b = 0, a = 0, span = 0;
    for (std::size_t k = 1; k < q.size(); ++k) {
        const double w = double(q[k].offset) - double(q[k - 1].offset);
        // Hard stops have no width and add no area; the negated test skips a NaN width too.
        if (!(w > 0)) continue;
        // Trapezoid rule: red 0, 1, 1 at offsets 0, 0.25, 1 gives 0.25 * 0.5 + 0.75 * 1 = 0.875
        // over a span of 1.
        r += w * (double(q[k].color.r) + q[k - 1].color.r) * 0.5;
        g += w * (double(q[k].color.g) + q[k - 1].color.g) * 0.5;
        b += w * (double(q[k].color.b) + q[k - 1].color.b) * 0.5;
        a += w * (double(q[k].alpha) + q[k - 1].alpha) * 0.5;
        span += w;
    }
    if (!(span > 0)) {
        for (const ShadingStop& s : q) {
            r += s.color.r;
            g += s.color.g;
            b += s.color.b;
            a += s.alpha;
        }
        span = double(q.size());
    }
    ShadingStop out;
    out.color = core::Color{float(r / span), float(g / span), float(b / span)};
    out.alpha = float(a / span);
    return out;
}

}  // namespace

std::vector<ShadingStop> clip_stops_to_unit_range(std::span<const ShadingStop> stops) {
    std::vector<ShadingStop> out;
    // colour_at reads the first stop, so an empty list has to leave here.
    if (stops.empty()) return out;
    bool at_zero = false, at_one = false;
    for (const ShadingStop& s : stops) {
        at_zero = at_zero || s.offset == 0.0f;
        at_one = at_one || s.offset == 1.0f;
    }
    out.reserve(stops.size() + 2);
    // The end stops are pushed before and after the kept ones, which keeps the result in order.
    // Stops at 0.25 and 0.75 come out at 0, 0.25, 0.75 and 1.
    if (!at_zero) out.push_back(colour_at(stops, 0.0f));
    for (const ShadingStop& s : stops)
        if (s.offset >= 0.0f && s.offset <= 1.0f) out.push_back(s);
    if (!at_one) out.push_back(colour_at(stops, 1.0f));
    return out;
}

std::vector<ShadingStop> resolve_gradient_stop_positions(std::span<const ShadingStop> stops,
                                                         const StopPositions* positions, float length) {
    // The negated comparison also turns away a NaN length. The copy returned here is not clipped
    // to 0..1.
    if (positions == nullptr || stops.size() < 2 || positions->size() != stops.size() || !(length > kTiny))
        return {stops.begin(), stops.end()};
    const std::size_t n = stops.size();
    std::vector<float> t(n, 0.0f);
    std::vector<bool> placed(n, false);
    for (std::size_t i = 0; i < n; ++i) {
        if (const auto& p = (*positions)[i]) {
            // With a line of 200 points, 20 points plus a fraction of 0.25 gives 0.1 + 0.25 =
            // 0.35.
            t[i] = core::pt_to_f32(p->length) / length + p->fraction;
            placed[i] = true;
        }
    }
    // Fixing both ends first guarantees that every stop still unplaced has a placed neighbour on
    // each side.
    if (!placed.front()) t.front() = 0.0f, placed.front() = true;
    if (!placed.back()) t.back() = 1.0f, placed.back() = true;
    // Must run before the spreading, so that no gap between placed stops is negative. Positions
    // 0.5 and 0.3 become 0.5 and 0.5, a hard edge; unplaced entries hold only a placeholder 0 and
    // are skipped.
    float m = -std::numeric_limits<float>::infinity();
    for (std::size_t i = 0; i < n; ++i) {
        if (!placed[i]) continue;
        if (t[i] < m) {
            t[i] = m;
        } else {
            m = t[i];
        }
    }
    for (std::size_t a = 0; a < n;) {
        // b is the next placed stop. Placed offsets 0 and 0.9 with two unplaced stops between them
        // give 0.3 and 0.6.
        std::size_t b = a + 1;
        while (b < n && !placed[b]) ++b;
        if (b >= n) break;
        for (std::size_t k = a + 1; k < b; ++k)
            t[k] = (float(k - a) / float(b - a)) * (t[b] - t[a]) + t[a];
        a = b;
    }
    std::vector<ShadingStop> out(stops.begin(), stops.end());
    for (std::size_t i = 0; i < n; ++i) out[i].offset = t[i];
    return clip_stops_to_unit_range(out);
}

std::vector<ShadingStop> expand_repeating_gradient_stops(std::span<const ShadingStop> stops,
                                                         const style::GradientRepeat& repeat, float length) {
    using R = style::GradientRepeat;
    if (stops.size() < 2 || std::holds_alternative<R::None>(repeat.value)) return {stops.begin(), stops.end()};
    std::vector<ShadingStop> q(stops.begin(), stops.end());
    float c = 0.0f;
    if (const auto* l = std::get_if<R::Length>(&repeat.value)) {
        // With a length period the offsets are fractions of the period and are scaled to the line:
        // 20 points on a 200 point line give c = 0.1, and a stop at 0.5 moves to 0.05. A fraction
        // period leaves them as they are.
        c = core::pt_to_f32(l->value) / std::max(length, kTiny);
        for (ShadingStop& s : q) s.offset *= c;
    } else {
        c = std::get<R::Fraction>(repeat.value).value;
    }
    // Returns the original stops, not the scaled copy in q.
    if (!(c > kTiny) || !std::isfinite(c)) return {stops.begin(), stops.end()};
    const float first = q.front().offset;
    // One spare period on each side leaves stops beyond both ends to interpolate from. With first
    // = 0 and c = 0.25, k runs from -1 to 5, seven periods. The 64-bit type keeps the extra steps
    // from overflowing after saturation.
    const std::int64_t k_min = saturate_i32(std::floor(double((0.0f - first) / c))) - 1;
    const std::int64_t k_max = saturate_i32(std::ceil(double((1.0f - first) / c))) + 1;
    const std::int64_t periods = k_max - k_min + 1;
    if (periods <= 0) return {stops.begin(), stops.end()};
    // Checked before the reserve below, so a tiny period cannot ask for a huge list; periods is
    // positive here, which makes the unsigned cast exact.
    if (periods > kMaxGradientPeriods || std::uint64_t(periods) * q.size() > kMaxExpandedStops) {
        // Bands far below a device pixel: the eye sees their average, and the stop list would not fit.
        ShadingStop flat = average_stop(q);
        ShadingStop end = flat;
        flat.offset = 0.0f;
        end.offset = 1.0f;
        return {flat, end};
    }
    std::vector<ShadingStop> out;
    out.reserve(std::size_t(periods) * q.size());
    for (std::int64_t k = k_min; k <= k_max; ++k) {
        for (const ShadingStop& s : q) {
            ShadingStop copy = s;
            // Computed from k each time rather than by adding c repeatedly, so rounding errors do
            // not build up along the line.
            copy.offset = s.offset + float(k) * c;
            out.push_back(copy);
        }
    }
    // Has to come before the clipping, which relies on ordered offsets.
    raise_to_running_maximum(out);
    return clip_stops_to_unit_range(out);
}

bool stops_form_solid_bands(std::span<const ShadingStop> stops) {
    if (stops.size() < 2) return false;
    for (const ShadingStop& s : stops)
        if (!(std::fabs(s.alpha - 1.0f) <= kTiny)) return false;
    for (std::size_t k = 1; k < stops.size(); ++k) {
        // Colours may differ freely across a gap this small. Red at 0 and 0.5, then blue at 0.5
        // and 1, passes; without the second red stop the first gap would be a ramp and fail.
        if (!(stops[k].offset - stops[k - 1].offset > kTiny)) continue;
        const core::Color& a = stops[k - 1].color;
        const core::Color& b = stops[k].color;
        // Exact comparison: even a slight colour difference across a real gap counts as a ramp.
        if (!(a.r == b.r && a.g == b.g && a.b == b.b)) return false;
    }
    return true;
}

}  // namespace quirewell::paint
