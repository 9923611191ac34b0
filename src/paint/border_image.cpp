// Nine-region border images: the border image area, slices and widths, the region geometry and the region
// painters.

#include <algorithm>
#include <cmath>

#include "paint/background_limits.h"
#include "paint/background_raster.h"
#include "paint/background_source.h"
#include "paint/border_image.h"
#include "paint/colour_filter.h"
#include "paint/gradient_paint.h"

namespace quirewell::paint {

using core::pt_from_f32;
using core::pt_mul_f32;
using core::pt_to_f32;

namespace {

// Alphas this close to 1 count as opaque, so a value such as 0.9999995 left by float arithmetic
// still allows the single-fill shortcuts.
constexpr float kOpaque = 0.999999f;

Pt non_negative(Pt v) { return v < Pt{} ? Pt{} : v; }

// n times a length; an infinite n gives 0, a negative one counts as 0.
Pt multiple_of(float n, Pt length) {
    if (!std::isfinite(n)) return Pt{};
    return non_negative(pt_mul_f32(length, std::max(n, 0.0f)));
}

// Scales the four sides (top, right, bottom, left) down together so that each opposite pair fits its span.
void fit_sides(std::array<Pt, 4>& sides, Pt width, Pt height) {
    // The lower bound on the divisor covers a pair whose sides are both zero: the quotient becomes
    // large instead of dividing by zero, and the cap of 1 then ignores it.
    const float sx = pt_to_f32(width) / std::max(pt_to_f32(sides[3]) + pt_to_f32(sides[1]), 0.000001f);
    const float sy = pt_to_f32(height) / std::max(pt_to_f32(sides[0]) + pt_to_f32(sides[2]), 0.000001f);
    // One factor serves all four sides, which keeps their proportions, and it never enlarges. In a
    // span 100 wide, left and right sides of 80 give 100 / 160 = 0.625, so a top side of 20 also
    // shrinks, to 12.5.
    const float s = std::min(std::min(sx, sy), 1.0f);
    if (s < 1.0f)
        for (Pt& side : sides) side = pt_mul_f32(side, s);
}

// Codes above 3 are treated as 3, so the cast cannot produce a value outside the range 0 to 3.
BorderImageRepeat repeat_of(std::uint8_t code) { return BorderImageRepeat(std::min<std::uint8_t>(code, 3)); }

// The axial shading of a linear gradient laid out over the whole image box (iw x ih image points) and mapped
// onto the page by the scale (kx, ky) that takes the source rectangle onto the destination.
void slice_axial(core::Canvas& canvas, const CssImage::LinearGradient& g, Pt iw, Pt ih, const SliceRect& src,
                 const SliceRect& dst, float kx, float ky) {
    if (g.stops.size() < 2) return;
    const double theta = double(g.angle_deg * 0.017453292f);
    const float s = float(std::sin(theta)), c = float(std::cos(theta));
    const float wf = pt_to_f32(iw), hf = pt_to_f32(ih);
    // Half the length of the gradient line across the unscaled image box. At 90 degrees on a 200
    // by 100 box it is 100, so stops are placed along 200 points before any scaling to the page.
    const float h = (std::fabs(s * wf) + std::fabs(c * hf)) * 0.5f;
    // A repeating gradient repeats over the whole image box, as it would when painted as an image.
    std::vector<ShadingStop> stops = expand_repeating_gradient_stops(
        resolve_gradient_stop_positions(g.stops, g.stop_positions ? &*g.stop_positions : nullptr, 2.0f * h), g.repeat,
        2.0f * h);
    const float hh = std::max(h, 0.000001f);
    // (gx, gy) is the change of the gradient parameter per page point. Scaling by different kx and
    // ky does not keep the axis perpendicular to the colour bands, so the rate is divided by the
    // scale and the axis is rebuilt from it, rather than scaling the axis end points.
    const float gx = s / (hh * kx), gy = -c / (hh * ky);
    const float n = gx * gx + gy * gy;
    // The half axis is 1 / sqrt(n) long, so this drops gradients whose half axis would reach about
    // a million points, and avoids dividing by a vanishing n below.
    if (n <= 1e-12f) return;
    // The centre of the whole image box carried onto the page. With a centre at 100, src.x at 80,
    // a scale of 2 and dst.x at 10 it lands at (100 - 80) * 2 + 10 = 50.
    const float mx = (wf * 0.5f - pt_to_f32(src.x)) * kx + pt_to_f32(dst.x);
    const float my = (hf * 0.5f - pt_to_f32(src.y)) * ky + pt_to_f32(dst.y);
    // Dividing by n turns the rate back into a half axis. For a 90 degree gradient with h of 100
    // and kx of 2, gx is 1/200 and ox is 200, twice the unscaled half length.
    const float ox = gx / n, oy = gy / n;
    canvas.shading_fill(core::Shading{core::Shading::Axial{mx - ox, my - oy, mx + ox, my + oy, std::move(stops)}});
}

}  // namespace

std::optional<core::Color> uniform_gradient_color(const CssImage& image) {
    const std::vector<ShadingStop>* stops = nullptr;
    if (const auto* l = std::get_if<CssImage::LinearGradient>(&image.value)) stops = &l->stops;
    if (const auto* r = std::get_if<CssImage::RadialGradient>(&image.value)) stops = &r->stops;
    if (const auto* k = std::get_if<CssImage::ConicGradient>(&image.value)) stops = &k->stops;
    // The pointer stays null for an image source. A gradient with a single stop does pass, and is
    // painted as a plain fill.
    if (stops == nullptr || stops->empty()) return std::nullopt;
    const core::Color first = stops->front().color;
    for (const ShadingStop& s : *stops) {
        if (!(s.color.r == first.r && s.color.g == first.g && s.color.b == first.b)) return std::nullopt;
        // Written as a negated comparison so that a NaN alpha is also rejected.
        if (!(s.alpha >= kOpaque)) return std::nullopt;
    }
    return first;
}

// Tries the cheapest form first: one colour, then the region's own picture, then the whole source
// scaled and clipped. Only the last needs the source size and a saved state, so a caller that
// passes no prepared slice still gets a correct region.
void gradient_slice_source(core::Canvas& canvas, const CssImage& source, Pt iw, Pt ih, const SliceRect& src,
                           const SliceRect& dst, const PreparedSlice* prepared) {
    // An empty region draws nothing. This also guarantees nonzero source sizes for the divisions
    // below.
    if (src.w <= Pt{} || src.h <= Pt{} || dst.w <= Pt{} || dst.h <= Pt{}) return;
    std::optional<core::Color> colour = uniform_gradient_color(source);
    if (!colour && prepared != nullptr) colour = prepared->color;
    if (colour) {
        canvas.set_fill_color(*colour);
        canvas.fill_rect(dst.x, dst.y, dst.w, dst.h);
        return;
    }
    if (prepared != nullptr && prepared->image) {
        canvas.draw_image(dst.x, dst.y, dst.w, dst.h, prepared->image, false);
        return;
    }
    const float kx = pt_to_f32(dst.w) / pt_to_f32(src.w);
    const float ky = pt_to_f32(dst.h) / pt_to_f32(src.h);
    if (!std::isfinite(kx) || !(kx > 0.0f) || !std::isfinite(ky) || !(ky > 0.0f)) return;
    // Places the whole source so that its src rectangle falls exactly on dst. With src.x at 20, a
    // scale of 2 and dst.x at 100, the source starts at 60, and 60 + 20 * 2 is 100 again.
    const Pt x = core::pt_sub(dst.x, pt_from_f32(kx * pt_to_f32(src.x)));
    const Pt y = core::pt_sub(dst.y, pt_from_f32(ky * pt_to_f32(src.y)));
    const Pt w = pt_from_f32(kx * pt_to_f32(iw));
    const Pt h = pt_from_f32(ky * pt_to_f32(ih));
    canvas.save_state();
    // The whole source is drawn, so the clip is what hides the parts that belong to the other
    // regions.
    canvas.clip_rect(dst.x, dst.y, dst.w, dst.h);
    if (const auto* image = std::get_if<CssImage::Image>(&source.value)) {
        if (image->image) canvas.draw_image(x, y, w, h, image->image, false);
        else canvas.draw_image(x, y, w, h, image->source, false);
    } else if (const auto* linear = std::get_if<CssImage::LinearGradient>(&source.value)) {
        // A linear gradient is worked out in the unscaled image box and then mapped, so its angle
        // refers to the image, not to the stretched region.
        slice_axial(canvas, *linear, iw, ih, src, dst, kx, ky);
    } else {
        paint_gradient(canvas, x, y, w, h, source);
    }
    canvas.restore_state();
}

// The thickness of the edge fixes the scale, and the tile length follows in proportion. A source
// slice 30 wide and 10 high on an edge 20 thick has a scale of 2 and tiles 60 long. A scale that
// is not finite gives a tile length of zero.
void border_image_edge_horizontal(core::Canvas& canvas, const CssImage& source, Pt iw, Pt ih, const SliceRect& src,
                                  const SliceRect& dst, BorderImageRepeat repeat, const PreparedSlice* prepared) {
    if (dst.h <= Pt{} || src.h <= Pt{}) return;
    const float q = pt_to_f32(dst.h) / pt_to_f32(src.h);
    const float product = q * pt_to_f32(src.w);
    const Pt tile = std::isfinite(q) && std::isfinite(product) ? pt_from_f32(product) : Pt{};
    canvas.save_state();
    // Cuts off whatever part of a tile reaches past the ends of the edge into the corners.
    canvas.clip_rect(dst.x, dst.y, dst.w, dst.h);
    for (const auto& [position, length] : tile_image_slices(dst.x, dst.w, tile, repeat, kMaxBorderImageTiles))
        gradient_slice_source(canvas, source, iw, ih, src, SliceRect{position, dst.y, length, dst.h}, prepared);
    canvas.restore_state();
}

// The same scheme turned by a quarter: width is the thickness and height the tiled length. A slice
// 10 wide and 30 high on an edge 5 thick has a scale of 0.5 and tiles 15 high.
void border_image_edge_vertical(core::Canvas& canvas, const CssImage& source, Pt iw, Pt ih, const SliceRect& src,
                                const SliceRect& dst, BorderImageRepeat repeat, const PreparedSlice* prepared) {
    if (dst.w <= Pt{} || src.w <= Pt{}) return;
    const float q = pt_to_f32(dst.w) / pt_to_f32(src.w);
    const float product = q * pt_to_f32(src.h);
    const Pt tile = std::isfinite(q) && std::isfinite(product) ? pt_from_f32(product) : Pt{};
    canvas.save_state();
    canvas.clip_rect(dst.x, dst.y, dst.w, dst.h);
    for (const auto& [position, length] : tile_image_slices(dst.y, dst.h, tile, repeat, kMaxBorderImageTiles))
        gradient_slice_source(canvas, source, iw, ih, src, SliceRect{dst.x, position, dst.w, length}, prepared);
    canvas.restore_state();
}

// Settles the image area, the source size, the slices and the drawn widths in that order, since
// each step needs the ones before it, and then draws corners, edges and middle. Nothing is
// recorded until all the false returns are past, so a caller can fall back to ordinary borders.
bool paint_border_image(core::Canvas& canvas, const BoxPaint& c, const BorderImageSpec& spec, const Rect& box,
                        const std::array<Pt, 4>& borders) {
    if (!spec.source) return false;
    auto resolve = [&](const CssLength& l, Pt reference) {
        return non_negative(core::resolve_length(l, reference, c.font_size, c.root_font_size));
    };
    std::array<Pt, 4> outset{};
    for (std::size_t i = 0; i < 4; ++i) {
        // Sides are indexed top, right, bottom, left throughout, so even indexes refer to heights
        // and odd ones to widths.
        const Pt reference = i % 2 == 0 ? box.height : box.width;
        // A plain number multiplies that side's border width, so 1.5 with a 4 point border gives
        // an outset of 6.
        outset[i] = spec.outset[i] ? resolve(*spec.outset[i], reference) : multiple_of(spec.outset_number[i], borders[i]);
    }
    // The left and top outsets move the origin, and both outsets of a pair enlarge the size. A box
    // at x 10, 100 wide, with outsets of 5 left and 8 right, becomes an area at 5 that is 113
    // wide.
    const Pt ax = box.x - outset[3], ay = box.y - outset[0];
    const Pt aw = box.width + outset[3] + outset[1], ah = box.height + outset[0] + outset[2];

    const core::PaintFilterSpec* filter = c.colour_filter();
    CssImage paint = filter_image_source(filter, *spec.source);
    // A gradient has no size of its own and takes that of the area; an image replaces these values
    // with its intrinsic size.
    Pt iw = aw, ih = ah;
    if (const auto* image = std::get_if<CssImage::Image>(&spec.source->value)) {
        const LayerImageSource source =
            image->image ? layer_image_source(*image->image) : layer_image_source(image->source);
        if (!source.intrinsic) return false;
        iw = source.intrinsic->width;
        ih = source.intrinsic->height;
        // An SVG drawing is cut into regions from a picture of itself at the image's size, one pixel per CSS
        // pixel, on a transparent ground; one that draws nothing leaves its regions empty.
        if (source.svg_text) paint = rasterize_border_image_svg(*source.svg_text, iw, ih);
    }
    if (iw <= Pt{} || ih <= Pt{}) return false;
    // Radial and conic sources become a picture, cut into the nine regions like any raster source.
    paint = rasterize_border_image_source(paint, iw, ih);

    std::array<Pt, 4> slice{};
    for (std::size_t i = 0; i < 4; ++i) {
        const Pt dimension = i % 2 == 0 ? ih : iw;
        const float v = std::max(spec.slice[i].value, 0.0f);
        // Kind 0 is a number scaled by 0.75 into points, so 40 becomes 30. Other kinds are a
        // fraction of the image dimension, so 0.25 of 200 is 50. The clamp then keeps each slice
        // within the image.
        Pt s = spec.slice[i].kind == 0 ? (std::isfinite(v * 0.75f) ? pt_from_f32(v * 0.75f) : Pt{})
                                       : pt_mul_f32(dimension, v);
        slice[i] = std::clamp(s, Pt{}, dimension);
    }
    // Opposite slices may still overlap after the clamp. Two of 60 in an image 100 wide are scaled
    // by 100 / 120 to about 50 each, which leaves no middle.
    fit_sides(slice, iw, ih);
    std::array<Pt, 4> width{};
    for (std::size_t i = 0; i < 4; ++i) {
        const BorderImageWidth& w = spec.width[i];
        if (w.number) {
            width[i] = multiple_of(*w.number, borders[i]);
        } else if (is_auto_like(w.length)) {
            // Takes the slice size after fitting, so the slices must be final before the widths
            // are resolved.
            width[i] = slice[i];
        } else {
            // Lengths refer to the area including its outsets, not to the border box.
            width[i] = resolve(w.length, i % 2 == 0 ? ah : aw);
        }
    }
    fit_sides(width, aw, ah);

    const auto [st, sr, sb, sl] = slice;
    const auto [wt, wr, wb, wl] = width;
    // Offsets and lengths of the left, middle and right columns in the source. An image 90 wide
    // with slices of 30 gives offsets 0, 30, 60 and lengths of 30.
    const std::array<Pt, 3> col_src_off{Pt{}, sl, iw - sr};
    // Rounding in the scaled sides can make the pair slightly larger than the span, so the middle
    // is kept from going negative.
    const std::array<Pt, 3> col_src_len{sl, non_negative(iw - sl - sr), sr};
    const std::array<Pt, 3> col_dst_off{ax, ax + wl, ax + aw - wr};
    const std::array<Pt, 3> col_dst_len{wl, non_negative(aw - wl - wr), wr};
    const std::array<Pt, 3> row_src_off{Pt{}, st, ih - sb};
    const std::array<Pt, 3> row_src_len{st, non_negative(ih - st - sb), sb};
    const std::array<Pt, 3> row_dst_off{ay, ay + wt, ay + ah - wb};
    const std::array<Pt, 3> row_dst_len{wt, non_negative(ah - wt - wb), wb};
    auto src = [&](int row, int col) {
        return SliceRect{col_src_off[col], row_src_off[row], col_src_len[col], row_src_len[row]};
    };
    auto dst = [&](int row, int col) {
        return SliceRect{col_dst_off[col], row_dst_off[row], col_dst_len[col], row_dst_len[row]};
    };

    const BorderImageRepeat rx = repeat_of(spec.repeat_x), ry = repeat_of(spec.repeat_y);
    // One colour stretched over all regions can be laid down as a single shape, without joints
    // between the regions. Tiled modes take the general route, where the tiling decides what is
    // covered.
    if (rx == BorderImageRepeat::Stretch && ry == BorderImageRepeat::Stretch) {
        if (const std::optional<core::Color> colour = uniform_gradient_color(paint)) {
            canvas.set_fill_color(*colour);
            // With the middle filled, or with no middle left, there is no hole to cut and a plain
            // rectangle is enough.
            if (spec.fill || col_dst_len[1] <= Pt{} || row_dst_len[1] <= Pt{}) {
                canvas.fill_rect(ax, ay, aw, ah);
            } else {
                canvas.move_to(ax, ay);
                canvas.line_to(ax + aw, ay);
                canvas.line_to(ax + aw, ay + ah);
                canvas.line_to(ax, ay + ah);
                canvas.close_path();
                canvas.move_to(ax + wl, ay + wt);
                canvas.line_to(ax + aw - wr, ay + wt);
                canvas.line_to(ax + aw - wr, ay + ah - wb);
                canvas.line_to(ax + wl, ay + ah - wb);
                canvas.close_path();
                // Both rectangles are wound the same way, so the even-odd rule is what leaves the
                // inner one open; a nonzero fill would cover it.
                canvas.fill_even_odd();
            }
            return true;
        }
    }

    const PreparedSlices prepared =
        prepare_border_image_slices(paint, iw, ih, {{{col_src_off[0], col_src_len[0]}, {col_src_off[1], col_src_len[1]},
                                                     {col_src_off[2], col_src_len[2]}}},
                                    {{{row_src_off[0], row_src_len[0]}, {row_src_off[1], row_src_len[1]},
                                      {row_src_off[2], row_src_len[2]}}});
    // Corners are stretched once into place and never tiled. Those with a zero slice or width are
    // dropped inside gradient_slice_source.
    for (const auto& [row, col] : {std::pair{0, 0}, std::pair{0, 2}, std::pair{2, 2}, std::pair{2, 0}})
        gradient_slice_source(canvas, paint, iw, ih, src(row, col), dst(row, col), &prepared[row][col]);
    // The horizontal repeat governs the top and bottom edges, the vertical repeat the left and
    // right ones.
    border_image_edge_horizontal(canvas, paint, iw, ih, src(0, 1), dst(0, 1), rx, &prepared[0][1]);
    border_image_edge_horizontal(canvas, paint, iw, ih, src(2, 1), dst(2, 1), rx, &prepared[2][1]);
    border_image_edge_vertical(canvas, paint, iw, ih, src(1, 0), dst(1, 0), ry, &prepared[1][0]);
    border_image_edge_vertical(canvas, paint, iw, ih, src(1, 2), dst(1, 2), ry, &prepared[1][2]);

    if (spec.fill) {
        auto factor = [](Pt dst_len, Pt src_len) { return pt_to_f32(dst_len) / pt_to_f32(src_len); };
        // The middle's tile width uses the scale of the top edge, or of the bottom edge if there
        // is no top slice, so its columns have the same width as that edge's tiles. A middle 30
        // wide under a top slice of 10 drawn 20 thick gives tiles 60 wide. With neither slice, one
        // tile spans the middle.
        Pt tile_w = col_dst_len[1];
        if (row_src_len[0] > Pt{}) {
            tile_w = pt_mul_f32(col_src_len[1], factor(row_dst_len[0], row_src_len[0]));
        } else if (row_src_len[2] > Pt{}) {
            tile_w = pt_mul_f32(col_src_len[1], factor(row_dst_len[2], row_src_len[2]));
        }
        // The height follows the left edge in the same way, then the right edge, and otherwise the
        // full middle.
        Pt tile_h = row_dst_len[1];
        if (col_src_len[0] > Pt{}) {
            tile_h = pt_mul_f32(row_src_len[1], factor(col_dst_len[0], col_src_len[0]));
        } else if (col_src_len[2] > Pt{}) {
            tile_h = pt_mul_f32(row_src_len[1], factor(col_dst_len[2], col_src_len[2]));
        }
        auto xs = tile_image_slices(col_dst_off[1], col_dst_len[1], tile_w, rx, kMaxBorderImageTiles);
        auto ys = tile_image_slices(row_dst_off[1], row_dst_len[1], tile_h, ry, kMaxBorderImageTiles);
        // The limit handed to each axis does not bound the number of tiles in the grid, which is
        // the product of the two. Past the limit the middle is drawn as one stretched tile.
        if (xs.size() * ys.size() > kMaxBorderImageTiles) {
            xs = {{col_dst_off[1], col_dst_len[1]}};
            ys = {{row_dst_off[1], row_dst_len[1]}};
        }
        const SliceRect middle = dst(1, 1);
        canvas.save_state();
        canvas.clip_rect(middle.x, middle.y, middle.w, middle.h);
        for (const auto& [px, lx] : xs)
            for (const auto& [py, ly] : ys)
                gradient_slice_source(canvas, paint, iw, ih, src(1, 1), SliceRect{px, py, lx, ly}, &prepared[1][1]);
        canvas.restore_state();
    }
    return true;
}

}  // namespace quirewell::paint
