/*
 * Turns gradients into the bodies of PDF function and shading objects, and splits transparent
 * gradients into an opaque colour ramp and a grey ramp that carries the alpha. The write functions
 * number their bodies consecutively from the caller's first object number and return the next free
 * one, so the bodies must be written in the order given. Comparison and hashing of shadings work
 * on the same serialised bytes and therefore agree. The last part searches draw commands for hard
 * steps and rewrites a layer as grey mask commands, or returns nothing when it cannot.
 */
#include "pdf/pdf_shading.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "core/stable_hash.h"
#include "core/unit_interval.h"
#include "pdf/pdf_tokens.h"

namespace quirewell::pdf {
namespace {

namespace cmd = core::cmd;
using core::Shading;
using core::ShadingStop;

// Alphas and offset distances up to this size count as zero, which keeps them from being used as
// divisors or as the width of a ramp.
constexpr float kEps = 1.1920929e-7f;  // 2^-23
// Slightly below 1, so an alpha that missed 1 by rounding still counts as opaque.
constexpr float kOpaque = 0.9999999f;

// Shifting the value out byte by byte gives little-endian order on any host, so the hashed bytes
// do not depend on the machine: 0x01020304 becomes 04 03 02 01.
void put_u32(std::string& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(char((v >> (8 * i)) & 0xFF));
}
void put_u64(std::string& out, std::uint64_t v) {
    for (int i = 0; i < 8; ++i) out.push_back(char((v >> (8 * i)) & 0xFF));
}
// Writes the bit pattern, not the numeric value, so 0.0 and -0.0 give different bytes.
void put_f32(std::string& out, float v) { put_u32(out, std::bit_cast<std::uint32_t>(v)); }

using core::clamp01;

// Works for any alternative of the variant as long as it has a stops vector; a new kind of shading
// without one would not compile here.
const std::vector<ShadingStop>& stops_of(const Shading& s) {
    return std::visit([](const auto& v) -> const std::vector<ShadingStop>& { return v.stops; }, s.value);
}
std::vector<ShadingStop>& stops_of(Shading& s) {
    return std::visit([](auto& v) -> std::vector<ShadingStop>& { return v.stops; }, s.value);
}

// c × a ÷ a in single precision, or black when a is (nearly) zero.
core::Color unpremultiplied(const core::Color& c, float a) {
    if (a <= kEps) return {};
    return {c.r * a / a, c.g * a / a, c.b * a / a};
}

std::string colour_space(bool cmyk) { return cmyk ? "/DeviceCMYK" : "/DeviceRGB"; }

bool values_differ(const ShadingStop& a, const ShadingStop& b) {
    return !(a.color == b.color) || a.alpha != b.alpha;
}

}  // namespace

std::uint64_t stable_content_hash(std::string_view bytes) {
    // The length as 4 little-endian bytes, then the bytes: the framing of stable_text_hash, hashed in place.
    return core::stable_text_hash(bytes);
}

// Filled from the last digit backwards, so leading zeros stay and the text is 16 characters long
// for every digest: 0x2a ends in "2a" after fourteen zeros.
std::string hex_digest(std::uint64_t digest) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out(16, '0');
    for (int i = 15; i >= 0; --i, digest >>= 4) out[std::size_t(i)] = kHex[digest & 15];
    return out;
}

namespace {

// The first stage of a shading's key: kind, flags, geometry and stops as typed pieces.
std::string shading_pieces(const Shading& shading) {
    std::string bytes;
    std::visit(
        [&bytes](const auto& s) {
            using T = std::decay_t<decltype(s)>;
            // The leading kind byte fixes how many flag and geometry bytes follow, so shadings of
            // different kinds cannot produce the same bytes. A field added to a shading must be
            // added here too, or two different shadings would compare as identical.
            if constexpr (std::is_same_v<T, Shading::Axial>) {
                bytes.push_back(1);
                for (float v : {s.x0, s.y0, s.x1, s.y1}) put_f32(bytes, v);
            } else if constexpr (std::is_same_v<T, Shading::Radial>) {
                bytes.push_back(2);
                bytes.push_back(s.hard_stops ? 1 : 0);
                for (float v : {s.x0, s.y0, s.r0, s.x1, s.y1, s.r1}) put_f32(bytes, v);
            } else {
                bytes.push_back(3);
                bytes.push_back(s.hard_stops ? 1 : 0);
                for (float v : {s.center_x, s.center_y, s.radius, s.start_angle_deg}) put_f32(bytes, v);
            }
            put_u32(bytes, std::uint32_t(s.stops.size()));
            for (const ShadingStop& stop : s.stops) {
                for (float v : {stop.offset, stop.color.r, stop.color.g, stop.color.b, stop.alpha}) put_f32(bytes, v);
            }
        },
        shading.value);
    return bytes;
}

}  // namespace

