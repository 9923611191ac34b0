#pragma once

// The plain part of the asset resolution trace: every distinct img source of an HTML document (ordered by its
// bytes, with the number of img elements that name it) resolved as the image conversion resolves it.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "assets/asset_resolution.h"

namespace quirewell::engine {

struct EngineState;

struct AssetTraceEntry {
    std::string source;                 // the src attribute exactly as written
    std::uint32_t reference_count = 0;  // img elements with exactly this source (saturating)
    assets::AssetResolution resolution;  // its bytes released once classified
    std::string render_outcome;  // the resolver's, or for SVG text "vector_svg" / "rasterized_svg"
};

// Parses `html` afresh and resolves each distinct "img[src]" source against the engine's bundle.
std::vector<AssetTraceEntry> collect_asset_resolutions(const EngineState& engine, std::string_view html);

}  // namespace quirewell::engine
