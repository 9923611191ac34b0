/*
 * Records background layers and border-image sources on an offscreen canvas, rasterises the first
 * page of the finished document to PNG and wraps the bytes as an image. The layer path places its
 * tiles relative to the clip area, may retouch seam rows in the decoded pixels, then draws the
 * picture into the caller's canvas under a rounded clip and blend mode. A picture that cannot be
 * made comes back as an absent value, which each entry point turns into its own fallback. Nothing
 * is kept between calls.
 */
#include "paint/background_raster.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>

#include "paint/background_limits.h"
#include "paint/background_source.h"
#include "paint/gradient_paint.h"
#include "paint/rounded_path.h"
#include "image/image.h"
#include "image/png_writer.h"
#include "raster/page_images.h"
#include "svg/svg_compile.h"
#include "svg/svg_painter.h"

namespace quirewell::paint {

namespace {

// A stop's colour as four bytes, red in the low byte and alpha in the high one.
std::uint32_t pack_rgba8(const core::ShadingStop& stop) {
    auto channel = [](float value) -> std::uint32_t {
        // Negatives become 0 and values above 1 saturate; in between, 0.5 gives 127.5, which
        // rounds to 128.
        const float v = std::max(value, 0.0f);
        if (v > 1.0f) return 255;
        return std::uint32_t(std::clamp(std::round(v * 255.0f), 0.0f, 255.0f));
    };
    // paint_row writes byte k from bits 8k upwards, so this order puts R, G, B, A in memory on any
    // host; opaque red is 0xFF0000FF.
    return channel(stop.color.r) | channel(stop.color.g) << 8 | channel(stop.color.b) << 16 | channel(stop.alpha) << 24;
}

// Each byte is blended alone, alpha like the colours: t = 0 gives a and t = 1 gives b. From 0 to
// 255 at t = 3/256 a channel is round(2.99) = 3.
std::uint32_t lerp_rgba8(std::uint32_t a, std::uint32_t b, float t) {
    std::uint32_t out = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        const float ca = float((a >> shift) & 0xFF), cb = float((b >> shift) & 0xFF);
        out |= std::uint32_t(std::clamp(std::round((cb - ca) * t + ca), 0.0f, 255.0f)) << shift;
    }
    return out;
}

// Consecutive stop pairs, without the pairs that neither move nor change colour.
std::vector<std::pair<core::ShadingStop, core::ShadingStop>> gradient_stop_segments(
    std::span<const core::ShadingStop> stops) {
    std::vector<std::pair<core::ShadingStop, core::ShadingStop>> out;
    for (std::size_t k = 0; k + 1 < stops.size(); ++k) {
        const core::ShadingStop &a = stops[k], &b = stops[k + 1];
        // Two stops at one offset with different colours (a hard edge) are kept, because the row
        // at that edge still needs a colour.
        const bool same = std::fabs(a.offset - b.offset) <= 0.000001f && a.color.r == b.color.r &&
                          a.color.g == b.color.g && a.color.b == b.color.b;
        if (!same) out.emplace_back(a, b);
    }
    return out;
}

// A float as a pixel index: NaN gives 0, values past the range saturate.
std::int64_t saturating_index(double v) {
    if (std::isnan(v)) return 0;
    // Casting a double outside the int64 range is undefined, hence the clamp; 9.0e18 is below the
    // int64 maximum, so the caller's later "- 1" cannot overflow either.
    return std::int64_t(std::clamp(v, -9.0e18, 9.0e18));
}

// Round tiles of a vertical gradient meet on rows the picture blends from both tiles; those rows get the colour
// the gradient has there, so the seams do not show as faint lines.
std::vector<std::uint8_t> retouch_vertical_round(const std::vector<std::uint8_t>& png,
                                                 const style::CssGradient::LinearGradient& gradient,
                                                 const LayerTiles& tiles) {
    const float length = core::pt_to_f32(tiles.tile_h);
    const std::vector<core::ShadingStop> stops =
        resolve_gradient_stop_positions(gradient.stops, &*gradient.stop_positions, length);
    const auto segments = gradient_stop_segments(stops);
    // No segments means no colour change to restore. Past this point there are at least two stops,
    // which front() and back() below rely on.
    if (segments.empty()) return png;
    auto decoded = image::decode_image(png);
    if (!decoded.ok()) return png;
    image::DecodedImage& img = decoded.value();
    const std::int64_t width = img.width, height = img.height;
    const std::uint32_t first = pack_rgba8(stops.front()), last = pack_rgba8(stops.back());
    auto paint_row = [&](std::int64_t row, std::int64_t c, std::int64_t d, std::uint32_t colour) {
        // Tiles may hang over the clip area, so their rows can fall outside the picture; the
        // column bounds c and d arrive already clamped.
        if (row < 0 || row >= height) return;
        for (std::int64_t x = c; x < d; ++x) {
            std::uint8_t* p = img.pixels.data() + (std::size_t(row) * std::size_t(width) + std::size_t(x)) * 4;
            for (int k = 0; k < 4; ++k) p[k] = std::uint8_t(colour >> (8 * k));
        }
    };
    const float tile_w = core::pt_to_f32(tiles.tile_w), tile_h = core::pt_to_f32(tiles.tile_h);
    for (std::size_t i = 0; i < tiles.y_starts.size(); ++i) {
        // The tile's top in picture rows: the picture covers `clip` at 72 dpi, where one point is
        // one pixel.
        const float y0 = core::pt_to_f32(
            core::pt_sub(core::pt_add(tiles.area.y, core::pt_from_f32(tiles.y_starts[i])), tiles.clip.y));
        // The blend weight grows with the tile's index: 1/256 for the first, 3/256 for the second.
        // From the 129th tile it exceeds 1, and lerp_rgba8 clamps the result to a byte.
        const float u = float(2 * i + 1) / 256.0f;
        // The last row the tile touches: top 10 and height 20 give row 29, height 20.5 gives row
        // 30.
        const std::int64_t bottom = saturating_index(std::ceil(double(tile_h + y0))) - 1;
        for (const float x_start : tiles.x_starts) {
            const float x0 = core::pt_to_f32(
                core::pt_sub(core::pt_add(tiles.area.x, core::pt_from_f32(x_start)), tiles.clip.x));
            const std::int64_t c = std::max<std::int64_t>(saturating_index(std::floor(double(x0))), 0);
            const std::int64_t d =
                std::min<std::int64_t>(width, std::max<std::int64_t>(saturating_index(std::ceil(double(x0 + tile_w))), 0));
            for (const auto& [a, b] : segments) {
                // The row where a segment starts takes its start colour moved by u towards its end
                // colour. Offset 0.5 in a 40 pt tile with its top at 10 is row 30.
                paint_row(saturating_index(std::floor(double(a.offset * length + y0))), c, d,
                          lerp_rgba8(pack_rgba8(a), pack_rgba8(b), u));
            }
            // The seam row leans from the last colour towards the first, with which the next tile
            // begins. It comes after the segments, so it wins over one that starts on the same
            // row; a following tile that begins inside this row can still paint over it.
            paint_row(bottom, c, d, lerp_rgba8(last, first, u));
        }
    }
    auto encoded = image::encode_png_rgba(img.pixels, img.width, img.height);
    // A failed encode falls back to the picture as it was before the retouch.
    return encoded.ok() ? std::move(encoded.value()) : png;
}

std::optional<std::vector<std::uint8_t>> first_page_png(const core::Document& document, std::uint32_t dpi) {
    if (document.pages.empty()) return std::nullopt;
    const double scale = double(dpi) / 72.0;
    const double pixels = std::ceil(core::pt_to_f64(document.page_size.width) * scale) *
                          std::ceil(core::pt_to_f64(document.page_size.height) * scale);
    // Written as a negated <= so that a NaN size is refused too. At 300 dpi a 983 pt square gives
    // ceil(4095.8) = 4096 pixels a side, exactly the limit, and still passes.
    if (!(pixels <= double(kMaxPainterRasterPixels))) return std::nullopt;
    // A fresh document with only the page size and the first page keeps further pages from being
    // rendered for nothing.
    core::Document first;
    first.page_size = document.page_size;
    first.pages.push_back(document.pages.front());
    raster::PageImageOptions options;
    options.dpi = dpi;
    options.background = raster::PixelFill::Transparent;
    options.access.decode_base64 = base64_payload_bytes;
    auto images = raster::render_pages_to_png(first, options);
    if (!images.ok() || images.value().pngs.empty()) return std::nullopt;
    return std::move(images.value().pngs.front());
}

// A picture the painter made, as a registered image of its own.
core::ImageHandle png_image(std::vector<std::uint8_t> png) {
    return core::make_image_asset(std::make_shared<const core::ImageBytes>(std::move(png)), "image/png",
                                  core::ImageFormat::Png);
}

}  // namespace