// Compares bit patterns, so a NaN equals the same NaN, and 0.0 differs from -0.0. The page height
// plays no part here, unlike in shading_content_key.
bool identical_shadings(const Shading& a, const Shading& b) { return shading_pieces(a) == shading_pieces(b); }

// Hashes in two stages: the serialised shading first, then that digest together with the page
// height. The height belongs in the key because write_gradient_shading flips y against it, so one
// shading on pages of two heights needs two different objects.
std::uint64_t shading_content_key(const Shading& shading, core::Pt height) {
    std::string second;
    put_u64(second, core::siphash13_zero_key(shading_pieces(shading)));
    put_u64(second, std::uint64_t(height.thousandths()));
    return core::siphash13_zero_key(second);
}

bool shading_is_transparent(const Shading& shading) {
    for (const ShadingStop& s : stops_of(shading)) {
        if (s.alpha < kOpaque) return true;
    }
    return false;
}

// Offsets and geometry stay as they are, so this ramp lines up with the one from
// transparent_shading_color_ramp. A stop of alpha 0.25 becomes opaque grey (0.25, 0.25, 0.25).
Shading transparent_shading_alpha_ramp(const Shading& shading) {
    Shading out = shading;
    for (ShadingStop& s : stops_of(out)) {
        const float a = clamp01(s.alpha);
        s.color = {a, a, a};
        s.alpha = 1.0f;
    }
    return out;
}

// Interpolates colour times alpha and divides by the interpolated alpha, sampled at 128 steps per
// pair because the quotient is not linear. From red at alpha 1 to blue at alpha 0, halfway gives l
// = 0.5 and red = 0.5 / 0.5 = 1 with blue 0: the colour stays red while it fades.
Shading transparent_shading_color_ramp(const Shading& shading) {
    Shading out = shading;
    const std::vector<ShadingStop>& in = stops_of(shading);
    std::vector<ShadingStop>& ramp = stops_of(out);
    ramp.clear();
    if (in.empty()) return out;
    // With a single stop there is nothing to interpolate, so its colour is kept without the
    // multiply and divide.
    if (in.size() == 1) {
        ramp.push_back({in[0].offset, in[0].color, 1.0f});
        return out;
    }
    // One stop for the start plus 128 for each pair: three stops reserve 257. This is an upper
    // bound, since a pair at the same offset adds only one.
    ramp.reserve(128 * in.size() - 127);
    ramp.push_back({in[0].offset, unpremultiplied(in[0].color, clamp01(in[0].alpha)), 1.0f});
    for (std::size_t i = 0; i + 1 < in.size(); ++i) {
        const ShadingStop& s = in[i];
        const ShadingStop& t = in[i + 1];
        const float a = clamp01(s.alpha), b = clamp01(t.alpha);
        const float d = t.offset - s.offset;
        // Two stops at the same offset form a hard step. One stop with the new colour keeps the
        // edge sharp, where subdividing would only pile up samples at one offset.
        if (std::fabs(d) <= kEps) {
            ramp.push_back({s.offset + d, unpremultiplied(t.color, b), 1.0f});
            continue;
        }
        // Starts at 1 because the left end was already added by the previous pair or by the first
        // push; j = 128 lands on the right stop.
        for (int j = 1; j <= 128; ++j) {
            const float k = float(j) / 128.0f;
            const float l = a + (b - a) * k;
            core::Color c;
            // Where the interpolated alpha is nearly zero the division is skipped and the colour
            // stays at its default.
            if (l > kEps) {
                auto channel = [&](float cs, float ct) { return ((ct * b - cs * a) * k + cs * a) / l; };
                c = {channel(s.color.r, t.color.r), channel(s.color.g, t.color.g), channel(s.color.b, t.color.b)};
            }
            ramp.push_back({s.offset + k * d, c, 1.0f});
        }
    }
    return out;
}

