/*
 * Compiles SVG source into nodes for a given size and, on request, also paints them into a PNG
 * image. The load path keeps the nodes, a hash of their text, the collected fragments and the
 * optional image together in one shared, read-only result. The direct path returns the image
 * alone. Both run the same rasterizer, which records the nodes as canvas commands, executes them
 * on a pixel buffer and encodes that buffer.
 */
#include "svg/svg_compile.h"

#include <new>

#include "core/stable_hash.h"
#include "raster/executor.h"
#include "raster/pixel_buffer.h"
#include "raster/system_fonts.h"
#include "svg/svg_bounds.h"
#include "svg/svg_painter.h"

namespace quirewell::svg {

namespace {

// The raster fallback of a drawing holds at most this many pixels (64 MB of samples); a larger drawing keeps its
// vector form.
constexpr std::uint64_t kRasterFallbackPixelBound = std::uint64_t(1) << 24;

// The drawing's commands painted one pixel per CSS pixel (96 dpi of the drawing) on a transparent buffer and
// encoded as PNG; a null handle when the drawing is empty, its size gives no pixels or more than the fallback's
// bound.
core::ImageHandle rasterize_prepared(const PreparedSvg& prepared, const SvgTextContext* text_context) {
    if (prepared.nodes.empty()) return {};
    try {
        constexpr float kCssPixelsPerPoint = 1.3333334f;
        const core::Pt least = core::pt_from_milli(1);
        // A zero or negative side becomes a thousandth of a point here, for sizing the buffer
        // only; the execution below still gets the unclamped size.
        const core::Pt width = core::pt_max(prepared.width, least), height = core::pt_max(prepared.height, least);
        // Growing the size by 4/3 and then converting at 72 per inch gives 96 dpi: 72 pt becomes
        // about 96 pt, hence about 96 pixels.
        const core::Pt pixel_w = core::pt_from_f32(core::pt_to_f32(width) * kCssPixelsPerPoint);
        const core::Pt pixel_h = core::pt_from_f32(core::pt_to_f32(height) * kCssPixelsPerPoint);
        auto columns = raster::pt_milli_to_pixels(pixel_w.thousandths(), 72);
        auto rows = raster::pt_milli_to_pixels(pixel_h.thousandths(), 72);
        if (!columns.ok() || !rows.ok() || columns.value() == 0 || rows.value() == 0) return {};
        // The product is taken in 64 bits so that it cannot wrap below the bound: 4096 by 4096 is
        // exactly the limit and passes, 4097 by 4096 does not.
        if (std::uint64_t(columns.value()) * rows.value() > kRasterFallbackPixelBound) return {};
        auto buffer = raster::make_pixel_buffer(columns.value(), rows.value(), raster::PixelFill::Transparent);
        if (!buffer.ok()) return {};
        // Recording prefers a raster fallback over the nodes, so the copy drops it to make sure
        // the vector content is what gets painted.
        PreparedSvg vector = prepared;
        vector.raster_fallback = {};
        const core::CommandList commands = record_svg_document(vector, false, nullptr);
        raster::RasterCall call;
        // Text is drawn with the fonts it was measured with.
        call.fonts = text_context != nullptr ? text_context->font_registry.get() : nullptr;
        call.text_debug = raster::settled_raster_text_debug();
        // The matrix flips the vertical axis: with a height of 72, y = 72 lands on pixel row 0 and
        // y = 0 on row 96.
        const float h = core::pt_to_f32(prepared.height);
        raster::RasterExecution exec{buffer.value(),
                                     raster::RasterMatrix{kCssPixelsPerPoint, 0, 0, -kCssPixelsPerPoint, 0,
                                                          kCssPixelsPerPoint * h},
                                     core::pt_to_f32(prepared.width), h, raster::RasterState{}, {}, {}, false};
        if (!raster::rasterize_commands(exec, commands, call).ok()) return {};
        auto png = raster::encode_page_buffer_png(buffer.value());
        if (!png.ok()) return {};
        auto bytes = std::make_shared<const core::ImageBytes>(std::move(png).value());
        return core::make_image_asset(std::move(bytes), "image/png", core::ImageFormat::Png, columns.value(),
                                      rows.value());
    } catch (const std::bad_alloc&) {
        // Running out of memory ends like the other failures, with a null handle, so a drawing
        // being loaded still keeps its nodes.
        return {};
    }
}

}  // namespace

// The nodes must be compiled first, since the hash, the fragments and the raster all read them.
// The text hash goes into the form key, which separates drawings of equal source and size whose
// text came out differently.
SharedPreparedSvg load_svg_image(std::string_view source, core::Pt width, core::Pt height,
                                 const SvgTextContext* text_context, RasterFallback raster) {
    PreparedSvg prepared;
    prepared.width = width;
    prepared.height = height;
    prepared.nodes = parse_svg_document(source, width, height, text_context, prepared.expansion_cut);
    std::string stream;
    append_svg_text_node_stream(prepared.nodes, stream);
    prepared.text_hash = core::siphash13_zero_key(stream);
    collect_svg_authoring_fragments(prepared.nodes, prepared.fragments);
    if (raster == RasterFallback::On) prepared.raster_fallback = rasterize_prepared(prepared, text_context);
    return std::make_shared<const PreparedSvg>(std::move(prepared));
}

core::ImageHandle rasterize_svg_to_png(std::string_view source, core::Pt width, core::Pt height,
                                       const SvgTextContext* text_context) {
    PreparedSvg prepared;
    prepared.width = width;
    prepared.height = height;
    prepared.nodes = parse_svg_document(source, width, height, text_context, prepared.expansion_cut);
    return rasterize_prepared(prepared, text_context);
}

}  // namespace quirewell::svg
