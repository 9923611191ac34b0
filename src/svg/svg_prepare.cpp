#include "svg/svg_compile.h"

#include "core/stable_hash.h"
#include "svg/svg_bounds.h"

namespace quirewell::svg {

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
    if (raster == RasterFallback::On) prepared.raster_data_uri = rasterize_svg_to_png(source, width, height, text_context);
    return std::make_shared<const PreparedSvg>(std::move(prepared));
}

// TODO: no raster fallback is made yet, so callers keep the vector drawing (its filters drawn unfiltered). The
// display-list rasteriser exists (src/raster), but this module does not use it: a fallback needs the compiled
// nodes painted to drawing commands, rasterised and encoded as PNG, with raster among svg's uses in
// cmake/modules.cmake, and that wiring is not built.
std::optional<std::string> rasterize_svg_to_png(std::string_view, core::Pt, core::Pt, const SvgTextContext*) {
    return std::nullopt;
}

}  // namespace quirewell::svg