// First brings the stops into a sorted list that covers 0 to 1, then writes one linear function
// per pair and, for several pairs, a stitching function over them. Stops at 0, 0.5 and 1 with
// first = 10 give functions 10 and 11, the stitching function 12 with bounds [0.5], and next = 13.
ShadingFunctionObjects write_shading_function(std::span<const ShadingStop> input, std::uint32_t first, bool cmyk) {
    std::vector<ShadingStop> stops(input.begin(), input.end());
    if (stops.empty()) {
        // No stops, or a single one, are filled up to two, so that at least one pair exists below.
        stops = {ShadingStop{0.0f, {}, 1.0f}, ShadingStop{1.0f, {}, 1.0f}};
    } else if (stops.size() == 1) {
        stops.push_back({1.0f, stops[0].color, stops[0].alpha});
    }
    // NaN must be replaced before the sort, since it compares false with everything and would
    // break the ordering the sort relies on.
    for (ShadingStop& s : stops) s.offset = std::isnan(s.offset) ? 0.0f : std::min(1.0f, std::max(0.0f, s.offset));
    // The sort has to be stable: at equal offsets the given order decides which colour lies before
    // the step and which after it.
    std::stable_sort(stops.begin(), stops.end(), [](const ShadingStop& a, const ShadingStop& b) { return a.offset < b.offset; });
    // A gradient that starts late or ends early is held flat at its end colours, so the functions
    // cover the whole domain.
    if (stops.front().offset > 0.0f) {
        ShadingStop head = stops.front();
        head.offset = 0.0f;
        stops.insert(stops.begin(), head);
    }
    if (stops.back().offset < 1.0f) {
        ShadingStop tail = stops.back();
        tail.offset = 1.0f;
        stops.push_back(tail);
    }
    ShadingFunctionObjects out;
    const std::size_t pairs = stops.size() - 1;
    for (std::size_t i = 0; i < pairs; ++i) {
        out.bodies.push_back("<< /FunctionType 2 /Domain [0 1] /C0 [" + format_color_components(stops[i].color, cmyk) +
                             "] /C1 [" + format_color_components(stops[i + 1].color, cmyk) + "] /N 1 >>");
    }
    // A single pair already spans 0 to 1, so its function is used directly without a stitching
    // function.
    if (pairs == 1) {
        out.function = first;
        out.next = first + 1;
        return out;
    }
    std::string functions, bounds, encode;
    for (std::size_t i = 0; i < pairs; ++i) {
        if (i > 0) {
            functions += ' ';
            encode += ' ';
        }
        functions += std::to_string(first + i) + " 0 R";
        encode += "0 1";
    }
    // Only the inner offsets are bounds, one fewer than there are functions; the outer ends come
    // from the domain.
    for (std::size_t i = 1; i + 1 < stops.size(); ++i) {
        if (i > 1) bounds += ' ';
        bounds += format_pdf_real(stops[i].offset);
    }
    out.bodies.push_back("<< /FunctionType 3 /Domain [0 1] /Functions [" + functions + "] /Bounds [" + bounds +
                         "] /Encode [" + encode + "] >>");
    out.function = first + std::uint32_t(pairs);
    out.next = out.function + 1;
    return out;
}

namespace {

// The flat colour bands of a hard-stop radial gradient as a PostScript calculator function of the distance
// from the centre; nothing when no two neighbouring stops are apart.
std::optional<std::string> radial_distance_function(std::span<const ShadingStop> input, bool cmyk) {
    std::vector<ShadingStop> stops(input.begin(), input.end());
    std::stable_sort(stops.begin(), stops.end(), [](const ShadingStop& a, const ShadingStop& b) { return a.offset < b.offset; });
    std::vector<std::pair<float, core::Color>> bands;
    for (std::size_t i = 0; i + 1 < stops.size(); ++i) {
        // A band takes the colour of its lower stop and ends at the upper one. Red at 0 and 0.5
        // followed by blue at 0.5 and 1 gives the bands (0.5, red) and (1, blue); the pair at 0.5
        // has no width and is skipped.
        if (stops[i + 1].offset - stops[i].offset > 0.000001f) {
            bands.emplace_back(clamp01(stops[i + 1].offset), stops[i].color);
        }
    }
    if (bands.empty()) return std::nullopt;
    // The last band is the innermost else branch and has no bound test, so its colour also covers
    // all greater distances. The loop then wraps the earlier bands around it from the second last
    // to the first, which makes the smallest bound the first one tested.
    std::string body = "pop " + format_color_components(bands.back().second, cmyk);
    for (std::size_t i = bands.size() - 1; i-- > 0;) {
        body = "dup " + format_pdf_real(bands[i].first) + " le { pop " + format_color_components(bands[i].second, cmyk) +
               " } { " + body + " } ifelse";
    }
    // Takes x and y from the stack and leaves the square root of x² + y², so (0.3, 0.4) gives 0.5.
    // Each branch pops this distance before it pushes the colour, leaving exactly the colour
    // components.
    const std::string program = "{ dup mul exch dup mul add sqrt " + body + " }";
    std::string range;
    for (int i = 0; i < (cmyk ? 4 : 3); ++i) range += i == 0 ? "0 1" : " 0 1";
    return "<< /FunctionType 4 /Domain [-1000 1000 -1000 1000] /Range [" + range + "] /Length " +
           std::to_string(program.size()) + " >>\nstream\n" + program + "\nendstream";
}

}  // namespace