core::ImageHandle rasterize_first_page(const core::Document& document, std::uint32_t dpi) {
    auto png = first_page_png(document, dpi);
    if (!png) return {};
    return png_image(std::move(*png));
}

void paint_layer_tile(core::Canvas& canvas, Pt x, Pt y, Pt width, Pt height, const CssImage& image, bool smooth) {
    const auto* reference = std::get_if<CssImage::Image>(&image.value);
    // Smoothed images take the gradient route as well, so paint_gradient must also accept image
    // references; only an unsmoothed one is drawn here.
    if (reference == nullptr || smooth) {
        paint_gradient(canvas, x, y, width, height, image);
        return;
    }
    // The image handle is preferred; the reference text is used only when the layer carries none.
    if (reference->image) canvas.draw_image(x, y, width, height, reference->image, false);
    else canvas.draw_image(x, y, width, height, reference->source, false);
}

bool paint_layer_from_raster(core::Canvas& canvas, const CssImage& image, const svg::SvgNodes& nodes, bool svg_source,
                             const LayerTiles& tiles) {
    // A linear gradient placed by lengths is moved half a point down its line in the picture, where its bands
    // then fall on the same pixel rows as the vector painting's.
    CssImage clone = image;
    // Only the copy is shifted. The retouch further down reads its stop positions from the
    // unshifted `image`.
    if (auto* linear = std::get_if<CssImage::LinearGradient>(&clone.value); linear && linear->stop_positions) {
        for (auto& position : *linear->stop_positions) {
            if (position) position->length = core::pt_add(position->length, core::pt_from_milli(500));
        }
    }
    core::Canvas offscreen(tiles.clip.width, tiles.clip.height);
    for (const float y_start : tiles.y_starts) {
        // Tile starts count from `area` but the offscreen canvas begins at `clip`: area.y 10,
        // clip.y 4 and a start of 20 put the tile at 26.
        const Pt ty = tiles.area.y - tiles.clip.y + core::pt_from_f32(y_start);
        for (const float x_start : tiles.x_starts) {
            const Pt tx = tiles.area.x - tiles.clip.x + core::pt_from_f32(x_start);
            // No tile size is passed here, so the nodes must already be compiled for it. An SVG
            // source without nodes draws nothing, and the layer then ends as a fully transparent
            // picture with a true result.
            if (!nodes.empty()) {
                svg::paint_svg_document(nodes, offscreen, tx, ty);
            } else if (!svg_source) {
                paint_layer_tile(offscreen, tx, ty, tiles.tile_w, tiles.tile_h, clone, tiles.smooth);
            }
        }
    }
    const core::Document document = std::move(offscreen).finish();
    std::optional<std::vector<std::uint8_t>> png = first_page_png(document, 72);
    if (!png) return false;
    const auto* linear = std::get_if<CssImage::LinearGradient>(&image.value);
    // In CSS 180 degrees runs from top to bottom, so colour bands lie along pixel rows, which is
    // what the retouch repaints. It dereferences stop_positions, so that test must stay.
    if (tiles.round_y && linear != nullptr && linear->stop_positions && std::fabs(linear->angle_deg - 180.0f) <= 0.0001f) {
        *png = retouch_vertical_round(*png, *linear, tiles);
    }
    // The clip and blend mode must be set before the draw and must not reach later drawing, hence
    // the save and restore around all three.
    canvas.save_state();
    clip_to_rounded_box(canvas, tiles.clip.x, tiles.clip.y, tiles.clip.width, tiles.clip.height, tiles.clip_radii);
    if (tiles.blend_mode != core::BlendMode::Normal) canvas.set_blend_mode(tiles.blend_mode);
    canvas.draw_image(tiles.clip.x, tiles.clip.y, tiles.clip.width, tiles.clip.height, png_image(std::move(*png)),
                      false);
    canvas.restore_state();
    return true;
}

