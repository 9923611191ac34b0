/*
 * Lays out and paints an SVG picture as a box that can be sized, split across pages and drawn.
 * make prepares a drawing for one size and sets up the cache; wrap, split and scaled_to_fit change
 * the box alone, so copies go on sharing source, drawing and cache. draw places the picture in its
 * box, asks drawing_for for a drawing of the placed size, paints it under a clip and then marks
 * the authored fragments. The cache entry is replaced during const drawing, so it is used only
 * under the cache's lock.
 */
#include "flowable/svg_flowable.h"

#include <utility>

#include "core/draw_command.h"
#include "svg/svg_compile.h"
#include "svg/svg_painter.h"

namespace quirewell::flowable {

static_assert(kind_matches_table<SvgFlowable>());

std::unique_ptr<SvgFlowable> SvgFlowable::make(std::string source, Pt width, Pt height, bool raster_fallback,
                                               const svg::SvgTextContext* text_context) {
    auto flowable = std::make_unique<SvgFlowable>();
    flowable->width = width;
    flowable->height = height;
    flowable->raster_fallback = raster_fallback;
    // The load reads `source`, so it has to come before the move into svg_source.
    flowable->loaded = svg::load_svg_image(source, width, height, text_context,
                                           raster_fallback ? svg::RasterFallback::On : svg::RasterFallback::Off);
    flowable->svg_source = std::make_shared<const std::string>(std::move(source));
    flowable->load_cache = std::make_shared<SvgLoadCache>();
    // Kept as a copy, so the caller's context need not outlive this call for later loads at other
    // sizes.
    if (text_context) flowable->load_cache->text_context = *text_context;
    return flowable;
}

Size SvgFlowable::wrap(Pt avail_w, Pt avail_h) const {
    return replaced_box_size(follows_container, width, height, avail_w, avail_h);
}

SplitResult SvgFlowable::split(Pt avail_w, Pt avail_h) const {
    auto parts = split_at(avail_w, avail_h);
    if (!parts) return std::nullopt;
    // Each part starts as a full copy, then only its ReplacedBox base is overwritten with that
    // part's geometry.
    auto first = std::make_unique<SvgFlowable>(*this);
    static_cast<ReplacedBox&>(*first) = std::move(parts->first);
    auto rest = std::make_unique<SvgFlowable>(*this);
    static_cast<ReplacedBox&>(*rest) = std::move(parts->second);
    return SplitParts{std::move(first), std::move(rest)};
}

GridRowSplitResult SvgFlowable::split_grid_row(Pt avail_w, Pt avail_h) const {
    SplitResult parts = split(avail_w, avail_h);
    if (!parts) return std::nullopt;
    return GridRowSplit{std::move(parts->fits), std::move(parts->rest), true};
}

FlowablePtr SvgFlowable::scaled_to_fit(Pt w, Pt h) const {
    // Null means no scaled copy: the target is empty or negative, or the box does not follow its
    // container.
    if (w <= Pt{} || h <= Pt{} || !follows_container) return nullptr;
    auto copy = std::make_unique<SvgFlowable>(*this);
    static_cast<ReplacedBox&>(*copy) = scaled(w, h);
    return copy;
}

svg::SharedPreparedSvg SvgFlowable::drawing_for(Pt w, Pt h) const {
    // Needs no lock, since `loaded` is not written here. With raster_fallback on, even the built
    // size goes through the cache.
    if (loaded->width == w && loaded->height == h && !raster_fallback) return loaded;
    if (!load_cache) return loaded;
    // Held while loading: copies drawn on several threads at one new size load it once.
    const std::lock_guard<std::mutex> hold(load_cache->lock);
    if (load_cache->entry && load_cache->entry->width == w && load_cache->entry->height == h)
        return load_cache->entry;
    const svg::SvgTextContext* context = load_cache->text_context ? &*load_cache->text_context : nullptr;
    // The single entry is replaced: built at 200 × 100, then drawn at 100 × 50, 150 × 75 and 100 ×
    // 50 again, the picture is loaded three more times.
    load_cache->entry = svg::load_svg_image(*svg_source, w, h, context,
                                            raster_fallback ? svg::RasterFallback::On : svg::RasterFallback::Off);
    return load_cache->entry;
}

void SvgFlowable::draw(Canvas& canvas, Pt x, Pt y, Pt avail_w, Pt avail_h) const {
    if (!visible) return;
    const bool tagged = role.has_value();
    if (tagged) canvas.begin_tag(role->view(), alt, std::nullopt, std::nullopt, std::nullopt, false);
    const Size box = wrap(avail_w, avail_h);
    // A split piece places the picture against the full size, so the pieces share one scale.
    // source_offset then lifts it: a piece 100 high with an offset of 200 starts the picture at y
    // - 200, and the clip shows its part from 200 to 300.
    const Size fit_box = full_size ? *full_size : box;
    const MediaPlacement placed = place_replaced_media(object_fit, object_position, intrinsic_size, fit_box.width,
                                                       fit_box.height, font_size, root_font_size);
    const Pt ox = core::pt_add(x, placed.x);
    const Pt oy = core::pt_sub(core::pt_add(y, placed.y), source_offset);
    const svg::SharedPreparedSvg drawing = drawing_for(placed.width, placed.height);

    canvas.save_state();
    canvas.clip_rect(x, y, box.width, box.height);
    // Direct painting takes no target size, so a drawing of another size goes through a form,
    // which DrawForm stretches to the placed size.
    const bool other_size = drawing->width != placed.width || drawing->height != placed.height;
    if (blend_mode != core::BlendMode::Normal || always_form || other_size) {
        const bool blended = blend_mode != core::BlendMode::Normal;
        const std::string key = svg::svg_form_key(*svg_source, *drawing, no_smoothing,
                                                  blended ? svg::FormBlend::On : svg::FormBlend::Off);
        core::CommandList body = svg::record_svg_document(*drawing, no_smoothing, image_sources.get());
        if (blended) {
            canvas.push(core::cmd::DefineIsolatedForm{key, drawing->width, drawing->height, std::move(body)});
            // Set between the definition and DrawForm, so it applies to the form as a whole;
            // restore_state ends it.
            canvas.set_blend_mode(blend_mode);  // records only a change
        } else {
            canvas.push(core::cmd::DefineForm{key, drawing->width, drawing->height, std::move(body)});
        }
        canvas.push(core::cmd::DrawForm{ox, oy, placed.width, placed.height, key});
    } else if (!drawing->raster_fallback) {
        svg::paint_svg_document(drawing->nodes, canvas, ox, oy, image_sources.get());
    } else {
        canvas.draw_image(ox, oy, placed.width, placed.height, drawing->raster_fallback, !no_smoothing);
    }
    canvas.restore_state();

    if (!drawing->fragments.empty()) {
        // Fragments are measured in the drawing's own size. A drawing 100 wide placed at 200 gives
        // sx = 2, so a fragment at x 10, 20 wide, lands at ox + 20, 40 wide.
        const float sx = core::pt_to_f32(placed.width) / core::pt_to_f32(drawing->width);
        const float sy = core::pt_to_f32(placed.height) / core::pt_to_f32(drawing->height);
        const Pt box_right = core::pt_add(x, box.width);
        const Pt box_bottom = core::pt_add(y, box.height);
        for (const svg::SvgAuthoringFragment& fragment : drawing->fragments) {
            const Pt left = core::pt_add(ox, core::pt_mul_f32(fragment.x, sx));
            const Pt top = core::pt_add(oy, core::pt_mul_f32(fragment.y, sy));
            const Pt right = core::pt_add(left, core::pt_mul_f32(fragment.width, sx));
            const Pt bottom = core::pt_add(top, core::pt_mul_f32(fragment.height, sy));
            const Pt l = core::pt_max(left, x), t = core::pt_max(top, y);
            const Pt r = core::pt_min(right, box_right), b = core::pt_min(bottom, box_bottom);
            // Skips fragments wholly outside the box; one that just touches its edge still gets a
            // mark of zero width or height.
            if (r < l || b < t) continue;
            canvas.meta("__qw_diag_scope_begin", "svg-authoring-fragment");
            canvas.meta("qw.owner.source_id", fragment.source_id);
            canvas.mark_bbox(Rect{l, t, core::pt_sub(r, l), core::pt_sub(b, t)});
            canvas.meta("__qw_diag_scope_end", "svg-authoring-fragment");
        }
    }
    if (tagged) canvas.end_tag();
}

}  // namespace quirewell::flowable
