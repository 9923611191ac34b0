#pragma once

// PNG page images of an HTML document: the render entry that lays the document out and rasterises its pages,
// and the to-directory form: the settled file stem, the file names stem + "_page" + n + ".png" (n from 1, no
// leading zeros) and the writing itself.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/diagnostics.h"
#include "core/result.h"
#include "engine/engine_error.h"
#include "engine/engine_state.h"
#include "raster/image_source.h"

namespace quirewell::engine {

// The resolution the rasterisers use for a requested `dpi`: 150 for 0, else `dpi` unchanged.
constexpr std::uint32_t effective_image_dpi(std::uint32_t dpi) { return dpi == 0 ? 150 : dpi; }

// How the rasteriser reaches image bytes: the asset layer's strict Base64 and its file reads, which honour the
// thread's asset policy.
raster::ImageSourceAccess raster_asset_access();

// Lays out `html` with `css` as render_pdf does and rasterises every page at `dpi` (0: 150) on opaque white with
// the engine's fonts and its raster_switch as the shaping switch; one PNG per page, in page order. With a
// performance log it writes the span and the counts "raster" (pages) for document 0; then the debug summary
// "render_image_pages". Layout errors and
// the rasteriser's (invalid configuration, asset error, "out of memory") end it.
core::Result<std::vector<std::vector<std::uint8_t>>, EngineError> render_image_pages(const EngineState& engine,
                                                                                     std::string_view html,
                                                                                     std::string_view css,
                                                                                     std::uint32_t dpi,
                                                                                     core::DebugTraces traces = {});

// Rasterises every page of the existing PDF file at `path` at `dpi` (0: 150) on opaque white, with the file's own
// embedded fonts (the engine's when it embeds none) and the engine's raster_switch; one PNG per page, in page
// order. With a performance log it writes the span and the counts "raster.finalized_pdf" (pages) for document 0,
// then the debug summary "render_finalized_pdf_image_pages". A file that cannot be read is the io error; every
// other failure is invalid configuration "pdf raster error: ...".
core::Result<std::vector<std::vector<std::uint8_t>>, EngineError> render_finalized_pdf_image_pages(
    const EngineState& engine, const std::string& path, std::uint32_t dpi);

// "render" for an absent stem or one that is empty or white space only; otherwise the stem unchanged (its
// surrounding blanks kept).
std::string settle_image_stem(const std::optional<std::string>& stem);

// stem + "_page" + n + ".png".
std::string image_page_file_name(std::string_view stem, std::size_t n);

// Creates `out_dir` with every missing parent, then writes image n (from 1) to out_dir/name(n): each into a
// temporary file beside it, renamed over the name once complete; returns the paths in page order. The first
// failure is the io error: files written before it stay, the file it failed on keeps its old content, and a
// directory that cannot be made writes nothing.
core::Result<std::vector<std::string>, EngineError> write_image_pages_to_dir(
    const std::string& out_dir, std::string_view stem, const std::vector<std::vector<std::uint8_t>>& images);

}  // namespace quirewell::engine
