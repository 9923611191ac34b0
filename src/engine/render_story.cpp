#include "engine/render_pipeline.h"

#include "story/conversion_losses.h"
#include "engine/engine_state.h"
#include "engine/logs.h"
#include "flowable/missing_glyphs.h"
#include "story/counters.h"
#include "story/story.h"

#include <algorithm>

namespace quirewell::engine {

// The HTML story of the story module, and the canvas background of the root or body element.
const StoryBuilder& default_story_builder() {
    static const StoryBuilder builder{
        [](const EngineState& engine,
           const StoryRequest& request) -> core::Result<std::vector<flowable::FlowablePtr>, EngineError> {
            if (request.document == nullptr || request.stylesheet == nullptr)
                return EngineError::invalid_configuration("story building needs a document and its styles");
            const style::StyleContext styles = style_context_of(*request.stylesheet);
            story::StoryBuildContext context{&styles, request.stylesheet->font_registry, nullptr};
            context.assets = engine.image_assets;
            // The SVG drawing switch is carried into SVG flowables; the raster-fallback switch makes drawings
            // that only a raster rendering shows (masks, filters, patterns, markers) one picture each.
            context.svg_drawing = engine.story_switch_1 ? 1 : 0;
            context.svg_raster_fallback = engine.story_switch_2;
            const style::FootnoteAreaStyle& area = request.stylesheet->footnote_area;
            context.footnotes.separator_thickness = area.border_top_width;
            context.footnotes.area_spacing = area.padding_top;
            context.footnotes.area_max_height = area.max_height;
            context.footnotes.separator_color = area.border_top_color;
            context.footnotes.separator_line = area.border_top_line.value_or(0);
            if (area.border_top_style != style::BorderTopPresence::Unset)
                context.footnotes.separator_visible = area.border_top_style == style::BorderTopPresence::Visible;
            if (request.owner_pages) {
                // target-counter(..., page) reads the pages the previous pass found for each owner id.
                auto pages = std::make_shared<story::TargetPages>();
                for (const auto& [id, page] : *request.owner_pages)
                    pages->emplace(id, std::int32_t(std::min<std::uint32_t>(page, 0x7FFFFFFF)));
                context.target_pages = std::move(pages);
            }
            // Box styles the painters cannot draw yet are reported to the debug log as known losses.
            const story::ConversionLossScope losses(engine.debug_log.get());
            // The text converters record the characters no font covers into this pass's collector.
            const flowable::GlyphCollectorScope glyphs(request.glyphs);
            if (request.handed_over && request.handed_over.get() == request.document)
                return story::build_story_giving_back(request.handed_over, context);
            return story::build_story(*request.document, context);
        },
        [](const EngineState& engine, const html_dom::DomNode& document,
           const DocumentStylesheet& sheet) -> std::optional<CanvasBackground> {
            const style::StyleContext styles = style_context_of(sheet);
            // The registry lives for this call only: the handles it gives out share the decoded images.
            assets::ImageRegistry images(engine.image_assets.get());
            auto found = story::root_canvas_background(document, styles, images);
            if (!found) return std::nullopt;
            CanvasBackground out;
            if (found->color) {
                out.color = found->color->first;
                out.opacity = found->color->second;
            } else {
                out.paints_color = false;
            }
            if (!found->layers.images.empty() || found->background_paint) {
                paint::BoxPaint layers;
                layers.font_size = found->font_size;
                layers.root_font_size = found->root_font_size;
                layers.background_layers = std::move(found->layers);
                layers.background_paint = std::move(found->background_paint);
                out.layers = std::make_shared<const paint::BoxPaint>(std::move(layers));
            }
            if (!out.paints_color && !out.layers) return std::nullopt;
            return out;
        },
        [](const EngineState&, const html_dom::DomNode& document,
           const DocumentStylesheet& sheet) -> std::optional<style::RootPageContext> {
            return story::root_page_context(document, style_context_of(sheet));
        }};
    return builder;
}

}  // namespace quirewell::engine
