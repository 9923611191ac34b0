/*
 * Turns pages into PNG images, from HTML and CSS or from a finished PDF, and writes such images to
 * a directory. Both render functions return one byte vector per image and record timing, counts
 * and a debug summary only after success. write_image_pages_to_dir takes those vectors with a file
 * stem, for which settle_image_stem supplies a usable value, and names each file through
 * image_page_file_name.
 */
#include "engine/image_pages.h"

#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <filesystem>

#include "assets/asset_resolution.h"
#include "core/base64.h"
#include "core/text.h"
#include "engine/logs.h"
#include "engine/render_pipeline.h"
#include "engine/render_styles.h"
#include "engine/staged_file.h"
#include "flowable/debug_trace.h"
#include "pdf_raster/page_raster.h"
#include "raster/page_images.h"

namespace quirewell::engine {
namespace {

EngineError from_raster_error(raster::RasterError error) {
    if (error.kind == raster::RasterError::Kind::InvalidConfiguration) {
        return EngineError::invalid_configuration(std::move(error.message));
    }
    // Every other kind of raster failure is reported as an asset error.
    return EngineError::asset(std::move(error.message));
}

double elapsed_ms(std::chrono::steady_clock::time_point start) {
    // The steady clock never runs backwards, so a change of the system time cannot distort a span.
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

// Image sources reach bytes through the asset layer: its strict Base64 and its file reads, which honour the
// thread's asset policy.
raster::ImageSourceAccess raster_asset_access() {
    raster::ImageSourceAccess access;
    // Neither callback captures anything, so the returned access may outlive this call. A failed
    // decode or read becomes an absent value, and the asset layer's error text is dropped.
    access.decode_base64 = [](std::string_view text) -> std::optional<std::vector<std::uint8_t>> {
        auto bytes = core::base64_decode(text);
        if (!bytes.ok()) return std::nullopt;
        return std::move(bytes).value();
    };
    access.read_file = [](std::string_view path) -> std::optional<std::vector<std::uint8_t>> {
        auto bytes = assets::read_asset_file(path);
        if (!bytes.ok()) return std::nullopt;
        return std::move(bytes).value();
    };
    return access;
}

core::Result<std::vector<std::vector<std::uint8_t>>, EngineError> render_image_pages(const EngineState& engine,
                                                                                     std::string_view html,
                                                                                     std::string_view css,
                                                                                     std::uint32_t dpi,
                                                                                     core::DebugTraces traces) {
    // A named object, so it lives until the function returns and spans the style, pipeline and
    // raster steps below.
    const flowable::ScopedDebugTraces scope(traces, &standard_error_trace_sink());
    auto styles = prepare_styles(engine, css, 0);
    if (!styles.ok()) return std::move(styles.error());
    auto document = run_single_document_pipeline(engine, html, styles.value());  // pages stay packed
    if (!document.ok()) return std::move(document.error());
    // Started after the document is built, so the "raster" span leaves out style preparation and
    // layout.
    const auto start = std::chrono::steady_clock::now();
    raster::PageImageOptions options;
    options.dpi = dpi;
    // A borrowed pointer: the engine state keeps the registry alive for the whole call.
    options.fonts = engine.font_registry.get();
    options.shaping = engine.pdf.raster_switch;
    options.background = raster::PixelFill::OpaqueWhite;
    options.access = raster_asset_access();
    auto images = raster::render_pages_to_png(document.value(), options);
    if (!images.ok()) return from_raster_error(std::move(images.error()));
    raster::PageImages& out = images.value();
    if (engine.perf_log) {
        engine.perf_log->write_span("raster", 0, elapsed_ms(start));
        engine.perf_log->write_counts("raster", 0, {{"pages", std::uint64_t(out.pngs.size())}});
    }
    write_debug_summary(engine, "render_image_pages");
    // `out` refers into the local result, so moving its vector avoids copying the images. The page
    // count above has to be read before this.
    return std::move(out.pngs);
}

core::Result<std::vector<std::vector<std::uint8_t>>, EngineError> render_finalized_pdf_image_pages(
    const EngineState& engine, const std::string& path, std::uint32_t dpi) {
    const auto start = std::chrono::steady_clock::now();
    auto images = pdf_raster::render_pdf_pages_to_png(path, dpi, engine.font_registry.get(), engine.pdf.raster_switch);
    if (!images.ok()) {
        pdf_raster::PdfRasterError& error = images.error();
        switch (error.kind) {
            case pdf_raster::PdfRasterError::Kind::Io: return EngineError::io(std::move(error.message));
            case pdf_raster::PdfRasterError::Kind::Asset: return EngineError::asset(std::move(error.message));
            // Leaves the switch for the return below it, where a kind without a case of its own
            // would end up too.
            case pdf_raster::PdfRasterError::Kind::InvalidConfiguration: break;
        }
        return EngineError::invalid_configuration(std::move(error.message));
    }
    if (engine.perf_log) {
        engine.perf_log->write_span("raster.finalized_pdf", 0, elapsed_ms(start));
        engine.perf_log->write_counts("raster.finalized_pdf", 0, {{"pages", std::uint64_t(images.value().size())}});
    }
    write_debug_summary(engine, "render_finalized_pdf_image_pages");
    // The images are moved out last, after their count has been logged.
    return std::move(images).value();
}

std::string settle_image_stem(const std::optional<std::string>& stem) {
    // A missing stem and one of nothing but white space both give "render". Any other stem is
    // returned untrimmed, so " a " keeps its spaces.
    if (!stem || core::trim_unicode_white_space(*stem).empty()) return "render";
    return *stem;
}

std::string image_page_file_name(std::string_view stem, std::size_t n) {
    // A 64-bit number has at most 20 decimal digits, so the conversion always fits and its error
    // code needs no check. The number is not padded: "render" with 3 gives "render_page3.png", and
    // page 10 sorts before page 2 by name.
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, n).ptr;
    std::string name(stem);
    name += "_page";
    name.append(digits, end);
    name += ".png";
    return name;
}

core::Result<std::vector<std::string>, EngineError> write_image_pages_to_dir(
    const std::string& out_dir, std::string_view stem, const std::vector<std::vector<std::uint8_t>>& images) {
    // The system would end the path at a NUL and write somewhere else.
    if (path_has_nul(out_dir) || path_has_nul(stem)) return EngineError::io("path contains a NUL byte");
    std::error_code ec;
    // Creates missing parents as well, and a directory that already exists is no error. This
    // overload reports through ec instead of throwing.
    std::filesystem::create_directories(out_dir, ec);
    if (ec) return EngineError::io(system_error_text(ec.value()));
    std::vector<std::string> paths;
    paths.reserve(images.size());
    // File numbers start at 1. The first failure ends the loop and returns no paths, but the
    // images already renamed into place stay there.
    for (std::size_t i = 0; i < images.size(); ++i) {
        std::string path = (std::filesystem::path(out_dir) / image_page_file_name(stem, i + 1)).string();
        // Each image goes to a temporary file beside its name and is renamed over it once complete, so a failed
        // write never leaves a truncated picture where an earlier one stood.
        auto staged = StagedFile::open(path);
        if (!staged) return io_error_from_errno(staged.error());
        const std::vector<std::uint8_t>& png = images[i];
        // errno is taken at once, before finish can change it. finish runs even after a short
        // write, while commit runs only if both succeeded, and the earliest error is the one
        // reported.
        int err = std::fwrite(png.data(), 1, png.size(), staged.value().file()) == png.size() ? 0 : errno;
        const int closed = staged.value().finish();
        if (err == 0) err = closed;
        if (err == 0) err = staged.value().commit();
        if (err != 0) return io_error_from_errno(err);
        paths.push_back(std::move(path));
    }
    return paths;
}

}  // namespace quirewell::engine
