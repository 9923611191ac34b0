/*
 * Applies a list of filter operations to an RGBA8 image, as per-pixel colour arithmetic, blurs,
 * shadow composites or SVG graph runs. run_filter_primitives copies the source and hands each step
 * the image left by the one before, so the order of operations matters. Colour passes and shadows
 * work on straight colour inside and give premultiplied bytes back. Beside the image travels a box
 * of the visible pixels, which a blur grows and reports as the extent. A step that fails returns
 * nothing, and that ends the whole run.
 */
#include "raster/filter_run.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <type_traits>
#include <variant>

#include "image/blur.h"
#include "raster/svg_filter_run.h"

namespace quirewell::raster {
namespace {

using core::FilterOperation;

// std::clamp hands a NaN back unchanged, and converting that to a byte would be undefined, so NaN
// becomes 0 first.
float clamp255(float v) { return std::isnan(v) ? 0.0f : std::clamp(v, 0.0f, 255.0f); }
std::uint8_t byte_of(float v) { return std::uint8_t(clamp255(std::roundf(v))); }

// A floor that saturates to the 32-bit range; NaN gives 0.
std::int32_t filter_floor_i32(float v) {
    if (std::isnan(v)) return 0;
    // The limits are compared in double because float cannot hold 2147483647 exactly; out-of-range
    // values must be caught before the cast, which is undefined for them.
    const double f = std::floor(double(v));
    if (f <= double(std::numeric_limits<std::int32_t>::min())) return std::numeric_limits<std::int32_t>::min();
    if (f >= double(std::numeric_limits<std::int32_t>::max())) return std::numeric_limits<std::int32_t>::max();
    return std::int32_t(f);
}

// Widening before the multiplication keeps the count from wrapping at 32 bits. A 16384 by 16384
// image is exactly 2^28 pixels and still passes.
bool blur_size_ok(const PixelBuffer& image) {
    const std::uint64_t pixels = std::uint64_t(image.width) * image.height;
    return pixels <= kMaxFilterPixels && image.data.size() == pixels * 4;
}

float srgb_to_linear(float c) {
    return c <= 0.04045f ? c / 12.92f : float(std::pow(double((c + 0.055f) / 1.055f), double(2.4f)));
}

// This goes by position in the variant: the seven alternatives handled by apply_colour_operation
// have to stay the first seven, or another operation would be taken for a colour step and do
// nothing.
bool is_colour_operation(const FilterOperation& op) { return op.value.index() <= 6; }

// One colour function on straight channels in 0..255 (alpha too).
void apply_colour_operation(const FilterOperation& op, float& r, float& g, float& b, float& a) {
    std::visit(
        [&](const auto& f) {
            using F = std::decay_t<decltype(f)>;
            if constexpr (std::is_same_v<F, FilterOperation::Saturate>) {
                const float v = std::max(f.amount, 0.0f);
                if (std::fabs(v - 1) <= 1e-6f) return;
                // Each row's weights add up to 1, so greys keep their value. All three results are
                // computed before any is stored because each needs the old r, g and b.
                const float nr = (0.213f + 0.787f * v) * r + (0.715f - 0.715f * v) * g + (0.072f - 0.072f * v) * b;
                const float ng = (0.213f - 0.213f * v) * r + (0.715f + 0.285f * v) * g + (0.072f - 0.072f * v) * b;
                const float nb = (0.213f - 0.213f * v) * r + (0.715f - 0.715f * v) * g + (0.072f + 0.928f * v) * b;
                r = clamp255(nr), g = clamp255(ng), b = clamp255(nb);
            } else if constexpr (std::is_same_v<F, FilterOperation::Brightness>) {
                const float v = std::max(f.amount, 0.0f);
                if (std::fabs(v - 1) <= 1e-6f) return;
                r = clamp255(r * v), g = clamp255(g * v), b = clamp255(b * v);
            } else if constexpr (std::is_same_v<F, FilterOperation::Contrast>) {
                const float v = std::max(f.amount, 0.0f);
                if (std::fabs(v - 1) <= 1e-6f) return;
                // The offset holds mid-grey 127.5 in place: with amount 2, k is -127.5, so 100
                // becomes 72.5 and 200 becomes 272.5, cut to 255.
                const float k = 127.5f * (1 - v);
                r = clamp255(r * v + k), g = clamp255(g * v + k), b = clamp255(b * v + k);
            } else if constexpr (std::is_same_v<F, FilterOperation::Invert>) {
                const float v = std::clamp(f.amount, 0.0f, 1.0f);
                // The negated comparison also catches a NaN amount, which leaves the colour alone.
                if (!(v > 1e-6f)) return;
                r = clamp255(r * (1 - v) + (255 - r) * v);
                g = clamp255(g * (1 - v) + (255 - g) * v);
                b = clamp255(b * (1 - v) + (255 - b) * v);
            } else if constexpr (std::is_same_v<F, FilterOperation::Sepia>) {
                const float v = std::clamp(f.amount, 0.0f, 1.0f);
                if (!(v > 1e-6f)) return;
                const float sr = 0.393f * r + 0.769f * g + 0.189f * b;
                const float sg = 0.349f * r + 0.686f * g + 0.168f * b;
                const float sb = 0.272f * r + 0.534f * g + 0.131f * b;
                r = clamp255(v * sr + (1 - v) * r), g = clamp255(v * sg + (1 - v) * g), b = clamp255(v * sb + (1 - v) * b);
            } else if constexpr (std::is_same_v<F, FilterOperation::HueRotate>) {
                hue_rotate_rgb(r, g, b, f.radians);
            } else if constexpr (std::is_same_v<F, FilterOperation::Opacity>) {
                const float v = std::isnan(f.amount) ? 0.0f : std::clamp(f.amount, 0.0f, 1.0f);
                a = a * v;
            }
        },
        op.value);
}

// Operations [first, last) are all colour functions: one pass over the pixels.
void run_colour_functions(PixelBuffer& image, std::span<const FilterOperation> run) {
    std::uint8_t* p = image.data.data();
    const std::size_t count = image.data.size() / 4;
    for (std::size_t i = 0; i < count; ++i, p += 4) {
        // A clear pixel has no straight colour to recover, and no colour function raises alpha
        // from 0, so it is zeroed and skipped.
        if (p[3] == 0) {
            p[0] = p[1] = p[2] = 0;
            continue;
        }
        float r = unpremultiply_byte(p[0], p[3]), g = unpremultiply_byte(p[1], p[3]);
        float b = unpremultiply_byte(p[2], p[3]), a = p[3];
        // Nothing is rounded between functions: brightness 0.5 then 2 takes an opaque 101 to 50.5
        // and back to 101, where rounding in between would give 102. Clamping does happen in
        // between, so 2 then 0.5 takes 200 to 255 and then 127.5.
        for (const FilterOperation& op : run) apply_colour_operation(op, r, g, b, a);
        // Alpha is rounded first and the colours are multiplied by that same byte, so no stored
        // channel exceeds its alpha.
        const std::uint8_t na = byte_of(a);
        p[0] = premultiply_byte(byte_of(r), na);
        p[1] = premultiply_byte(byte_of(g), na);
        p[2] = premultiply_byte(byte_of(b), na);
        p[3] = na;
    }
}

// The bounding box of the pixels whose alpha is not 0, or nothing.
std::optional<std::array<std::uint32_t, 4>> alpha_bounds(const PixelBuffer& image) {
    // The box starts inside out, so an image without visible pixels fails the final test. A single
    // visible pixel at (3, 5) gives 3, 5, 4, 6.
    std::uint32_t x0 = image.width, y0 = image.height, x1 = 0, y1 = 0;
    if (image.data.size() != std::size_t(image.width) * image.height * 4) return std::nullopt;
    for (std::uint32_t y = 0; y < image.height; ++y) {
        const std::uint8_t* row = image.data.data() + std::size_t(y) * image.width * 4;
        for (std::uint32_t x = 0; x < image.width; ++x) {
            if (row[std::size_t(x) * 4 + 3] == 0) continue;
            x0 = std::min(x0, x), x1 = std::max(x1, x + 1), y0 = std::min(y0, y), y1 = std::max(y1, y + 1);
        }
    }
    if (x1 <= x0 || y1 <= y0) return std::nullopt;
    return std::array<std::uint32_t, 4>{x0, y0, x1, y1};
}

}  // namespace

// Vector lengths are used, so a rotation does not change the scales: (0, 2, -2, 0) gives 2 for
// both. Scales of 2 and 1 give a mean of 1.5.
FilterScales filter_scales(const RasterMatrix& m) {
    FilterScales out;
    out.sx = std::sqrt(m.m0 * m.m0 + m.m1 * m.m1);
    out.sy = std::sqrt(m.m2 * m.m2 + m.m3 * m.m3);
    const float mean = (out.sx + out.sy) / 2;
    out.s = std::isnan(mean) ? 0.0f : std::max(mean, 0.0f);
    return out;
}

std::uint8_t unpremultiply_byte(std::uint8_t c, std::uint8_t a) {
    if (a == 0) return 0;
    if (a == 255) return c;
    const float f = 255.0f / float(a);
    return byte_of(float(c) * f);
}

std::uint8_t premultiply_byte(std::uint32_t c, std::uint32_t a) {
    // Divides by 255 with shifts alone. For c = a = 128, t is 16511 and the result 64; c = 255
    // gives a back exactly.
    const std::uint32_t t = std::min(c, 255u) * std::min(a, 255u) + 127;
    return std::uint8_t((t + (t >> 8)) >> 8);
}

void hue_rotate_rgb(float& r, float& g, float& b, float radians) {
    if (!(std::fabs(radians) > 1e-6f)) return;
    const float c = float(std::cos(double(radians)));
    const float s = float(std::sin(double(radians)));
    // In each row the constant weights add up to 1 and the cosine and sine weights cancel, so
    // greys hold apart from rounding.
    const float nr = (0.213f + c * 0.787f - s * 0.213f) * r + (0.715f - c * 0.715f - s * 0.715f) * g +
                     (0.072f - c * 0.072f + s * 0.928f) * b;
    const float ng = (0.213f - c * 0.213f + s * 0.143f) * r + (0.715f + c * 0.285f + s * 0.140f) * g +
                     (0.072f - c * 0.072f - s * 0.283f) * b;
    const float nb = (0.213f - c * 0.213f - s * 0.787f) * r + (0.715f - c * 0.715f + s * 0.715f) * g +
                     (0.072f + c * 0.928f + s * 0.072f) * b;
    r = clamp255(nr), g = clamp255(ng), b = clamp255(nb);
}

void apply_fixed_colour_functions(const core::PaintFilterSpec& filter, float& r, float& g, float& b) {
    float a = 255;
    // The array order is the order of application, and it shows: contrast 2 then brightness 0.5
    // takes 200 to 127.5, the reverse takes it to 72.5.
    const FilterOperation ops[] = {
        {FilterOperation::Saturate{filter.saturate}}, {FilterOperation::Contrast{filter.contrast}},
        {FilterOperation::HueRotate{filter.hue_rotate}}, {FilterOperation::Invert{filter.invert}},
        {FilterOperation::Sepia{filter.sepia}},       {FilterOperation::Brightness{filter.brightness}}};
    for (const FilterOperation& op : ops) apply_colour_operation(op, r, g, b, a);
}

std::array<std::uint8_t, 3> filter_color_to_rgb8(const core::Color& color, bool linear) {
    std::array<std::uint8_t, 3> out{};
    const float channels[3] = {color.r, color.g, color.b};
    for (int i = 0; i < 3; ++i) {
        float c = std::isnan(channels[i]) ? 0.0f : std::clamp(channels[i], 0.0f, 1.0f);
        if (linear) c = srgb_to_linear(c);
        out[std::size_t(i)] = byte_of(c * 255);
    }
    return out;
}

std::optional<PixelBuffer> make_shadow_image(const PixelBuffer& image, const core::FilterDropShadowSpec& shadow,
                                             const FilterScales& scales, float strength, bool linear, bool box_blur) {
    const float dx = core::pt_to_f32(shadow.offset_x) * scales.sx;
    const float dy = core::pt_to_f32(shadow.offset_y) * scales.sy;
    const float o = std::isnan(strength) ? 0.0f : std::clamp(strength, 0.0f, 1.0f);
    const auto rgb = filter_color_to_rgb8(shadow.color, linear);
    const std::uint32_t w = image.width, h = image.height;
    if (image.data.size() != std::size_t(w) * h * 4) return std::nullopt;
    PixelBuffer out{std::vector<std::uint8_t>(image.data.size(), 0), w, h};
    // Reads outside the image count as transparent. The coordinates are 64-bit because x0 + 1
    // would overflow 32 bits when the floor saturates at the maximum.
    const auto alpha = [&](std::int64_t x, std::int64_t y) -> float {
        if (x < 0 || y < 0 || x >= std::int64_t(w) || y >= std::int64_t(h)) return 0;
        return image.data[(std::size_t(y) * w + std::size_t(x)) * 4 + 3];
    };
    for (std::uint32_t y = 0; y < h; ++y) {
        const float fy = float(y) - dy;
        const std::int32_t y0 = filter_floor_i32(fy);
        const float ty = fy - float(y0);
        for (std::uint32_t x = 0; x < w; ++x) {
            // Each output pixel looks back to where its alpha comes from. With dx = 1.25, x = 10
            // gives fx = 8.75, x0 = 8 and tx = 0.75: a quarter of pixel 8 and three quarters of
            // pixel 9.
            const float fx = float(x) - dx;
            const std::int32_t x0 = filter_floor_i32(fx);
            const float tx = fx - float(x0);
            const float a00 = alpha(x0, y0), a10 = alpha(std::int64_t(x0) + 1, y0);
            const float a01 = alpha(x0, std::int64_t(y0) + 1), a11 = alpha(std::int64_t(x0) + 1, std::int64_t(y0) + 1);
            // A NaN offset arrives here as NaN and clamps to 0, so such a shadow comes out empty.
            const float v = clamp255(std::roundf(((a11 * tx + a01 * (1 - tx)) * ty + (a10 * tx + a00 * (1 - tx)) * (1 - ty)) * o));
            if (v == 0) continue;
            std::uint8_t* p = out.data.data() + (std::size_t(y) * w + x) * 4;
            p[0] = rgb[0], p[1] = rgb[1], p[2] = rgb[2], p[3] = std::uint8_t(v);
        }
    }
    const float blur = core::pt_to_f32(shadow.blur_radius);
    if (blur > 0) {
        // The radius serves directly as the standard deviation: 2 points at a scale of 1.5 give a
        // sigma of 3 pixels.
        const float sigma = std::max(blur, 0.0f) * scales.s;
        if (sigma > kMinBlurSigma) {
            if (!blur_size_ok(out)) return std::nullopt;
            out = box_blur ? image::box_blur_rgba(std::move(out), sigma) : image::gaussian_blur_rgba(std::move(out), sigma);
        }
    }
    // This waits until after the blur, which changes alpha; the colour has to be scaled by the
    // alpha that is finally stored.
    for (std::size_t i = 0; i + 3 < out.data.size(); i += 4) {
        const std::uint8_t a = out.data[i + 3];
        for (int k = 0; k < 3; ++k) out.data[i + std::size_t(k)] = premultiply_byte(out.data[i + std::size_t(k)], a);
    }
    return out;
}

std::optional<PixelBuffer> apply_drop_shadow(const PixelBuffer& image, const core::FilterDropShadowSpec& shadow,
                                             const FilterScales& scales, bool linear, bool box_blur) {
    // Success also means that the byte length of image was checked, so the loop below can index
    // both buffers with one counter.
    auto shadowed = make_shadow_image(image, shadow, scales, shadow.opacity, linear, box_blur);
    if (!shadowed) return std::nullopt;
    PixelBuffer out = std::move(*shadowed);
    // The source over its shadow.
    for (std::size_t i = 0; i + 3 < out.data.size(); i += 4) {
        const std::uint32_t sa = image.data[i + 3];
        for (int k = 0; k < 4; ++k) {
            const std::uint32_t src = image.data[i + std::size_t(k)], dst = out.data[i + std::size_t(k)];
            // Source 100 at alpha 128 over a shadow byte of 200 gives 100 + 100 = 200. The cap
            // matters only when a source byte exceeds its own alpha.
            out.data[i + std::size_t(k)] = std::uint8_t(std::min(255u, src + (dst * (255 - sa) + 127) / 255));
        }
    }
    return out;
}

std::optional<FilterRunResult> run_filter_primitives(const PixelBuffer& image,
                                                     std::span<const core::FilterOperation> operations,
                                                     const RasterMatrix& transform, bool css_shadow) {
    FilterRunResult result{image, std::nullopt};
    // Colour steps leave this box alone: they can clear pixels but not reveal any, so it still
    // covers what is visible.
    auto bounds = alpha_bounds(result.image);
    const FilterScales scales = filter_scales(transform);
    std::size_t i = 0;
    while (i < operations.size()) {
        const FilterOperation& op = operations[i];
        if (is_colour_operation(op)) {
            std::size_t end = i + 1;
            while (end < operations.size() && is_colour_operation(operations[end])) ++end;
            run_colour_functions(result.image, operations.subspan(i, end - i));
            i = end;
            continue;
        }
        // Advancing before the branches lets the continue statements below skip a blur without
        // looping on it for ever.
        ++i;
        if (const auto* blur = std::get_if<FilterOperation::Blur>(&op.value)) {
            const float r = core::pt_to_f32(blur->radius);
            if (!(r > 0)) continue;
            const float sigma = std::max(r, 0.0f) * scales.s;
            if (!(sigma > kMinBlurSigma)) continue;
            if (!blur_size_ok(result.image)) return std::nullopt;
            result.image = css_shadow ? image::box_blur_rgba_premultiplied(std::move(result.image), sigma)
                                      : image::box_blur_rgba(std::move(result.image), sigma);
            if (bounds) {
                // Three standard deviations, rounded up: sigma 2.5 gives 8, so the box 10, 10, 20,
                // 20 in a 100 by 100 image becomes 2, 2, 28, 28.
                const double g = std::ceil(3.0 * double(sigma));
                const auto grow = [&](std::uint32_t v, double by, std::uint32_t limit) {
                    // Worked in double because 5 - 8 would wrap in unsigned arithmetic; here it
                    // clamps to 0.
                    return std::uint32_t(std::clamp(double(v) + by, 0.0, double(limit)));
                };
                const std::uint32_t w = result.image.width, h = result.image.height;
                bounds = std::array<std::uint32_t, 4>{grow((*bounds)[0], -g, w), grow((*bounds)[1], -g, h),
                                                      grow((*bounds)[2], g, w), grow((*bounds)[3], g, h)};
                result.extent = bounds;
            }
        } else if (const auto* shadow = std::get_if<FilterOperation::DropShadow>(&op.value)) {
            // The two flags choose unconverted sRGB colour bytes and the sampled Gaussian,
            // whatever css_shadow says.
            auto shadowed = apply_drop_shadow(result.image, shadow->shadow, scales, false, false);
            if (!shadowed) return std::nullopt;
            result.image = std::move(*shadowed);
            // The shadow may lie outside the old box, so the box is measured afresh for a later
            // blur to grow.
            bounds = alpha_bounds(result.image);
        } else if (const core::SvgFilterGraph* graph = core::filter_graph_of(op)) {
            // Other programs (the colour-only ones) recolour at paint time and change no pixel here.
            auto run = run_svg_filter_program(result.image, *graph, scales);
            if (!run) return std::nullopt;
            result.image = std::move(run->image);
            const auto& r = run->region;
            // An empty region leaves a later blur no box to grow.
            bounds = r[2] > r[0] && r[3] > r[1] ? std::optional<std::array<std::uint32_t, 4>>(r) : std::nullopt;
            if (svg_program_blurs(*graph)) result.extent = r;
        }
        // Url references leave the image as it is.
    }
    return result;
}

}  // namespace quirewell::raster