// Coordinates come with y pointing down and are written as h - y, because y points up in PDF
// space. The function bodies come first and the shading body last, so the shading takes the number
// right after its functions.
GradientShadingObjects write_gradient_shading(const Shading& shading, std::uint32_t first, core::Pt height, bool cmyk) {
    const float h = core::pt_to_f32(height);
    auto r = [](float v) { return format_pdf_real(v); };
    GradientShadingObjects out;
    const std::string space = colour_space(cmyk);
    // A hard-stop radial becomes a function-based shading whose matrix scales by r1 and moves the
    // origin to the centre, so the band limits are fractions of r1: with r1 = 50, a limit of 0.5
    // lies 25 units out. Without any band of some width, the stops go through the ordinary path
    // below.
    if (const auto* radial = std::get_if<Shading::Radial>(&shading.value); radial && radial->hard_stops) {
        if (auto function = radial_distance_function(radial->stops, cmyk)) {
            out.bodies.push_back(std::move(*function));
            out.bodies.push_back("<< /ShadingType 1 /ColorSpace " + space + " /Domain [-1000 1000 -1000 1000] /Matrix [" +
                                 r(radial->r1) + " 0 0 -" + r(radial->r1) + " " + r(radial->x0) + " " +
                                 r(h - radial->y0) + "] /Function " + std::to_string(first) + " 0 R >>");
            out.shading = first + 1;
            out.next = first + 2;
            return out;
        }
    }
    ShadingFunctionObjects functions = write_shading_function(stops_of(shading), first, cmyk);
    out.bodies = std::move(functions.bodies);
    const std::string function = std::to_string(functions.function) + " 0 R";
    std::visit(
        [&](const auto& s) {
            using T = std::decay_t<decltype(s)>;
            if constexpr (std::is_same_v<T, Shading::Axial>) {
                out.bodies.push_back("<< /ShadingType 2 /ColorSpace " + space + " /Coords [" + r(s.x0) + " " +
                                     r(h - s.y0) + " " + r(s.x1) + " " + r(h - s.y1) + "] /Function " + function +
                                     " /Extend [true true] >>");
            } else if constexpr (std::is_same_v<T, Shading::Radial>) {
                out.bodies.push_back("<< /ShadingType 3 /ColorSpace " + space + " /Coords [" + r(s.x0) + " " +
                                     r(h - s.y0) + " " + r(s.r0) + " " + r(s.x1) + " " + r(h - s.y1) + " " + r(s.r1) +
                                     "] /Function " + function + " /Extend [true true] >>");
            } else {
                out.bodies.push_back("<< /ShadingType 2 /ColorSpace " + space + " /Coords [" + r(s.center_x) + " " +
                                     r(h - s.center_y) + " " + r(s.center_x) + " " + r(h - s.center_y + s.radius) +
                                     "] /Function " + function + " /Extend [true true] >>");
            }
        },
        shading.value);
    out.shading = functions.next;
    out.next = functions.next + 1;
    return out;
}

bool has_hard_gradient_stop(std::span<const core::DrawCommand> commands) {
    for (const core::DrawCommand& c : commands) {
        const auto* fill = c.get_if<cmd::ShadingFill>();
        if (fill == nullptr) continue;
        const auto& stops = stops_of(fill->shading);
        for (std::size_t i = 0; i + 1 < stops.size(); ++i) {
            // A step needs both nearly equal offsets and a change of colour or alpha; a stop that
            // is merely repeated does not count.
            if (std::fabs(stops[i + 1].offset - stops[i].offset) <= 0.000001f && values_differ(stops[i], stops[i + 1])) {
                return true;
            }
        }
    }
    return false;
}

