/*
 * Runs the primitives of an SVG filter graph in node order over whole-image premultiplied buffers.
 * run_svg_filter_program prepares the source, its alpha and the filter region, then visits each
 * node through the Runner overload for its primitive type. Each result becomes `previous` for the
 * next node and, when the node is named, is also stored in `named`, so a name resolves only to a
 * node that has already run. A linear-light program converts the source once before the first node
 * and the result once after the last. An empty optional from any primitive ends the run without an
 * image.
 */
#include "raster/svg_filter_run.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <limits>
#include <map>
#include <string>
#include <type_traits>
#include <variant>

#include "image/blur.h"
#include "raster/paint.h"

namespace quirewell::raster {
namespace {

using core::SvgFilterInput;
using core::SvgFilterPrimitive;
using core::SvgTransferFunction;

// NaN is tested first because std::clamp would hand it back unchanged, and turning it into a byte
// later would be undefined.
float clamp_unit(float v) { return std::isnan(v) ? 0.0f : std::clamp(v, 0.0f, 1.0f); }
// Rounds to the nearest byte with halves going up: 0.5 x 255 = 127.5 gives 128.
std::uint8_t unit_byte(float v) { return std::uint8_t(std::clamp(std::roundf(clamp_unit(v) * 255), 0.0f, 255.0f)); }

// The sRGB decoding curve, a straight line near black and a power above it. It expects straight
// colour: 0.5 becomes about 0.214.
float to_linear(float c) {
    return c <= 0.04045f ? c / 12.92f : float(std::pow(double((c + 0.055f) / 1.055f), double(2.4f)));
}
// The inverse of to_linear, with 0.41666666 standing for 1 / 2.4, so about 0.214 returns to 0.5.
float to_srgb(float c) {
    return c <= 0.0031308f ? c * 12.92f : 1.055f * float(std::pow(double(c), double(0.41666666f))) - 0.055f;
}

// Each pixel's straight colour through `f` (0..1 in, 0..1 out), premultiplied again with the same alpha.
template <typename F>
void convert_colours(PixelBuffer& image, F f) {
    // The bound i + 3 keeps a trailing group of fewer than four bytes out of the loop.
    for (std::size_t i = 0; i + 3 < image.data.size(); i += 4) {
        std::uint8_t* p = image.data.data() + i;
        // A transparent pixel has no colour to recover, and zero channels keep the premultiplied
        // rule that colour does not exceed alpha.
        if (p[3] == 0) {
            p[0] = p[1] = p[2] = 0;
            continue;
        }
        for (int k = 0; k < 3; ++k) {
            // The curves are not linear, so they must see straight colour; on premultiplied bytes
            // the same colour would shift differently at each alpha.
            const float c = float(unpremultiply_byte(p[k], p[3])) / 255.0f;
            p[k] = premultiply_byte(unit_byte(f(c)), p[3]);
        }
    }
}

// Clamps before the cast, since converting a negative or too large double to an unsigned integer
// is undefined. With limit 100, -3 gives 0, 250 gives 100 and 7.9 gives 7; NaN gives 0.
std::uint32_t saturate_to(double v, std::uint32_t limit) {
    if (std::isnan(v)) return 0;
    return std::uint32_t(std::clamp(v, 0.0, double(limit)));
}

// Maps one straight channel value through one transfer function. per_pixel supplies `c` from a
// byte, so it already lies in 0..1, and the result is limited to 0..1 again because slopes,
// offsets and table values may leave it.
float apply_transfer(const SvgTransferFunction& f, float c) {
    using K = SvgTransferFunction::Kind;
    const std::size_t n = f.values.size();
    switch (f.kind) {
        case K::Identity: return clamp_unit(c);
        case K::Table: {
            if (n == 0) return c;
            if (n == 1) return clamp_unit(f.values[0]);
            // n values bound n - 1 equal segments. With values 0, 1, 0 and c = 0.75, p is 1.5, k
            // is 1 and the result is 1 + 0.5 x (0 - 1) = 0.5.
            const float p = std::min(clamp_unit(c), 1.0f) * float(n - 1);
            const std::size_t k = std::min(std::size_t(std::floor(p)), n - 1);
            // At c = 1, k is already the last index; capping k + 1 keeps the read inside the list,
            // and the interpolation term is then 0.
            const float next = f.values[std::min(k + 1, n - 1)];
            return clamp_unit(f.values[k] + (p - float(k)) * (next - f.values[k]));
        }
        case K::Discrete: {
            if (n == 0) return clamp_unit(c);
            // n values make n equal steps with no blending: for n = 4, c = 0.6 gives 2.4 and picks
            // index 2, while c = 1 gives 4 and is capped to index 3.
            const std::size_t k = std::min(std::size_t(std::floor(std::min(clamp_unit(c), 1.0f) * float(n))), n - 1);
            return clamp_unit(f.values[k]);
        }
        case K::Linear: return clamp_unit(c * f.slope + f.intercept);
        // A negative base with a fractional exponent would make pow return NaN, hence the max. A
        // negative exponent at c = 0 gives infinity, which ends as 1 when the amplitude is
        // positive.
        case K::Gamma: return clamp_unit(f.amplitude * float(std::pow(double(std::max(c, 0.0f)), double(f.exponent))) + f.offset);
    }
    // Reached only when `kind` matches none of the cases; the value then passes through as for
    // Identity.
    return clamp_unit(c);
}

// Straight colour in 0..1 of every pixel through `f(rgba)`, bytes and premultiplication after; alpha 0 stays 0.
template <typename F>
PixelBuffer per_pixel(PixelBuffer image, F f) {
    // `image` is the function's own copy, so pixels are rewritten in place and the caller's buffer
    // keeps its content.
    for (std::size_t i = 0; i + 3 < image.data.size(); i += 4) {
        std::uint8_t* p = image.data.data() + i;
        if (p[3] == 0) {
            p[0] = p[1] = p[2] = 0;
            continue;
        }
        std::array<float, 4> c{float(unpremultiply_byte(p[0], p[3])) / 255, float(unpremultiply_byte(p[1], p[3])) / 255,
                               float(unpremultiply_byte(p[2], p[3])) / 255, float(p[3]) / 255};
        c = f(c);
        // Alpha is rounded to its byte first and the colours are multiplied by that byte, so the
        // stored channels agree with the stored alpha even when `f` changes it.
        const std::uint8_t a = unit_byte(c[3]);
        for (int k = 0; k < 3; ++k) p[k] = premultiply_byte(unit_byte(c[std::size_t(k)]), a);
        p[3] = a;
    }
    return image;
}

// The state of one program run. The references point at buffers of run_svg_filter_program, which
// must outlive the Runner. Each `run` overload reads its inputs through input() and returns a new
// image; the caller, not the overload, updates `previous` and `named`.
struct Runner {
    const PixelBuffer& source;
    const PixelBuffer& alpha;
    const FilterScales& scales;
    // x0, y0, x1, y1 in device pixels, half-open and already limited to the image. Among the
    // primitives only Flood reads it; the final cut happens after the last node.
    std::array<std::uint32_t, 4> region;
    // Tells the primitives that carry their own colour, Flood and DropShadow, which colour space
    // the buffers are in.
    bool linear;
    // Starts as a copy of the source, so a first node that reads Previous gets the source graphic.
    PixelBuffer previous;
    std::map<std::string, PixelBuffer, std::less<>> named;

