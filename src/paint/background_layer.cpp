// One background or mask layer: positioning area, tile size, tile positions, clip, and the tiles.

#include <algorithm>
#include <cmath>

#include "paint/background_geometry.h"
#include "paint/background_layer.h"
#include "paint/background_limits.h"
#include "paint/background_raster.h"
#include "paint/background_source.h"
#include "paint/gradient_paint.h"
#include "paint/rounded_path.h"
#include "svg/svg_compile.h"
#include "svg/svg_painter.h"

namespace quirewell::paint {

using core::pt_from_f32;
using core::pt_to_f32;

namespace {

// Points as f64 that stay positive once narrowed to single precision.
constexpr double kF32Tiny = 0x1p-150;

// Cycles a short list: index 4 in a list of 3 picks item 1. The empty test also prevents a modulo
// by zero. The result may refer to a temporary fallback, so callers must copy it within the same
// statement, as those below do.
template <typename T>
const T& nth(const std::vector<T>& list, std::size_t index, const T& fallback) {
    return list.empty() ? fallback : list[index % list.size()];
}

bool auto_size(const CssLength& l) { return is_auto_like(l); }

Pt non_negative(Pt v) { return v < Pt{} ? Pt{} : v; }

// A zero in either member makes paint_background_layer return without drawing.
struct Sized {
    Pt width;
    Pt height;
};

// The tile size of step "size" for a positioning area `area`.
Sized tile_size(const LayerBox& box, const LayerParams& p, const Rect& area, const std::optional<core::Size>& intrinsic) {
    std::optional<float> ratio;
    // The ratio stays unset unless both sides remain positive in single precision, which keeps the
    // divisor from being zero.
    if (intrinsic && core::pt_to_f64(intrinsic->width) > kF32Tiny && core::pt_to_f64(intrinsic->height) > kF32Tiny)
        ratio = pt_to_f32(intrinsic->width) / pt_to_f32(intrinsic->height);
    // An overflowed or NaN product becomes zero, so the layer is skipped instead of being given a
    // meaningless size.
    auto from_f32 = [](float v) { return std::isfinite(v) ? pt_from_f32(v) : Pt{}; };
    if (p.size.kind != style::BackgroundSizeKind::Lengths) {
        // An image without an intrinsic size has no proportions to keep, so cover and contain both
        // fill the area.
        if (!intrinsic) return {non_negative(area.width), non_negative(area.height)};
        const double iw = core::pt_to_f64(intrinsic->width), ih = core::pt_to_f64(intrinsic->height);
        const double aw = core::pt_to_f64(area.width), ah = core::pt_to_f64(area.height);
        if (!(iw > kF32Tiny && ah > kF32Tiny && aw > kF32Tiny && ih > kF32Tiny)) return {Pt{}, Pt{}};
        const float sx = pt_to_f32(area.width) / pt_to_f32(intrinsic->width);
        const float sy = pt_to_f32(area.height) / pt_to_f32(intrinsic->height);
        // The larger scale covers, the smaller one fits inside. A 200 by 100 image in a 300 by 300
        // area has scales 1.5 and 3: cover gives 600 by 300, contain 300 by 150.
        float s = p.size.kind == style::BackgroundSizeKind::Cover ? std::max(sx, sy) : std::min(sx, sy);
        if (std::isnan(s)) s = sx;
        return {non_negative(from_f32(pt_to_f32(intrinsic->width) * s)),
                non_negative(from_f32(s * pt_to_f32(intrinsic->height)))};
    }
    const bool w_auto = auto_size(p.size.width), h_auto = auto_size(p.size.height);
    auto resolve = [&](const CssLength& l, Pt reference) {
        return non_negative(core::resolve_length(l, reference, box.font_size, box.root_font_size));
    };
    if (w_auto && h_auto) {
        if (intrinsic) return {intrinsic->width, intrinsic->height};
        return {non_negative(area.width), non_negative(area.height)};
    }
    // The given height fixes the automatic width through the ratio: a 200 by 100 image at height
    // 50 becomes 100 wide. Without a usable ratio the intrinsic width is taken, or the area's
    // width when there is no intrinsic size.
    if (w_auto) {
        const Pt h = resolve(p.size.height, area.height);
        Pt w;
        if (ratio && *ratio > 0.0f) {
            w = from_f32(*ratio * pt_to_f32(h));
        } else {
            w = intrinsic ? intrinsic->width : area.width;
        }
        return {non_negative(w), h};
    }
    const Pt w = resolve(p.size.width, area.width);
    // Two explicit lengths ignore the ratio, so the image may be distorted.
    if (!h_auto) return {w, resolve(p.size.height, area.height)};
    Pt h;
    if (ratio && *ratio > 0.0f) {
        h = from_f32(pt_to_f32(w) / *ratio);
    } else {
        h = intrinsic ? intrinsic->height : area.height;
    }
    return {w, non_negative(h)};
}

Rect positioning_area(const core::Canvas& canvas, const LayerBox& box, const LayerParams& p, Pt content_width,
                      Pt content_height) {
    Rect area = box_edge_rect(box_edge_from_code(p.origin), box.border_box, side_widths(box.borders), box.paddings[0],
                              box.paddings[3], content_width, content_height);
    // A fixed layer is placed against the page from its corner, whatever the origin box, so equal
    // layers on different boxes of a page line up.
    if (p.attachment == 1) {
        const core::Size page = canvas.current_page_size();
        return Rect{Pt{}, Pt{}, page.width, page.height};
    }
    if (p.attachment != 0) {
        // Local attachment grows the area to the laid-out content, plus the paddings and borders
        // that the origin box includes. With content height 100, content extent 250 and paddings
        // of 10, a padding-box origin goes from 120 to 270. The area never shrinks, and its start
        // and width stay as they were.
        const Pt h = std::max(content_height, box.content_extent);
        Pt extended = h;
        if (p.origin == 1) extended = box.paddings[0] + h + box.paddings[2];
        if (p.origin == 0) extended = box.borders[0] + box.paddings[0] + h + box.paddings[2] + box.borders[2];
        area.height = std::max(area.height, extended);
    }
    return area;
}

}  // namespace

// Each list cycles on its own length, so lists of different lengths combine freely.
LayerParams background_layer_params(const BackgroundLayers& layers, std::size_t i) {
    LayerParams p;
    p.size = nth(layers.sizes, i, style::BackgroundSize{});
    p.position = nth(layers.positions, i, style::BackgroundPosition{});
    const LayerRepeat repeat = nth(layers.repeats, i, LayerRepeat{});
    p.repeat_x = repeat.x;
    p.repeat_y = repeat.y;
    p.attachment = nth(layers.attachments, i, std::uint8_t{0});
    p.blend_mode = core::BlendMode(nth(layers.blend_modes, i, std::uint8_t{0}));
    p.origin = nth(layers.origins, i, std::uint8_t{1});
    p.clip = nth(layers.clips, i, std::uint8_t{0});
    p.smooth = !layers.pixelated;
    return p;
}

// Attachment, blend mode and smoothing are not read from the mask and keep the LayerParams
// defaults. The origin falls back to 0, the border box, where a background layer falls back to 1.
LayerParams mask_layer_params(const MaskSpec& mask, std::size_t i) {
    LayerParams p;
    p.size = nth(mask.sizes, i, style::BackgroundSize{});
    p.position = nth(mask.positions, i, style::BackgroundPosition{});
    const LayerRepeat repeat = nth(mask.repeats, i, LayerRepeat{});
    p.repeat_x = repeat.x;
    p.repeat_y = repeat.y;
    p.origin = nth(mask.origins, i, std::uint8_t{0});
    p.clip = nth(mask.clips, i, std::uint8_t{0});
    return p;
}

// Works in a fixed order: boxes, image source, tile size, positions, limits, then drawing. The
// size must precede the position because percentages refer to the area minus the tile. Returns
// taken before the budget line leave the caller's budget untouched.
void paint_background_layer(core::Canvas& canvas, const LayerBox& box, const CssImage& image, const LayerParams& p,
                            std::uint64_t* tile_budget) {
    if (std::holds_alternative<CssImage::None>(image.value)) return;
    // Sides are indexed top, right, bottom, left, so 3 and 0 shift the corner. Borders wider than
    // the box give an empty padding box instead of a negative one.
    const Rect padding_box{box.border_box.x + box.borders[3], box.border_box.y + box.borders[0],
                           non_negative(box.border_box.width - box.borders[3] - box.borders[1]),
                           non_negative(box.border_box.height - box.borders[0] - box.borders[2])};
    const Pt content_width = non_negative(padding_box.width - box.paddings[3] - box.paddings[1]);
    const Pt content_height = non_negative(padding_box.height - box.paddings[0] - box.paddings[2]);
    // The area decides where tiles sit and how percentages resolve; the clip box decides where
    // they show. The two may differ.
    const Rect area = positioning_area(canvas, box, p, content_width, content_height);
    const Rect clip = box_edge_rect(box_edge_from_code(p.clip), box.border_box, side_widths(box.borders),
                                    box.paddings[0], box.paddings[3], content_width, content_height);
    const CornerRadii clip_radii =
        corner_radii_for_box(box_edge_from_code(p.clip), box.radii, side_widths(box.borders), side_widths(box.paddings));

    LayerImageSource source;
    const auto* reference = std::get_if<CssImage::Image>(&image.value);
    if (reference != nullptr) {
        // Story building registered every reference that resolves to a picture; any other text would only make
        // the page writer read a path the document chose, so it is not drawn. (A layer made without a story may
        // carry a data: URI.)
        if (reference->image) {
            source = layer_image_source(*reference->image);
        } else {
            if (!reference->source.view().starts_with("data:")) return;
            source = layer_image_source(reference->source);
        }
    }

    Sized tile = tile_size(box, p, area, source.intrinsic);
    const Pt x_offset = resolve_position_axis(p.position.x, area.width, tile.width, box.font_size, box.root_font_size);
    const Pt y_offset = resolve_position_axis(p.position.y, area.height, tile.height, box.font_size, box.root_font_size);
    if (tile.width <= Pt{} || tile.height <= Pt{}) return;

    std::uint64_t allowance = kMaxLayerTiles;
    if (tile_budget != nullptr) allowance = std::min(allowance, *tile_budget);
    const std::size_t reference_bytes =
        reference == nullptr ? 0 : reference->image ? reference->image->id.size() : reference->source.size();
    // Tiles drawn by reference are limited so that tile count times reference length stays within
    // the byte limit. A reference longer than the limit gives an allowance of 0, which leads to
    // the single stretched tile below. The zero test avoids a division by zero.
    if (reference != nullptr && !source.svg_text && reference_bytes != 0)
        allowance = std::min<std::uint64_t>(allowance, kMaxLayerReferenceBytes / reference_bytes);
    // tile_positions measures from the area's start, so the clip is shifted into that frame. An
    // area at 15 with a clip at 10 gives -5, and repeated tiles then also cover the strip before
    // the area.
    const float clip_x0 = pt_to_f32(clip.x - area.x), clip_y0 = pt_to_f32(clip.y - area.y);
    TilePositions xs = tile_positions(p.repeat_x, pt_to_f32(x_offset), std::max(pt_to_f32(area.width), 0.0f),
                                      pt_to_f32(tile.width), clip_x0, clip_x0 + pt_to_f32(clip.width), allowance);
    TilePositions ys = tile_positions(p.repeat_y, pt_to_f32(y_offset), std::max(pt_to_f32(area.height), 0.0f),
                                      pt_to_f32(tile.height), clip_y0, clip_y0 + pt_to_f32(clip.height), allowance);
    // Each axis can be within the allowance while the grid is not: 100 by 100 starts make 10000
    // tiles. The product also catches a no-repeat layer when the allowance is 0, since that mode
    // does not check its limit.
    const bool over = xs.capped || ys.capped ||
                      (!xs.starts.empty() && !ys.starts.empty() &&
                       std::uint64_t(xs.starts.size()) * ys.starts.size() > allowance);
    if (over) {
        // Tiles far below what a page can show: one tile stretched over the positioning area stands for them.
        xs = TilePositions{{0.0f}, pt_to_f32(area.width), false};
        ys = TilePositions{{0.0f}, pt_to_f32(area.height), false};
    }
    if (xs.starts.empty() || ys.starts.empty()) return;
    const std::uint64_t count = std::uint64_t(xs.starts.size()) * ys.starts.size();
    // The stretched tile is charged too, even with nothing left; the min keeps the unsigned budget
    // from wrapping below zero.
    if (tile_budget != nullptr) *tile_budget -= std::min(*tile_budget, count);
    // Uses the length from tile_positions, not the one from tile_size, because round changes it.
    Pt tile_w = std::isfinite(xs.tile) ? pt_from_f32(xs.tile) : Pt{};
    Pt tile_h = std::isfinite(ys.tile) ? pt_from_f32(ys.tile) : Pt{};
    svg::SvgNodes nodes;
    if (source.svg_text) {
        // The drawing is compiled once for the final tile size and the nodes are reused for every
        // tile, so a change of tile_w or tile_h after this needs another parse.
        nodes = svg::parse_svg_document(*source.svg_text, tile_w, tile_h, nullptr);
        // A single tile cannot be reduced further, so a large drawing shown once passes.
        if (std::uint64_t(nodes.size()) * count > kMaxLayerSvgNodes && count > 1) {
            // Every tile repeats the whole drawing: past the bound, one drawing stretched over the area.
            xs = TilePositions{{0.0f}, pt_to_f32(area.width), false};
            ys = TilePositions{{0.0f}, pt_to_f32(area.height), false};
            tile_w = area.width;
            tile_h = area.height;
            nodes = svg::parse_svg_document(*source.svg_text, tile_w, tile_h, nullptr);
        }
    }

    // Spaced and rounded tiles are drawn once into a picture of the painting area: the PDF then shows exactly
    // the arrangement, with no hairline seams where scaled tiles meet. Drawn as vectors when no picture is made.
    if (!over && (p.repeat_x >= 2 || p.repeat_y >= 2) &&
        paint_layer_from_raster(canvas, image, nodes, source.svg_text.has_value(),
                                LayerTiles{area, clip, clip_radii, p.blend_mode, xs.starts, ys.starts, tile_w, tile_h,
                                           p.repeat_y == 3, p.smooth})) {
        // The picture was made with the clip, radii and blend mode handed over above, so nothing
        // remains to draw. A false result falls through to the tile loop.
        return;
    }
    // The clip and blend mode set below must not reach whatever the caller paints next. An early
    // return added before restore_state would leave them in force.
    canvas.save_state();
    clip_to_rounded_box(canvas, clip.x, clip.y, clip.width, clip.height, clip_radii);
    if (p.blend_mode != core::BlendMode::Normal) canvas.set_blend_mode(p.blend_mode);
    for (const float ys_start : ys.starts) {
        // Starts are offsets within the positioning area, so its corner is added to get canvas
        // coordinates.
        const Pt ty = area.y + pt_from_f32(ys_start);
        for (const float xs_start : xs.starts) {
            const Pt tx = area.x + pt_from_f32(xs_start);
            if (!nodes.empty()) {
                svg::paint_svg_document(nodes, canvas, tx, ty);
            } else if (!source.svg_text) {  // an SVG drawing that compiles to nothing shows nothing
                // The tile size is passed here because a referenced image or gradient is scaled
                // when drawn, while SVG nodes already carry theirs from the parse.
                paint_layer_tile(canvas, tx, ty, tile_w, tile_h, image, p.smooth);
            }
        }
    }
    canvas.restore_state();
}

}  // namespace quirewell::paint
