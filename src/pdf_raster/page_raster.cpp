/*
 * Turns a PDF file into one PNG per page in two passes. render_pdf_pages_to_png loads the file and
 * has interpret_pdf_pages build a command list for each page, while the FontProgramCache gathers
 * embedded fonts; then the fonts are registered and the pages painted one by one. The passes
 * cannot be interleaved, because the choice between embedded and engine fonts depends on the
 * programs found in the whole file. pdf_page_frame supplies each page's size and starting matrix.
 * A page that fails ends the call with an error and no partial result.
 */
#include "pdf_raster/page_raster.h"

#include <cmath>

#include "core/base64.h"
#include "core/regular_file.h"
#include "font/registry.h"
#include "pdf_raster/raster_objects.h"
#include "raster/page_images.h"

namespace quirewell::pdf_raster {
namespace {

using pdf_reader::PdfObject;

PdfRasterError invalid(std::string message) {
    return PdfRasterError{PdfRasterError::Kind::InvalidConfiguration, std::move(message)};
}
PdfRasterError invalid(core::Error error) { return invalid(std::move(error.message)); }

// Strict standard Base64 with padding, as the URIs of this road are written; nothing for anything else.
std::optional<std::vector<std::uint8_t>> decode_base64(std::string_view text) {
    auto decoded = core::base64_decode(text);
    if (!decoded) return std::nullopt;
    return std::move(decoded).value();
}

// Follows a reference before reading the number, since pdf_object_number does not; a failed lookup
// gives nothing.
std::optional<float> number_of(const pdf_reader::PdfDocument& document, const PdfObject& object) {
    const PdfObject* resolved = document.resolve(object).ok() ? document.resolve(object).value() : nullptr;
    return resolved != nullptr ? pdf_object_number(*resolved) : std::nullopt;
}

}  // namespace

PageFrame pdf_page_frame(const pdf_reader::PdfDocument& document, pdf_reader::PdfObjectId page) {
    PageFrame frame;
    float x0 = 0, y0 = 0;
    if (auto box = pdf_reader::page_media_box(document, page); box && box.value() != nullptr) {
        auto resolved = document.resolve(*box.value());
        const pdf_reader::PdfArray* array = resolved ? resolved.value()->if_array() : nullptr;
        if (array != nullptr && array->size() >= 4) {
            float v[4];
            bool ok = true;
            for (std::size_t i = 0; i < 4 && ok; ++i) {
                auto n = number_of(document, (*array)[i]);
                // One missing or non-finite entry stops the loop and leaves the default frame in
                // place, so entries of v that were not set are not read.
                ok = n && std::isfinite(*n);
                if (ok) v[i] = *n;
            }
            if (ok) {
                // The corners may come in either order: [612 792 0 0] and [0 0 612 792] both give
                // origin (0, 0) and 612 by 792. Sides shorter than a point are raised to 1.
                x0 = std::min(v[0], v[2]), y0 = std::min(v[1], v[3]);
                frame.width = std::fabs(v[2] - v[0]);
                frame.height = std::fabs(v[3] - v[1]);
                if (!(frame.width >= 1)) frame.width = 1;
                if (!(frame.height >= 1)) frame.height = 1;
            }
        }
    }
    int quarter = 0;
    if (auto rotate = pdf_reader::page_inherited_attribute(document, page, "Rotate"); rotate && rotate.value() != nullptr) {
        if (auto n = number_of(document, *rotate.value())) {
            // The remainder keeps its sign in C++, hence the added 4: -90 gives -1 and then 3,
            // while 450 gives 5 and then 1. Other angles go to the nearest quarter, so 100 counts
            // as 90.
            const long turns = std::lround(*n / 90.0f);
            quarter = int(((turns % 4) + 4) % 4);
        }
    }
    const float w = frame.width, h = frame.height;
    const core::Matrix origin{1, 0, 0, 1, -x0, -y0};
    core::Matrix turn;  // clockwise quarter turns of the displayed page
    // The translations bring the turned page back to positive coordinates. For one turn of a 612
    // by 792 page, the lower-left corner (0, 0) goes to (0, 612), the upper-left corner of a page
    // now 612 high.
    switch (quarter) {
        case 1: turn = core::Matrix{0, -1, 1, 0, 0, w}; break;
        case 2: turn = core::Matrix{-1, 0, 0, -1, w, h}; break;
        case 3: turn = core::Matrix{0, 1, -1, 0, h, 0}; break;
        default: break;
    }
    // The shift to the origin has to act before the turn, because the turns assume a page whose
    // corner is at (0, 0). They also use the unturned sides, so the exchange comes last.
    frame.ctm = core::Matrix::concat(turn, origin);
    if (quarter % 2 == 1) std::swap(frame.width, frame.height);
    return frame;
}

core::Result<std::vector<RasterPageRecord>, PdfRasterError> interpret_pdf_pages(const pdf_reader::PdfDocument& document,
                                                                                FontProgramCache& programs) {
    const auto pages = document.page_ids();
    std::vector<RasterPageRecord> records;
    records.reserve(pages.size());
    // Shared by all pages, so an image used on several of them is built once. The form set and
    // context below are new for each page, which gives each page a full form budget.
    ImageUriCache images;
    for (const auto& [number, id] : pages) {
        const PageFrame frame = pdf_page_frame(document, id);
        auto resources = page_resources(document, id, programs);
        if (!resources) return invalid(std::move(resources).error());
        auto content = document.page_content(id);
        if (!content) return invalid(pdf_raster_error_from(content.error()));
        auto operations = parse_page_content_operations(content.value());
        if (!operations) return invalid(std::move(operations).error());
        RasterPageRecord record;
        record.width = core::pt_from_f32(frame.width);
        record.height = core::pt_from_f32(frame.height);
        ActiveFormSet active;
        // The context writes into record.commands by reference, so the record is moved into the
        // list only when the page is done. The height passed is the turned one, which the
        // interpreter flips y against.
        PdfInterpretContext context{document, record.commands, active, images, programs, frame.height, frame.width};
        PdfGraphicsState state;
        state.ctm = frame.ctm;
        auto done = interpret_pdf_content(context, operations.value(), resources.value(), state);
        if (!done) return invalid(std::move(done).error());
        records.push_back(std::move(record));
    }
    if (records.empty()) return invalid("pdf raster error: no pages");
    return records;
}

core::Result<std::vector<std::vector<std::uint8_t>>, PdfRasterError> render_pdf_pages_to_png(
    const std::string& path, std::uint32_t dpi, const font::FontRegistry* engine_fonts, bool shaping) {
    auto bytes = core::read_regular_file(path, kMaxPdfRasterFileBytes);
    if (!bytes) return PdfRasterError{PdfRasterError::Kind::Io, std::move(bytes.error().message)};
    auto document = pdf_reader::PdfDocument::load(bytes.value());
    if (!document) return invalid(pdf_raster_error_from(document.error()));
    // The document is used long after this point, so it must not refer to the file's bytes.
    bytes.value() = {};
    FontProgramCache programs;
    QW_TRY_ASSIGN(std::vector<RasterPageRecord> records, interpret_pdf_pages(document.value(), programs));

    font::FontRegistry embedded;
    // Counts successes only: a program that fails to register is skipped without an error.
    std::size_t registered = 0;
    for (const auto& [name, program] : programs.by_registration) {
        if (auto it = programs.registrable.find(program.get()); it == programs.registrable.end() || !it->second) {
            continue;  // never drawn by glyph id
        }
        // The registry keeps a name's file stem as an alias, so the suffix keeps the whole name findable.
        if (embedded.register_font_bytes(program, name + ".otf", font::FontOrigin::PdfEmbedded).ok()) ++registered;
    }
    // One registry serves the whole file, so a single registered program switches every page to
    // `embedded`, even pages that use none of its fonts.
    raster::PageImageOptions options;
    options.dpi = dpi;
    // Without an embedded program the file's text draws in the engine's fonts (or installed ones).
    options.fonts = registered == 0 ? engine_fonts : &embedded;
    options.shaping = shaping;
    options.background = raster::PixelFill::OpaqueWhite;
    // Every image of this road is a data: URI built above; nothing in the file may make the rasteriser read a path.
    options.access.decode_base64 = decode_base64;

    std::vector<std::vector<std::uint8_t>> pngs;
    pngs.reserve(records.size());
    for (RasterPageRecord& record : records) {
        core::Document one;
        // The page size belongs to the document, so pages of different sizes each need a document
        // of their own.
        one.page_size = core::Size{record.width, record.height};
        one.pages.push_back(core::Page{std::move(record.commands), std::nullopt});
        auto images = raster::render_pages_to_png(one, options);
        if (!images) {
            // Only InvalidConfiguration keeps its kind; every other rasteriser error is reported
            // as Asset.
            return PdfRasterError{images.error().kind == raster::RasterError::Kind::InvalidConfiguration
                                      ? PdfRasterError::Kind::InvalidConfiguration
                                      : PdfRasterError::Kind::Asset,
                                  std::move(images.error().message)};
        }
        if (images.value().pngs.empty()) return invalid("pdf raster error: no rendered page output");
        pngs.push_back(std::move(images.value().pngs.back()));
    }
    return pngs;
}

}  // namespace quirewell::pdf_raster