    // Returns a copy, which lets a primitive edit its input in place without changing the source
    // or a named result that a later node may read.
    PixelBuffer input(const SvgFilterInput& in) const {
        switch (in.kind) {
            case SvgFilterInput::Kind::SourceGraphic: return source;
            case SvgFilterInput::Kind::SourceAlpha: return alpha;
            case SvgFilterInput::Kind::Previous: return previous;
            case SvgFilterInput::Kind::Named: break;
        }
        // A name no earlier node has stored yields a fully transparent image of the source's size
        // instead of an error.
        const auto found = named.find(in.name);
        if (found != named.end()) return found->second;
        return PixelBuffer{std::vector<std::uint8_t>(source.data.size(), 0), source.width, source.height};
    }
    PixelBuffer zeroed(const PixelBuffer& like) const {
        return PixelBuffer{std::vector<std::uint8_t>(like.data.size(), 0), like.width, like.height};
    }
    // The product is taken in 64 bits, where two 32-bit sizes cannot overflow. The byte length
    // must match the size exactly.
    bool fits(const PixelBuffer& image) const {
        const std::uint64_t pixels = std::uint64_t(image.width) * image.height;
        return pixels <= kMaxFilterPixels && image.data.size() == pixels * 4;
    }

    // A negligible blur returns its input before the size test, so it succeeds even on an image
    // too large to blur.
    std::optional<PixelBuffer> run(const SvgFilterPrimitive::GaussianBlur& p) {
        PixelBuffer in = input(p.input);
        // Negative and NaN deviations fail the comparison and count as 0.
        const auto px = [&](core::Pt d) {
            const float v = core::pt_to_f32(d);
            return v > 0 ? std::max(v, 0.0f) * scales.s : 0.0f;
        };
        // box_blur_rgba takes one sigma for both axes, so the two are averaged: 4 and 2 at scale 1
        // give 3.
        const float sigma = (px(p.std_deviation_x) + px(p.std_deviation_y)) / 2;
        // The negated comparison also sends a NaN sigma down the no-blur path.
        if (!(sigma > kMinBlurSigma)) return in;
        if (!fits(in)) return std::nullopt;
        return image::box_blur_rgba(std::move(in), sigma);
    }
    // Works backwards: each output pixel samples the input at its own position minus the offset,
    // mixing four neighbours when the offset is fractional. Mixing premultiplied bytes keeps
    // transparent neighbours from adding colour.
    std::optional<PixelBuffer> run(const SvgFilterPrimitive::Offset& p) {
        const PixelBuffer in = input(p.input);
        PixelBuffer out = zeroed(in);
        const float dx = core::pt_to_f32(p.dx) * scales.sx, dy = core::pt_to_f32(p.dy) * scales.sy;
        const std::int64_t w = in.width, h = in.height;
        // Positions outside the image read as 0, so the strip uncovered by the shift becomes
        // transparent.
        const auto at = [&](std::int64_t x, std::int64_t y, int k) -> float {
            if (x < 0 || y < 0 || x >= w || y >= h) return 0;
            return in.data[(std::size_t(y) * std::size_t(w) + std::size_t(x)) * 4 + std::size_t(k)];
        };
        // The clamp keeps the cast defined for huge offsets and leaves room for x0 + 1; such
        // positions lie outside the image.
        const auto floor_clamped = [](float v) -> std::int64_t {
            if (std::isnan(v)) return 0;
            return std::int64_t(std::clamp(double(std::floor(v)), -2147483648.0, 2147483647.0));
        };
        for (std::int64_t y = 0; y < h; ++y) {
            const float fy = float(y) - dy;
            const std::int64_t y0 = floor_clamped(fy);
            const float ty = fy - float(y0);
            for (std::int64_t x = 0; x < w; ++x) {
                const float fx = float(x) - dx;
                const std::int64_t x0 = floor_clamped(fx);
                // With dx = 0.25 and x = 10, fx is 9.75, x0 is 9 and tx is 0.75: a quarter of
                // pixel 9 plus three quarters of pixel 10.
                const float tx = fx - float(x0);
                std::uint8_t* q = out.data.data() + (std::size_t(y) * std::size_t(w) + std::size_t(x)) * 4;
                for (int k = 0; k < 4; ++k) {
                    const float v = (at(x0 + 1, y0 + 1, k) * tx + at(x0, y0 + 1, k) * (1 - tx)) * ty +
                                    (at(x0 + 1, y0, k) * tx + at(x0, y0, k) * (1 - tx)) * (1 - ty);
                    q[k] = std::uint8_t(std::clamp(std::roundf(v), 0.0f, 255.0f));
                }
            }
        }
        return out;
    }
    std::optional<PixelBuffer> run(const SvgFilterPrimitive::ColorMatrix& p) {
        return per_pixel(input(p.input), [&](const std::array<float, 4>& c) {
            std::array<float, 4> o{};
            for (std::size_t row = 0; row < 4; ++row) {
                // Four rows of five, one row per output channel in RGBA order; the fifth number is
                // added as it is, in 0..1 units. A red row of 0.5, 0, 0, 0, 0.25 turns red 0.5
                // into 0.5.
                const float* m = p.matrix.data() + row * 5;
                o[row] = clamp_unit(m[0] * c[0] + m[1] * c[1] + m[2] * c[2] + m[3] * c[3] + m[4]);
            }
            return o;
        });
    }
    std::optional<PixelBuffer> run(const SvgFilterPrimitive::ComponentTransfer& p) {
        return per_pixel(input(p.input), [&](const std::array<float, 4>& c) {
            std::array<float, 4> o{};
            for (std::size_t k = 0; k < 4; ++k) o[k] = apply_transfer(p.functions[k], c[k]);
            return o;
        });
    }
    std::optional<PixelBuffer> run(const SvgFilterPrimitive::Flood& p) {
        PixelBuffer out = zeroed(source);
        const std::uint8_t a = unit_byte(p.opacity);
        const auto rgb = filter_color_to_rgb8(p.color, linear);
        // The region's ends do not exceed the image size, so no further bounds test is needed.
        // Pixels outside keep the zeros of `out`, and an empty region draws nothing.
        for (std::uint32_t y = region[1]; y < region[3]; ++y) {
            for (std::uint32_t x = region[0]; x < region[2]; ++x) {
                std::uint8_t* q = out.data.data() + (std::size_t(y) * out.width + x) * 4;
                q[0] = premultiply_byte(rgb[0], a), q[1] = premultiply_byte(rgb[1], a);
                q[2] = premultiply_byte(rgb[2], a), q[3] = a;
            }
        }
        return out;
    }
    // Scales all four premultiplied channels by the second input's alpha, which keeps colour and
    // alpha in step. Adding 127 rounds to nearest: 200 under alpha 128 is (25600 + 127) / 255 =
    // 100.
    std::optional<PixelBuffer> run(const SvgFilterPrimitive::CompositeIn& p) {
        PixelBuffer in = input(p.input);
        const PixelBuffer in2 = input(p.input2);
        const std::size_t n = std::min(in.data.size(), in2.data.size()) / 4;
        for (std::size_t i = 0; i < n; ++i) {
            const std::uint32_t a2 = in2.data[i * 4 + 3];
            for (int k = 0; k < 4; ++k) {
                std::uint8_t& c = in.data[i * 4 + std::size_t(k)];
                c = std::uint8_t((std::uint32_t(c) * a2 + 127) / 255);
            }
        }
        return in;
    }
    // A rectangle's extreme is found in two passes, rows into `mid` and then columns into `out`.
    // Channels are handled apart, yet colour stays within alpha if it did so in the input, because
    // the bound held at each pixel of the window.
    std::optional<PixelBuffer> run(const SvgFilterPrimitive::Morphology& p) {
        const PixelBuffer in = input(p.input);
        // Radii beyond the image reach every pixel anyway: clamped to its size they give the same pixels.
        const auto radius = [](core::Pt r, float scale, std::uint32_t size) {
            // The radius is scaled first and then rounded to whole pixels: 1.5 at scale 1 gives 2.
            // Negative and NaN radii become 0.
            const float v = std::roundf(core::pt_to_f32(r) * scale);
            return std::uint64_t(saturate_to(double(v), size));
        };
        const std::uint64_t rx = radius(p.radius_x, scales.sx, in.width), ry = radius(p.radius_y, scales.sy, in.height);
        // With just one radius at 0 both passes still run, and morphology_line returns that axis
        // unchanged.
        if (rx == 0 && ry == 0) return in;
        const bool dilate = p.op == core::MorphologyOperator::Dilate;
        const std::uint32_t w = in.width, h = in.height;
        PixelBuffer mid = zeroed(in), out = zeroed(in);
        std::vector<std::uint8_t> line;
        for (int k = 0; k < 4; ++k) {
            line.resize(w);
            for (std::uint32_t y = 0; y < h; ++y) {
                for (std::uint32_t x = 0; x < w; ++x) line[x] = in.data[(std::size_t(y) * w + x) * 4 + std::size_t(k)];
                const auto done = morphology_line(line, rx, dilate);
                for (std::uint32_t x = 0; x < w; ++x) mid.data[(std::size_t(y) * w + x) * 4 + std::size_t(k)] = done[x];
            }
            line.resize(h);
            for (std::uint32_t x = 0; x < w; ++x) {
                for (std::uint32_t y = 0; y < h; ++y) line[y] = mid.data[(std::size_t(y) * w + x) * 4 + std::size_t(k)];
                const auto done = morphology_line(line, ry, dilate);
                for (std::uint32_t y = 0; y < h; ++y) out.data[(std::size_t(y) * w + x) * 4 + std::size_t(k)] = done[y];
            }
        }
        return out;
    }
    std::optional<PixelBuffer> run(const SvgFilterPrimitive::DropShadow& p) {
        return apply_drop_shadow(input(p.input), p.shadow, scales, linear, true);
    }
    // Stacks the inputs in list order, the first at the bottom. No inputs give a transparent
    // image.
    std::optional<PixelBuffer> run(const SvgFilterPrimitive::Merge& p) {
        PixelBuffer out = zeroed(source);
        for (const SvgFilterInput& in_ref : p.inputs) {
            const PixelBuffer in = input(in_ref);
            const std::size_t n = std::min(in.data.size(), out.data.size()) / 4;
            for (std::size_t i = 0; i < n; ++i) {
                const std::uint32_t sa = in.data[i * 4 + 3];
                for (int k = 0; k < 4; ++k) {
                    const std::size_t at = i * 4 + std::size_t(k);
                    // Source-over on premultiplied bytes: 128 with alpha 128 over 255 gives 128 +
                    // 127 = 255. The min stops a channel that exceeds its own alpha from wrapping
                    // around.
                    out.data[at] = std::uint8_t(std::min(255u, in.data[at] + (out.data[at] * (255 - sa) + 127) / 255));
                }
            }
        }
        return out;
    }
    // Blends the first input as the source onto the second as the backdrop. It works in straight
    // colour because the blend functions take that, and premultiplies again at the end.
    std::optional<PixelBuffer> run(const SvgFilterPrimitive::Blend& p) {
        const PixelBuffer in = input(p.input), in2 = input(p.input2);
        PixelBuffer out = zeroed(in);
        const std::size_t n = std::min(in.data.size(), in2.data.size()) / 4;
        for (std::size_t i = 0; i < n; ++i) {
            const std::uint8_t* s = in.data.data() + i * 4;
            const std::uint8_t* b = in2.data.data() + i * 4;
            const float as = float(s[3]) / 255, ab = float(b[3]) / 255;
            const float ar = as + ab - as * ab;
            const std::uint8_t A = std::uint8_t(std::clamp(std::roundf(ar * 255), 0.0f, 255.0f));
            const Rgb cs{float(unpremultiply_byte(s[0], s[3])) / 255, float(unpremultiply_byte(s[1], s[3])) / 255,
                         float(unpremultiply_byte(s[2], s[3])) / 255};
            const Rgb cb{float(unpremultiply_byte(b[0], b[3])) / 255, float(unpremultiply_byte(b[1], b[3])) / 255,
                         float(unpremultiply_byte(b[2], b[3])) / 255};
            // The blend function of the mode (the same functions painting uses), for every mode.
            const Rgb B = blend_colors(p.mode, cb, cs);
            std::uint8_t* q = out.data.data() + i * 4;
            for (std::size_t k = 0; k < 3; ++k) {
                // Three weighted parts: source alone, backdrop alone and the overlap, where the
                // blended colour counts. At alphas 0.5 and 0.5 each weighs 0.25 and `ar` is 0.75,
                // so the weights sum to 1 after the division. The threshold avoids 0 / 0 where
                // both are transparent.
                const float cr = ar > 1.1920929e-7f
                                     ? (cs[k] * as * (1 - ab) + cb[k] * ab * (1 - as) + as * ab * B[k]) / ar
                                     : 0.0f;
                q[k] = premultiply_byte(unit_byte(cr), A);
            }
            q[3] = A;
        }
        return out;
    }
};

}  // namespace

// Slides a window of 2r + 1 positions along the line and keeps just the values that can still
// become its extreme. Each position enters and leaves the queue once, hence the linear time. For
// 1, 5, 2 with r = 1, dilate gives 5, 5, 5 and erode gives 0, 1, 0.
std::vector<std::uint8_t> morphology_line(std::span<const std::uint8_t> values, std::uint64_t r, bool dilate) {
    std::vector<std::uint8_t> out(values.begin(), values.end());
    if (r == 0 || values.empty()) return out;
    const std::int64_t len = std::int64_t(values.size());
    // A radius equal to the length already covers the whole line and the zeros beyond it, so a
    // larger one changes nothing but the loop's length.
    r = std::min<std::uint64_t>(r, std::uint64_t(len));
    const std::int64_t R = std::int64_t(r);
    // Index and value, strictly falling from front to back for dilate and strictly rising for
    // erode; the front is the window's extreme.
    std::deque<std::pair<std::int64_t, std::uint8_t>> window;
    for (std::int64_t i = -R; i < len + R; ++i) {
        const std::uint8_t v = i >= 0 && i < len ? values[std::size_t(i)] : 0;
        while (!window.empty() && (dilate ? v >= window.back().second : window.back().second >= v)) window.pop_back();
        window.emplace_back(i, v);
        while (window.front().first < i - 2 * R) window.pop_front();
        // The queue now describes positions i - 2R to i, which is the window centred on i - R.
        const std::int64_t at = i - R;
        if (at >= 0 && at < len) out[std::size_t(at)] = window.front().second;
    }
    return out;
}

// Tests the deviations before scaling, so a blur too small for the run to apply still counts.
bool svg_program_blurs(const core::SvgFilterGraph& program) {
    for (const core::SvgFilterNode& node : program.nodes) {
        if (const auto* b = std::get_if<SvgFilterPrimitive::GaussianBlur>(&node.primitive.value)) {
            if (core::pt_to_f32(b->std_deviation_x) > 0 || core::pt_to_f32(b->std_deviation_y) > 0) return true;
        }
        if (const auto* d = std::get_if<SvgFilterPrimitive::DropShadow>(&node.primitive.value)) {
            if (core::pt_to_f32(d->shadow.blur_radius) > 0) return true;
        }
    }
    return false;
}

std::optional<SvgFilterRun> run_svg_filter_program(const PixelBuffer& image, const core::SvgFilterGraph& program,
                                                   const FilterScales& scales) {
    const std::uint32_t w = image.width, h = image.height;
    // The pixel loops below index by width and height without further tests and rely on this
    // match.
    if (image.data.size() != std::size_t(w) * h * 4) return std::nullopt;
    const bool linear = program.linear_rgb;
    PixelBuffer source = image;
    if (linear) convert_colours(source, to_linear);
    // SourceAlpha is black with the source's alpha. The colour conversion leaves alpha alone, so
    // the original image can supply it.
    PixelBuffer alpha{std::vector<std::uint8_t>(image.data.size(), 0), w, h};
    for (std::size_t i = 3; i < image.data.size(); i += 4) alpha.data[i] = image.data[i];

    std::array<std::uint32_t, 4> region{};
    // The box starts inverted so the first painted pixel sets all four sides. Without one it stays
    // inverted, the region stays 0 and the whole result is cleared.
    std::uint32_t bx0 = w, by0 = h, bx1 = 0, by1 = 0;
    for (std::uint32_t y = 0; y < h; ++y) {
        for (std::uint32_t x = 0; x < w; ++x) {
            if (image.data[(std::size_t(y) * w + x) * 4 + 3] == 0) continue;
            bx0 = std::min(bx0, x), bx1 = std::max(bx1, x + 1), by0 = std::min(by0, y), by1 = std::max(by1, y + 1);
        }
    }
    if (bx1 > bx0 && by1 > by0) {
        // In single precision, as the region fractions are: 20 - 0.1 x 50 is exactly 15 there.
        const float bx = float(bx0), by = float(by0), bw = float(bx1 - bx0), bh = float(by1 - by0);
        const core::FilterRegion& r = program.region;
        // The start is floored and the end ceiled, so partly covered pixels belong to the region.
        // A box starting at 20 and 50 wide, with x = -0.1 and width = 1.2, runs from 15 to 75.
        region = {saturate_to(double(std::floor(bx + r.x * bw)), w), saturate_to(double(std::floor(by + r.y * bh)), h),
                  saturate_to(double(std::ceil((r.x + r.width) * bw + bx)), w),
                  saturate_to(double(std::ceil((r.y + r.height) * bh + by)), h)};
    }

    Runner runner{source, alpha, scales, region, linear, source, {}};
    for (const core::SvgFilterNode& node : program.nodes) {
        std::optional<PixelBuffer> out = std::visit([&](const auto& p) { return runner.run(p); }, node.primitive.value);
        if (!out) return std::nullopt;
        // The named copy must be taken before the next line moves the image away. A repeated name
        // replaces the earlier image for the nodes that follow.
        if (node.result) runner.named.insert_or_assign(*node.result, *out);
        runner.previous = std::move(*out);
    }
    // A program without nodes leaves the source here, which is still cut to the region.
    PixelBuffer result = std::move(runner.previous);
    for (std::uint32_t y = 0; y < h; ++y) {
        for (std::uint32_t x = 0; x < w; ++x) {
            // Cutting once at the end lets a primitive read what an earlier one drew outside the
            // region, such as content that an offset brings back in.
            if (x >= region[0] && x < region[2] && y >= region[1] && y < region[3]) continue;
            std::fill_n(result.data.begin() + long((std::size_t(y) * w + x) * 4), 4, std::uint8_t(0));
        }
    }
    if (linear) convert_colours(result, to_srgb);
    return SvgFilterRun{std::move(result), region};
}

}  // namespace quirewell::raster
