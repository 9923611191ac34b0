/*
 * Draws a form through a filter or a mask, and filters what the target already shows behind a box.
 * The two form commands share one path: look up the form, choose a window of the target, render
 * the form into a premultiplied layer covering that window, change the layer's bytes, then
 * composite it at the window's offset under the state's clip and blend mode. Layer and window
 * describe the same pixels, so they have to change together. The backdrop command instead reads
 * the target, works on straight-alpha copies inside a rounded box mask and writes the result back
 * in place. An unknown form, an empty region or a target above the size limit ends in success with
 * nothing painted.
 */
#include "raster/effect_commands.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>

#include "core/svg_filter_graph.h"
#include "core/unit_interval.h"
#include "raster/filter_run.h"
#include "raster/form_layer.h"
#include "raster/image_draw.h"
#include "raster/limits.h"

namespace quirewell::raster {
namespace {

using core::FilterOperation;
using core::PaintFilterSpec;
using core::Pt;

float pt32(Pt v) { return core::pt_to_f32(v); }

// A NaN compares false here, so a filter holding one does not count as an identity.
bool near(float v, float to) { return std::fabs(v - to) <= 1e-6f; }

// How far (device pixels) a blur of `radius` points spreads what it blurs, with room for the kernel's rounding.
double blur_reach(Pt radius, float scale) {
    // A radius of 4 points at scale 2 gives sigma 8 and a reach of 3 x 8 + 2 = 26 pixels. A NaN
    // product passes through std::max, because NaN < 0 is false, and comes out as infinity like
    // any other non-finite sigma.
    const double sigma = std::max(double(pt32(radius)) * double(scale), 0.0);
    return std::isfinite(sigma) ? std::ceil(3 * sigma) + 2 : std::numeric_limits<double>::infinity();
}

// How far a drop shadow reaches from what casts it.
double shadow_reach(const core::FilterDropShadowSpec& shadow, const FilterScales& scales) {
    // The reach is one distance for all four sides, so the offsets count by size and not by sign.
    // Offsets of 3 and -4 points at scale 2 without blur give 6 + 8 + 2 + 1 = 17 pixels.
    return std::fabs(double(pt32(shadow.offset_x)) * scales.sx) + std::fabs(double(pt32(shadow.offset_y)) * scales.sy) +
           blur_reach(shadow.blur_radius, scales.s) + 1;
}

// How far outside the form's box a filter may paint, in device pixels: the reaches of its blurs and shadows
// added up. An SVG program may fill its whole region, so it reaches the whole target (infinity).
double filter_reach(const PaintFilterSpec& filter, const FilterScales& scales) {
    double reach = 0;
    if (!filter.operations.empty()) {
        for (const FilterOperation& op : filter.operations) {
            if (const auto* blur = std::get_if<FilterOperation::Blur>(&op.value)) reach += blur_reach(blur->radius, scales.s);
            if (const auto* shadow = std::get_if<FilterOperation::DropShadow>(&op.value)) {
                reach += shadow_reach(shadow->shadow, scales);
            }
            // Infinity discards the sum so far; draw_filtered_form then takes the whole target as
            // its window and does not crop the layer.
            if (core::filter_graph_of(op) != nullptr) return std::numeric_limits<double>::infinity();
        }
        return reach;
    }
    // The fixed fields do not build on each other: run_fixed_filter casts each shadow from the
    // unblurred layer and blurs the form separately, so the largest reach is enough. With a shadow
    // reaching 17 and a blur reaching 26, the result is 26.
    double shadows = 0;
    for (const core::FilterDropShadowSpec& shadow : filter.drop_shadows) shadows = std::max(shadows, shadow_reach(shadow, scales));
    return std::max(shadows, blur_reach(filter.blur_radius, scales.s));
}

// The layers are already in device pixels, so placing one takes only a shift by the window's
// corner, with no scaling.
RasterMatrix at_window(const LayerWindow& w) { return RasterMatrix{1, 0, 0, 1, float(w.x), float(w.y)}; }

// The options carry Normal in place of PlusDarker while the state's own mode goes along as the
// last argument, so the callee can still tell the two apart. The clip is applied here, so callers
// pass images that are not yet clipped.
RasterStatus composite(RasterExecution& exec, const PixelBuffer& image, const LayerWindow& w, float opacity) {
    ImageDrawOptions options;
    options.opacity = opacity;
    options.blend = exec.state.blend_mode == core::BlendMode::PlusDarker ? core::BlendMode::Normal : exec.state.blend_mode;
    options.sampling = Sampling::Smooth;
    return draw_image_layered(exec.target, RasterImage{image.data, image.width, image.height}, options, at_window(w),
                              exec.state.clip.get(), exec.state.blend_mode);
}

// The product is taken in 64 bits so that large sides cannot wrap past the limit, and the buffer
// must hold exactly four bytes per pixel.
bool blur_fits(const PixelBuffer& image) {
    const std::uint64_t pixels = std::uint64_t(image.width) * image.height;
    return pixels <= kMaxFilterPixels && image.data.size() == pixels * 4;
}

// The fixed fields of a filter that carries no operation list: its shadows drawn onto the target beneath the
// form, then the form blurred and recoloured. Nothing when the blur cannot run.
core::Result<std::optional<PixelBuffer>, RasterError> run_fixed_filter(RasterExecution& exec, PixelBuffer layer,
                                                                      const LayerWindow& window,
                                                                      const PaintFilterSpec& filter,
                                                                      const FilterScales& scales, bool css_shadow) {
    // This opacity is multiplied into the shadows and the form separately, because they reach the
    // target in separate composites.
    const float F = core::clamp01(filter.opacity);
    for (const core::FilterDropShadowSpec& spec : filter.drop_shadows) {
        // Written as a negated comparison so that a NaN opacity is skipped as well.
        if (!(spec.opacity > 0)) continue;
        const float o = std::clamp(spec.opacity * F, 0.0f, 1.0f);
        if (!(o > 0)) continue;
        // The shadow is taken from the layer before the blur and recolouring below change it.
        // Compositing it now puts it beneath the form, which the caller composites after this
        // function returns.
        auto shadow = make_shadow_image(layer, spec, scales, o, false, false);
        if (!shadow) continue;
        QW_TRY(composite(exec, *shadow, window, 1));
    }
    const float blur = pt32(filter.blur_radius);
    if (blur > 0) {
        const float sigma = blur * scales.s;
        if (sigma > kMinBlurSigma) {
            if (!blur_fits(layer)) return std::optional<PixelBuffer>{};
            layer = css_shadow ? image::box_blur_rgba_premultiplied(std::move(layer), sigma)
                               : image::box_blur_rgba(std::move(layer), sigma);
        }
    }
    // Recolouring comes after the blur, so the colour functions see blurred pixels.
    std::uint8_t* p = layer.data.data();
    for (std::size_t i = 0, n = layer.data.size() / 4; i < n; ++i, p += 4) {
        // Without alpha there is no colour to recover, and clearing the bytes keeps colour from
        // exceeding alpha in the premultiplied layer.
        if (p[3] == 0) {
            p[0] = p[1] = p[2] = 0;
            continue;
        }
        // The colour functions work on straight values, and the result is premultiplied by the new
        // alpha, not the old one. With F = 0.5, alpha 200 becomes 100; a colour byte of 50 is
        // about 64 straight and, if the functions leave it alone, ends near 25.
        float r = unpremultiply_byte(p[0], p[3]), g = unpremultiply_byte(p[1], p[3]), b = unpremultiply_byte(p[2], p[3]);
        apply_fixed_colour_functions(filter, r, g, b);
        const std::uint8_t a = std::uint8_t(std::clamp(std::roundf(float(p[3]) * F), 0.0f, 255.0f));
        const auto byte = [](float v) { return std::uint32_t(std::clamp(std::roundf(v), 0.0f, 255.0f)); };
        p[0] = premultiply_byte(byte(r), a), p[1] = premultiply_byte(byte(g), a), p[2] = premultiply_byte(byte(b), a);
        p[3] = a;
    }
    return std::optional<PixelBuffer>{std::move(layer)};
}

// A rectangle, or one with four quarter-circle corners of radius r (one cubic each).
RasterPath rounded_box_path(float x, float y, float w, float h, float r) {
    // A NaN radius also gives the plain rectangle. The caller must keep r within half of each
    // side, or the straight edges would run backwards.
    if (!(r > 0)) return rectangle_path(x, y, w, h);
    // The length of each control handle, measured from the point where the corner meets the edge.
    // With r = 10 it is about 5.52, so the first corner leaves (x1 - 10, y) with its handle ending
    // at x1 - 4.48.
    const float k = r * 0.55228475f;
    const float x1 = x + w, y1 = y + h;
    return RasterPath{MoveTo{x + r, y},
                      LineTo{x1 - r, y},
                      CurveTo{x1 - r + k, y, x1, y + r - k, x1, y + r},
                      LineTo{x1, y1 - r},
                      CurveTo{x1, y1 - r + k, x1 - r + k, y1, x1 - r, y1},
                      LineTo{x + r, y1},
                      CurveTo{x + r - k, y1, x, y1 - r + k, x, y1 - r},
                      LineTo{x, y + r},
                      CurveTo{x, y + r - k, x + r - k, y, x + r, y},
                      Close{}};
}

// Cuts `layer` (covering `window`) to the box of its non-transparent pixels grown by `reach` pixels, moving the
// window with it. False when nothing is painted.
core::Result<bool, RasterError> crop_to_painting(PixelBuffer& layer, LayerWindow& window, double reach) {
    const std::uint32_t w = layer.width, h = layer.height;
    // The box starts inverted, with the minimums at the far edges and the exclusive maximums at 0,
    // so a layer without any alpha leaves x1 <= x0 and is reported as unpainted.
    std::uint32_t x0 = w, y0 = h, x1 = 0, y1 = 0;
    for (std::uint32_t y = 0; y < h; ++y) {
        const std::uint8_t* row = layer.data.data() + std::size_t(y) * w * 4;
        for (std::uint32_t x = 0; x < w; ++x) {
            if (row[std::size_t(x) * 4 + 3] == 0) continue;
            x0 = std::min(x0, x), x1 = std::max(x1, x + 1), y0 = std::min(y0, y), y1 = std::max(y1, y + 1);
        }
    }
    if (x1 <= x0 || y1 <= y0) return false;
    const double grow = std::ceil(reach) + 1;
    // Clamping happens in double, before the conversion, because converting a negative or too
    // large value to an unsigned integer is undefined. The reach must be finite here. In a layer
    // 100 wide painted in columns 40 to 49, a reach of 26 grows by 27 and keeps columns 13 to 76.
    const auto cut = [&](double v, std::uint32_t limit) { return std::uint32_t(std::clamp(v, 0.0, double(limit))); };
    const std::uint32_t cx0 = cut(double(x0) - grow, w), cy0 = cut(double(y0) - grow, h);
    const std::uint32_t cx1 = cut(double(x1) + grow, w), cy1 = cut(double(y1) + grow, h);
    if (cx0 == 0 && cy0 == 0 && cx1 == w && cy1 == h) return true;
    // Until this allocation succeeds neither layer nor window has been touched, so on an error
    // they still match.
    QW_TRY_ASSIGN(PixelBuffer part, make_pixel_buffer(cx1 - cx0, cy1 - cy0, PixelFill::Transparent));
    for (std::uint32_t y = cy0; y < cy1; ++y) {
        const std::uint8_t* from = layer.data.data() + (std::size_t(y) * w + cx0) * 4;
        std::copy(from, from + std::size_t(cx1 - cx0) * 4, part.data.data() + std::size_t(y - cy0) * part.width * 4);
    }
    layer = std::move(part);
    // The cut is relative to the layer, so it is added to the window's old corner to stay in
    // target pixels.
    window = LayerWindow{window.x + cx0, window.y + cy0, cx1 - cx0, cy1 - cy0};
    return true;
}

}  // namespace

// The result may be infinity, for a filter graph or a non-finite blur, so it needs a check before
// it is turned into a pixel count.
double filter_reach_pixels(const PaintFilterSpec& filter, float sx, float sy, float s) {
    FilterScales scales;
    scales.sx = sx, scales.sy = sy, scales.s = s;
    return filter_reach(filter, scales);
}

// A negative or NaN blur radius counts as no blur. The shadow and operation lists must be empty;
// even a fully transparent shadow makes the filter count as one that does something.
bool is_identity_filter(const PaintFilterSpec& f) {
    return near(f.saturate, 1) && near(f.brightness, 1) && near(f.contrast, 1) && near(f.opacity, 1) &&
           near(f.invert, 0) && near(f.sepia, 0) && near(f.hue_rotate, 0) && !(pt32(f.blur_radius) > 0) &&
           f.drop_shadows.empty() && f.operations.empty();
}

RasterStatus draw_filtered_form(RasterExecution& exec, RasterCall& call, const core::cmd::DrawFilteredForm& c) {
    const auto found = call.forms.find(c.resource_id);
    if (found == call.forms.end()) return {};
    const RasterForm form = found->second;  // keeps the list alive should the form redefine itself
    const PixelBuffer& target = exec.target;
    const std::uint64_t pixels = std::uint64_t(target.width) * target.height;
    if (pixels == 0 || pixels > kMaxScratchLayerPixels) return {};
    const PaintFilterSpec& filter = *c.filter;
    // This matrix takes the form's own space to device pixels, so the filter's lengths scale with
    // the form's placement as well as with the page.
    const RasterMatrix child_device =
        concat_raster_matrix(exec.base, form_placement(exec.state, form, c.x, c.y, c.width, c.height, exec.height));
    const FilterScales scales = filter_scales(child_device);
    // The layer covers the form's box and what its filter can spread into; nothing beyond that changes.
    const double reach = filter_reach(filter, scales);
    std::optional<LayerWindow> window =
        std::isfinite(reach) ? form_window(target, exec.base, exec.state, form, c.x, c.y, c.width, c.height, exec.height, reach)
                             : std::optional<LayerWindow>(LayerWindow{0, 0, target.width, target.height});
    if (!window) return {};
    QW_TRY_ASSIGN(std::optional<PixelBuffer> layer,
                  render_form_layer(*window, exec.height, form, c.x, c.y, c.width, c.height, exec.base, exec.state,
                                    call, false));
    if (!layer) return {};
    // With an infinite reach the layer stays whole even if the form painted nothing, since an SVG
    // program can fill pixels the form left blank.
    if (std::isfinite(reach)) {
        // The form may paint much less than its box (an effect group spans the page): the filter runs on what
        // was painted and the reach around it, which is all it can change.
        QW_TRY_ASSIGN(const bool painted, crop_to_painting(*layer, *window, reach));
        if (!painted) return {};
    }
    std::optional<PixelBuffer> result;
    // An operation list takes precedence: when there is one, the fixed fields are ignored, as they
    // are in filter_reach.
    if (!filter.operations.empty()) {
        auto run = run_filter_primitives(*layer, filter.operations, child_device, c.css_shadow);
        if (!run) return {};
        // The extent comes back relative to the layer and is stored in target pixels, using the
        // window as the crop left it. An extent of 5, 6, 20, 30 in a window at (100, 50) becomes
        // 105, 56, 120, 80.
        if (run->extent) {
            const auto& e = *run->extent;
            exec.state.filter_extent =
                std::array<std::uint32_t, 4>{e[0] + window->x, e[1] + window->y, e[2] + window->x, e[3] + window->y};
        }
        result = std::move(run->image);
    } else {
        QW_TRY_ASSIGN(result, run_fixed_filter(exec, std::move(*layer), *window, filter, scales, c.css_shadow));
        if (!result) return {};
    }
    return composite(exec, *result, *window, 1);
}

RasterStatus draw_masked_form(RasterExecution& exec, RasterCall& call, const core::cmd::DrawMaskedForm& c) {
    const auto found = call.forms.find(c.resource_id);
    if (found == call.forms.end()) return {};
    // A copy, so that the form outlives a change to the table while its commands run.
    const RasterForm form = found->second;
    const PixelBuffer& target = exec.target;
    const std::uint64_t pixels = std::uint64_t(target.width) * target.height;
    if (pixels == 0 || pixels > kMaxScratchLayerPixels) return {};
    // A mask paints nothing outside the masked form's box.
    const auto window = form_window(target, exec.base, exec.state, form, c.x, c.y, c.width, c.height, exec.height, 0);
    if (!window) return {};
    QW_TRY_ASSIGN(std::optional<PixelBuffer> layer, render_form_layer(*window, exec.height, form, c.x, c.y, c.width,
                                                                      c.height, exec.base, exec.state, call));
    if (!layer) return {};
    // The mask is evaluated over the same window as the layer, so index i means the same pixel in
    // both.
    QW_TRY_ASSIGN(std::optional<std::vector<float>> coverage,
                  evaluate_mask_coverage(*window, exec.height, c.layers, c.x, c.y, c.width, c.height, exec.base,
                                         exec.state, call));
    if (!coverage) return {};
    std::uint8_t* p = layer->data.data();
    const std::size_t n = std::min(layer->data.size() / 4, coverage->size());
    for (std::size_t i = 0; i < n; ++i, p += 4) {
        const float k = (*coverage)[i];
        // All four premultiplied channels take the same factor, so the straight colour survives
        // apart from rounding: colour 100 at alpha 200 with k = 0.5 becomes 50 at alpha 100.
        for (int ch = 0; ch < 4; ++ch) p[ch] = std::uint8_t(std::clamp(std::roundf(float(p[ch]) * k), 0.0f, 255.0f));
    }
    return composite(exec, *layer, *window, core::clamp01(exec.state.fill_opacity));
}

RasterStatus apply_backdrop_filter(RasterExecution& exec, RasterCall&, const core::cmd::ApplyBackdropFilter& c) {
    const PaintFilterSpec& filter = *c.filter;
    if (is_identity_filter(filter)) return {};
    // Flips the box vertically: by is its lower edge in a space where y grows upwards. With a page
    // height of 800, y = 100 and height 50 give by = 650.
    const float bx = pt32(c.x), by = exec.height - pt32(c.y) - pt32(c.height);
    const float bw = std::max(pt32(c.width), 0.0f), bh = std::max(pt32(c.height), 0.0f);
    // A NaN width or height passes through std::max above and fails the > 0 test here.
    if (!(bw > 0) || !(bh > 0) || !std::isfinite(bw) || !std::isfinite(bh) || !std::isfinite(bx) ||
        !std::isfinite(by)) {
        return {};
    }
    PixelBuffer& target = exec.target;
    const std::uint32_t W = target.width, H = target.height;
    if (W == 0 || H == 0) return {};
    const float radius = std::max(pt32(c.radius), 0.0f);
    // Capped at half of each side so that neighbouring corners cannot overlap: a 100 x 20 box with
    // radius 30 gets 10.
    const float r = std::min({std::isnan(radius) ? 0.0f : radius, bw / 2, bh / 2});
    const RasterMatrix device = device_transform(exec.base, exec.state);
    QW_TRY_ASSIGN(ClipMask mask, make_clip_mask(W, H, 0));
    QW_TRY(rasterize_clip_mask(mask, rounded_box_path(bx, by, bw, bh, r), FillRule::NonZero, device));
    // The final loop writes to the target directly and not through composite, so the clip has to
    // be worked into the mask here.
    if (const ClipMask* clip = exec.state.clip.get()) {
        for (std::uint32_t y = 0; y < H; ++y) {
            for (std::uint32_t x = 0; x < W; ++x) {
                std::uint8_t& m = mask.data[std::size_t(y) * W + x];
                m = std::uint8_t(mul_div_255(m, clip->at(x, y)));
            }
        }
    }
    std::uint32_t x0 = W, y0 = H, x1 = 0, y1 = 0;
    for (std::uint32_t y = 0; y < H; ++y) {
        for (std::uint32_t x = 0; x < W; ++x) {
            if (mask.data[std::size_t(y) * W + x] == 0) continue;
            x0 = std::min(x0, x), x1 = std::max(x1, x + 1), y0 = std::min(y0, y), y1 = std::max(y1, y + 1);
        }
    }
    if (x1 <= x0 || y1 <= y0) return {};
    const std::uint32_t cw = x1 - x0, ch = y1 - y0;
    // Also keeps the blur of the cropped copy within the filter limit, which is why blur_fits is
    // not asked for it below.
    if (std::uint64_t(cw) * ch > kMaxFilterPixels) return {};
    const FilterScales scales = filter_scales(device);
    const float F = core::clamp01(filter.opacity);

    // The backdrop inside the box, straight, twice: as it is and to be filtered.
    QW_TRY_ASSIGN(PixelBuffer plain, make_pixel_buffer(cw, ch, PixelFill::Transparent));
    for (std::uint32_t y = 0; y < ch; ++y) {
        for (std::uint32_t x = 0; x < cw; ++x) {
            const std::uint8_t* s = target.data.data() + (std::size_t(y0 + y) * W + (x0 + x)) * 4;
            std::uint8_t* d = plain.data.data() + (std::size_t(y) * cw + x) * 4;
            for (int k = 0; k < 3; ++k) d[k] = unpremultiply_byte(s[k], s[3]);
            d[3] = s[3];
        }
    }
    PixelBuffer filtered;
    try {
        filtered = plain;
    } catch (const std::bad_alloc&) {
        return RasterError::out_of_memory();
    }
    const float blur = pt32(filter.blur_radius);
    // The blur sees only the cropped copy, so target pixels outside the box do not bleed in. The
    // last loop indexes the result with cw, so its size must stay the same.
    if (blur > 0 && blur * scales.s > kMinBlurSigma) filtered = image::gaussian_blur_rgba(std::move(filtered), blur * scales.s);

    // Both copies were taken before this, so the shadows do not enter them. The last loop
    // overwrites every pixel with a non-zero mask, which leaves a shadow visible only outside the
    // masked region.
    for (const core::FilterDropShadowSpec& spec : filter.drop_shadows) {
        if (!(spec.opacity > 0)) continue;
        const float o = std::clamp(spec.opacity * F, 0.0f, 1.0f);
        if (!(o > 0)) continue;
        // The upper bound is the largest float below 2^31. Clamped offsets leave ample room for
        // the 64-bit sums below, and a NaN means no shift.
        const auto whole = [](float v) -> std::int64_t {
            if (std::isnan(v)) return 0;
            return std::int64_t(std::clamp(std::roundf(v), -2147483648.0f, 2147483520.0f));
        };
        const std::int64_t dx = whole(pt32(spec.offset_x) * scales.sx), dy = whole(pt32(spec.offset_y) * scales.sy);
        const auto rgb = filter_color_to_rgb8(spec.color, false);
        // As large as the target, because the offset can carry the shadow well outside the box.
        QW_TRY_ASSIGN(PixelBuffer shadow, make_pixel_buffer(W, H, PixelFill::Transparent));
        for (std::uint32_t y = y0; y < y1; ++y) {
            for (std::uint32_t x = x0; x < x1; ++x) {
                const std::uint32_t m = mask.data[std::size_t(y) * W + x];
                const std::uint32_t a = target.data[(std::size_t(y) * W + x) * 4 + 3];
                if (m == 0 || a == 0) continue;
                const std::int64_t mx = std::int64_t(x) + dx, my = std::int64_t(y) + dy;
                if (mx < 0 || my < 0 || mx >= std::int64_t(W) || my >= std::int64_t(H)) continue;
                // The division truncates: alpha 200 under mask 128 gives 25600 / 255 = 100, and
                // with o = 0.5 the shadow's alpha is 50.
                const float v = std::clamp(std::roundf(float(a * m / 255) * o), 0.0f, 255.0f);
                std::uint8_t* q = shadow.data.data() + (std::size_t(my) * W + std::size_t(mx)) * 4;
                // A fixed shift sends each source pixel to a different place, so q[3] is still 0
                // here and the test drops only values that round to zero.
                if (std::uint8_t(v) <= q[3]) continue;
                q[0] = rgb[0], q[1] = rgb[1], q[2] = rgb[2], q[3] = std::uint8_t(v);
            }
        }
        const float sb = pt32(spec.blur_radius);
        if (sb > 0 && sb * scales.s > kMinBlurSigma) {
            // A shadow too large to blur is left out, and the loop goes on with the next one.
            if (!blur_fits(shadow)) continue;
            shadow = image::gaussian_blur_rgba(std::move(shadow), sb * scales.s);
        }
        // The colour was stored straight for the blur, so it is premultiplied only now, with the
        // blurred alpha, before compositing.
        for (std::size_t i = 0; i + 3 < shadow.data.size(); i += 4) {
            for (int k = 0; k < 3; ++k) shadow.data[i + std::size_t(k)] = premultiply_byte(shadow.data[i + std::size_t(k)], shadow.data[i + 3]);
        }
        QW_TRY(composite(exec, shadow, LayerWindow{0, 0, W, H}, 1));
    }

    // Recolour the filtered copy inside the region, then mix it with the plain one by the mask and the opacity.
    for (std::uint32_t y = 0; y < ch; ++y) {
        for (std::uint32_t x = 0; x < cw; ++x) {
            const std::uint32_t m = mask.data[std::size_t(y0 + y) * W + (x0 + x)];
            // These pixels keep what the target holds now, including any shadow just drawn.
            if (m == 0) continue;
            const std::size_t at = (std::size_t(y) * cw + x) * 4;
            float rf = filtered.data[at], gf = filtered.data[at + 1], bf = filtered.data[at + 2];
            apply_fixed_colour_functions(filter, rf, gf, bf);
            // The mask and the opacity together set the share of the filtered colour. With m = 128
            // and F = 0.5, t is about 0.251, so plain 100 and filtered 200 mix to 125.
            const float t = (float(m) / 255.0f) * F;
            const float mixed[3] = {rf * t + float(plain.data[at]) * (1 - t), gf * t + float(plain.data[at + 1]) * (1 - t),
                                    bf * t + float(plain.data[at + 2]) * (1 - t)};
            // Alpha comes from the plain copy, so blurring changes the backdrop's colours but not
            // how opaque it is.
            const std::uint8_t a = plain.data[at + 3];
            std::uint8_t* d = target.data.data() + (std::size_t(y0 + y) * W + (x0 + x)) * 4;
            for (int k = 0; k < 3; ++k) d[k] = premultiply_byte(std::uint32_t(std::clamp(std::roundf(mixed[k]), 0.0f, 255.0f)), a);
            d[3] = a;
        }
    }
    return {};
}

}  // namespace quirewell::raster
