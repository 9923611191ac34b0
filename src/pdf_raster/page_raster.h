#pragma once

// The pages of an existing PDF file as PNG images: every page interpreted into drawing commands first, then the
// embedded font programs registered in a fresh registry, then each page painted by the display-list rasteriser
// as a one-page document. Nothing survives the call.

#include <cstdint>
#include <string>
#include <vector>

#include "core/result.h"
#include "pdf_raster/interpreter.h"

namespace quirewell::font {
class FontRegistry;
}

namespace quirewell::pdf_raster {

// Files larger than this are refused before they are read.
inline constexpr std::size_t kMaxPdfRasterFileBytes = std::size_t(1) << 30;

struct PdfRasterError {
    enum class Kind : std::uint8_t { Io, InvalidConfiguration, Asset };
    Kind kind = Kind::InvalidConfiguration;
    std::string message;  // the system's text for Io, the rasteriser's for Asset, else "pdf raster error: ..."
};

// One interpreted page: its size in points and its commands.
struct RasterPageRecord {
    core::Pt width;
    core::Pt height;
    core::CommandList commands;
};

// The page's size and the CTM its content starts from: the MediaBox (followed through references and
// normalised) moved to the origin and turned by the page's Rotate in quarter turns (sides exchanged for odd
// turns). A missing or unusable MediaBox gives 612 by 792 points.
struct PageFrame {
    float width = 612;
    float height = 792;
    core::Matrix ctm;
};
PageFrame pdf_page_frame(const pdf_reader::PdfDocument& document, pdf_reader::PdfObjectId page);

// Every page of `document` interpreted, in page order; the embedded programs land in `programs`.
core::Result<std::vector<RasterPageRecord>, PdfRasterError> interpret_pdf_pages(const pdf_reader::PdfDocument& document,
                                                                                FontProgramCache& programs);

// The PNGs of every page of the file at `path` at `dpi` (0: 150). `engine_fonts` paints the text when the file
// embeds no font program; `shaping` is the rasteriser's text switch.
core::Result<std::vector<std::vector<std::uint8_t>>, PdfRasterError> render_pdf_pages_to_png(
    const std::string& path, std::uint32_t dpi, const font::FontRegistry* engine_fonts, bool shaping);

}  // namespace quirewell::pdf_raster
