/*
 * Turns each recorded page of a document into one PNG held in memory. For a page, the geometry
 * found among its commands gives both the sheet's pixel size and the matrix that places page space
 * on it. The size is settled first, because the buffer is made from it; the commands are then
 * painted through the matrix and the buffer is encoded. One RasterCall serves the whole loop,
 * while the buffer and the execution state start fresh on each page.
 */
#include "raster/page_images.h"

#include <charconv>
#include <new>
#include <string>

#include "raster/limits.h"
#include "raster/system_fonts.h"

namespace quirewell::raster {
namespace {

// The largest page buffer a sheet may describe at all.
constexpr std::uint64_t kMaxPageBufferPixels = 1'073'741'823;

std::string decimal(std::uint64_t v) {
    // A 64-bit value has at most 20 digits, so to_chars cannot run out of room. It writes no
    // terminator; the string's length comes from the returned end pointer.
    char digits[24];
    return std::string(digits, std::to_chars(digits, digits + sizeof digits, v).ptr);
}

}  // namespace

core::Pt effective_bleed(const core::PageGeometry& geometry) {
    // Without marks the floor is 0, so a negative bleed becomes 0; with marks a bleed of 3 pt
    // becomes 6 pt and one of 9 pt stays.
    const core::Pt floor = core::pt_from_milli(geometry.crop_marks || geometry.cross_marks ? 6000 : 0);
    return core::pt_max(geometry.bleed, floor);
}

RasterMatrix page_base_transform(const core::PageGeometry& geometry, float scale) {
    const float s = scale;
    const float bleed = core::pt_to_f32(effective_bleed(geometry));
    const float w = core::pt_to_f32(geometry.width);
    const float h = core::pt_to_f32(geometry.height);
    switch (geometry.orientation) {
        // x' = s (h + bleed - y) and y' = s (w + bleed - x): the page's top edge, y = h, lands at
        // x' = s bleed, just inside the left margin.
        case 1: return RasterMatrix{0, -s, -s, 0, s * (h + bleed), s * (w + bleed)};
        case 2: return RasterMatrix{0, s, s, 0, s * bleed, s * bleed};
        default: return RasterMatrix{s, 0, 0, -s, s * bleed, s * (h + bleed)};
    }
}

core::Result<SheetPixels, RasterError> sheet_pixels(const core::PageGeometry& geometry, std::uint32_t dpi) {
    QW_TRY_ASSIGN(const std::uint32_t width, pt_milli_to_pixels(raster_pt_milli(geometry.sheet_width), dpi));
    QW_TRY_ASSIGN(const std::uint32_t height, pt_milli_to_pixels(raster_pt_milli(geometry.sheet_height), dpi));
    const std::uint64_t pixels = std::uint64_t(width) * height;
    // The larger bound is tested first so that it keeps its own error: 40000 x 40000 fails here as
    // a configuration error, while 20000 x 20000 passes and fails the next test as an asset error.
    if (pixels > kMaxPageBufferPixels) {
        return RasterError::invalid_configuration("invalid raster size " + decimal(width) + "x" + decimal(height) +
                                                  " at " + decimal(dpi) + " DPI");
    }
    // A sheet the PNG encoder could never take fails here, before its buffer is allocated or painted.
    if (pixels > kMaxRasterPixels) return RasterError::asset("png encode failed: PNG dimensions exceed the image limit");
    return SheetPixels{width, height};
}

core::Result<PageImages, RasterError> render_pages_to_png(const core::Document& document,
                                                          const PageImageOptions& options) {
    try {
        // The default must replace 0 before sheet_pixels, whose conversion rejects a dpi of 0. At
        // 150 dpi the scale is about 2.083, so 612 pt become 1275 pixels.
        const std::uint32_t dpi = options.dpi == 0 ? kDefaultPageDpi : options.dpi;
        const float scale = float(dpi) / 72.0f;
        RasterCall call;
        call.fonts = options.fonts;
        call.shaping = options.shaping;
        call.access = options.access;
        call.text_debug = settled_raster_text_debug();
        PageImages out;
        out.pngs.reserve(document.pages.size());
        // Declared outside the loop because the command list returned for a page may be this one;
        // it must outlive that page's use of it.
        core::CommandList scratch;
        for (const core::Page& page : document.pages) {
            const core::CommandList& commands = core::read_page_commands(page, scratch);
            const core::PageGeometry geometry =
                core::find_page_geometry(commands, document.page_size.width, document.page_size.height);
            QW_TRY_ASSIGN(const SheetPixels sheet, sheet_pixels(geometry, dpi));
            QW_TRY_ASSIGN(PixelBuffer buffer, make_pixel_buffer(sheet.width, sheet.height, options.background));
            RasterExecution exec{buffer, page_base_transform(geometry, scale), core::pt_to_f32(geometry.width),
                                 core::pt_to_f32(geometry.height), RasterState{}, {}, {}, false};
            QW_TRY(rasterize_commands(exec, commands, call));
            QW_TRY_ASSIGN(std::vector<std::uint8_t> png, encode_page_buffer_png(buffer));
            out.pngs.push_back(std::move(png));
        }
        return out;
    } catch (const std::bad_alloc&) {
        return RasterError::out_of_memory();
    }
}

}  // namespace quirewell::raster
