/*
 * Lists each distinct img src of an HTML text once, with its reference count and how the engine's
 * image assets resolve it. Sources are first counted in a map, then each is resolved a single time
 * however often it occurs. The map also fixes the order of the result, which is sorted by source
 * and not by place in the document.
 */
#include "engine/trace_assets.h"

#include <map>

#include "core/utf8.h"
#include "engine/engine_state.h"
#include "engine/trace_walk.h"
#include "html_dom/dom.h"
#include "html_dom/html_parser.h"
#include "html_dom/query.h"
#include "story/story.h"
#include "svg/svg_bounds.h"

namespace quirewell::engine {

std::vector<AssetTraceEntry> collect_asset_resolutions(const EngineState& engine, std::string_view html) {
    // The transparent comparator lets find() take a string_view, so a string is built only for a
    // new source.
    std::map<std::string, std::uint32_t, std::less<>> counts;
    const html_dom::DomHandle root = html_dom::parse_html_document(html);
    if (auto images = html_dom::query_selector_all(root, "img[src]")) {
        for (const html_dom::DomHandle& image : images.value()) {
            const std::optional<std::string_view> src = html_dom::get_attribute(image->attributes(), "src");
            if (!src) continue;
            auto it = counts.find(*src);
            if (it == counts.end()) it = counts.emplace(std::string(*src), 0).first;
            saturating_add(it->second);
        }
    }
    // The switch the story marks rasterised SVG documents with, as the engine builds the story.
    const bool svg_raster_fallback = story::StoryBuildContext{}.svg_raster_fallback;
    std::vector<AssetTraceEntry> out;
    out.reserve(counts.size());
    for (auto& [source, count] : counts) {
        AssetTraceEntry entry;
        entry.source = source;
        entry.reference_count = count;
        entry.resolution = assets::resolve_asset_reference(engine.image_assets.get(), source);
        entry.render_outcome = entry.resolution.render_outcome;
        const auto& bytes = entry.resolution.bytes;
        const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        // Only a resolved SVG with valid UTF-8 gets a refined outcome; others keep the one the
        // resolver gave.
        if (entry.resolution.success && entry.resolution.content_kind == "svg" && core::is_valid_utf8(text)) {
            entry.render_outcome =
                svg_raster_fallback && svg::svg_needs_raster_fallback(text) ? "rasterized_svg" : "vector_svg";
        }
        // The trace does not carry the image data; `text` points into it, so it is dropped only
        // after the SVG check.
        entry.resolution.bytes = {};
        out.push_back(std::move(entry));
    }
    return out;
}

}  // namespace quirewell::engine
