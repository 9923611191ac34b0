// Fuzz entry point of the SVG compiler: any bytes compile (usually to nothing) without a crash, within the
// nesting limit and the expansion budget; the bounds of every node and the raster-fallback test run over it too.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/pt.h"
#include "svg/limits.h"
#include "svg/svg_bounds.h"
#include "svg/svg_compile.h"
#include "svg_path/path_data.h"

namespace {

std::size_t count(const quirewell::svg::SvgNodes& nodes) {
    std::size_t n = 0;
    for (const auto& node : nodes) {
        ++n;
        (void)quirewell::svg::svg_node_bounds(node);
        if (const auto* g = std::get_if<quirewell::svg::CompiledGroup>(&node.value)) n += count(g->items);
    }
    return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto prepared = quirewell::svg::load_svg_image(text, quirewell::core::Pt::from_int(200),
                                                         quirewell::core::Pt::from_int(100), nullptr,
                                                         quirewell::svg::RasterFallback::Off);
    if (count(prepared->nodes) > quirewell::svg::kMaxSvgNodes + quirewell::svg::kMaxSvgNestingDepth) std::abort();
    (void)quirewell::svg::svg_needs_raster_fallback(text);
    (void)quirewell::svg_path::parse_svg_path_data(text);
    return 0;
}
