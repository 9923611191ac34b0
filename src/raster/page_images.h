#pragma once

// Page images: the recorded pages of a Document turned into PNG files at a chosen resolution. Each page's sheet
// is the page grown by its bleed on every side (at least 6 pt of it when crop or cross marks are asked for),
// turned a quarter when the page is rotated; the executor paints the page's commands into a buffer of the
// sheet's pixel size through the page's base transform, and the buffer is encoded as one 8-bit RGBA PNG with
// straight alpha. Forms and decoded images live for the whole call, so later pages reuse them.

#include <cstdint>
#include <vector>

#include "core/document.h"
#include "core/result.h"
#include "raster/executor.h"
#include "raster/image_source.h"
#include "raster/pixel_buffer.h"
#include "raster/raster_path.h"

namespace quirewell::font {
class FontRegistry;
}

namespace quirewell::raster {

// The resolution 0 stands for.
inline constexpr std::uint32_t kDefaultPageDpi = 150;

struct PageImageOptions {
    std::uint32_t dpi = 0;                      // 0 means kDefaultPageDpi
    const font::FontRegistry* fonts = nullptr;  // borrowed for the call; none: installed fonts only
    bool shaping = false;                       // text shaped with the OpenType shaper, else glyph by glyph
    PixelFill background = PixelFill::OpaqueWhite;
    ImageSourceAccess access;  // how image sources are read; empty: only plain data: URIs
};

// The effective bleed of a page: the bleed, raised to 6 pt when either print-mark flag is set.
core::Pt effective_bleed(const core::PageGeometry& geometry);

// The matrix from page space (points, origin at the page's bottom-left corner, y up) to the sheet's pixels
// (origin top-left, y down) at `scale` pixels per point, with the bleed margin and the quarter turn of rotated
// pages (rotate-left puts the page's top edge along the image's left edge, rotate-right along its right edge).
RasterMatrix page_base_transform(const core::PageGeometry& geometry, float scale);

// The sheet's pixel size at `dpi` (not 0). Fails (invalid configuration) with the pixel conversion's messages or
// "invalid raster size {w}x{h} at {dpi} DPI" above 2^30 - 1 pixels, and (asset error) with "png encode failed: PNG
// dimensions exceed the image limit" above the encoder's 2^28: such a sheet fails before anything is allocated.
struct SheetPixels {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};
core::Result<SheetPixels, RasterError> sheet_pixels(const core::PageGeometry& geometry, std::uint32_t dpi);

// The pictures of a call.
struct PageImages {
    std::vector<std::vector<std::uint8_t>> pngs;  // one per page, in page order
};

// Rasterises every page of `document` (packed pages are read through an unpacked copy). Every failure ends the
// call and drops the pages made so far: the sheet checks above, "out of memory" when a buffer, layer or mask
// cannot be allocated, and the "png encode failed: " messages.
core::Result<PageImages, RasterError> render_pages_to_png(const core::Document& document,
                                                          const PageImageOptions& options);

}  // namespace quirewell::raster