namespace {

// Counts jumps in alpha only. Jumps in colour do not matter to vector_mask_commands, which
// replaces the colours by the alpha.
std::size_t hard_alpha_steps(const Shading& shading) {
    const auto& stops = stops_of(shading);
    std::size_t n = 0;
    for (std::size_t i = 0; i + 1 < stops.size(); ++i) {
        if (std::fabs(stops[i + 1].offset - stops[i].offset) <= 0.000001f &&
            std::fabs(stops[i + 1].alpha - stops[i].alpha) > 0.000001f) {
            ++n;
        }
    }
    return n;
}

}  // namespace

std::optional<core::CommandList> vector_mask_commands(std::span<const core::DrawCommand> commands) {
    // Counted over the whole list beforehand, because the main loop must know at the first stepped
    // axial whether another one follows.
    std::size_t stepped_axials = 0;
    for (const core::DrawCommand& c : commands) {
        if (const auto* fill = c.get_if<cmd::ShadingFill>()) {
            if (std::holds_alternative<Shading::Axial>(fill->shading.value) && hard_alpha_steps(fill->shading) > 0) {
                ++stepped_axials;
            }
        }
    }
    core::CommandList out;
    out.reserve(commands.size());
    for (const core::DrawCommand& c : commands) {
        const std::size_t index = c.index();
        if (c.is<cmd::SetOpacity>()) {
            const auto& o = *c.get_if<cmd::SetOpacity>();
            // An opaque setting can be dropped without changing the mask; any real opacity makes
            // the function return nothing.
            if (o.fill >= kOpaque && o.stroke >= kOpaque) continue;
            return std::nullopt;
        }
        if (c.is<cmd::SetBlendMode>()) {
            if (c.get_if<cmd::SetBlendMode>()->mode == core::BlendMode::Normal) continue;
            return std::nullopt;
        }
        if (const auto* fill = c.get_if<cmd::ShadingFill>()) {
            Shading shading = fill->shading;
            const std::size_t steps = hard_alpha_steps(shading);
            auto* axial = std::get_if<Shading::Axial>(&shading.value);
            if (steps > 0) {
                if (axial == nullptr || stepped_axials != 1 || steps != 1) return std::nullopt;
                const float dx = axial->x1 - axial->x0, dy = axial->y1 - axial->y0;
                const float d = std::hypot(dx, dy);
                if (d > 0.000001f) {
                    // Moves both ends by the same 0.24 along the axis, so its direction and length
                    // are kept: an axis from (0, 0) to (100, 0) becomes (0.24, 0) to (100.24, 0).
                    // An axis of almost no length has no direction and is left alone.
                    const float ux = 0.24f * dx / d, uy = 0.24f * dy / d;
                    axial->x0 += ux;
                    axial->y0 += uy;
                    axial->x1 += ux;
                    axial->y1 += uy;
                }
            }
            // Must follow the step count above, since it sets every alpha to 1 and would hide the
            // steps. It changes the local copy, not the caller's command.
            for (ShadingStop& s : stops_of(shading)) {
                const float a = clamp01(s.alpha);
                s.color = {a, a, a};
                s.alpha = 1.0f;
            }
            out.push_back(cmd::ShadingFill{std::move(shading)});
            continue;
        }
        // State, transform, colour, clip and path commands (up to ClosePath in variant order, except the text
        // state commands and backdrop filters) are carried over; painting of any other kind refuses the layer.
        const bool carried = (index <= core::DrawCommandVariant(cmd::ClosePath{}).index() &&
                              !c.is<cmd::ApplyBackdropFilter>() && !c.is<cmd::SetFontName>() &&
                              !c.is<cmd::SetFontSize>() && !c.is<cmd::SetTextRenderingMode>()) ||
                             c.is<cmd::PageFact>();  // draws nothing, like the markers before ClosePath
        // The test above goes by variant position, so a command type inserted before ClosePath is
        // carried over unless it is excluded by name.
        if (!carried) return std::nullopt;
        out.push_back(c);
    }
    return out;
}

}  // namespace quirewell::pdf