CssImage rasterize_border_image_source(const CssImage& source, Pt width, Pt height) {
    // Only radial and conic gradients are pictured; the caller gets every other kind back as it
    // came.
    if (!std::holds_alternative<CssImage::RadialGradient>(source.value) &&
        !std::holds_alternative<CssImage::ConicGradient>(source.value)) {
        return source;
    }
    core::Canvas offscreen(width, height);
    paint_gradient(offscreen, Pt{}, Pt{}, width, height, source);
    const core::Document document = std::move(offscreen).finish();
    core::ImageHandle picture = rasterize_first_page(document, 300);
    if (!picture) return source;
    // The id is copied out before the handle is moved into the same initialiser.
    const std::string id = picture->id;
    return CssImage{CssImage::Image{id, std::move(picture)}};
}

CssImage rasterize_border_image_svg(std::string_view svg_text, Pt width, Pt height) {
    const svg::SvgNodes nodes = svg::parse_svg_document(svg_text, width, height, nullptr);
    // The caller passed bare text, so there is no source to hand back as the gradient version
    // does; both failures here give None.
    if (nodes.empty()) return CssImage{CssImage::None{}};
    core::Canvas offscreen(width, height);
    svg::paint_svg_document(nodes, offscreen, Pt{}, Pt{});
    core::ImageHandle picture = rasterize_first_page(std::move(offscreen).finish(), 96);
    if (!picture) return CssImage{CssImage::None{}};
    const std::string id = picture->id;
    return CssImage{CssImage::Image{id, std::move(picture)}};
}

}  // namespace quirewell::paint
