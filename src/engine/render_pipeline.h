#pragma once

// The render pipeline: one document (HTML text or a parsed DOM) through story building, pagination and page
// finishing into its finished Document, with the stage timings in the debug log ("jit.layout_strategy",
// "jit.metrics") and the performance log; and the render entries that combine it with style preparation and
// the PDF writer.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include "core/document.h"
#include "core/result.h"
#include "engine/engine_error.h"
#include "engine/render_styles.h"
#include "flowable/flowable.h"
#include "font/glyph_report.h"
#include "html_dom/dom.h"
#include "page_data/page_data.h"
#include "paint/box_paint.h"
#include "paginate/page_template.h"

namespace quirewell::pdf {
class PdfByteStream;
class PdfFontSource;
struct PdfLogs;
}

namespace quirewell::engine {

struct EngineState;

// The document to render: its HTML text, or a DOM the caller parsed (borrowed).
using HtmlSource = std::variant<std::string_view, const html_dom::DomNode*>;

// Owner id to the first page (from 1) that carries its "qw.owner.id" marker.
using OwnerPages = std::unordered_map<std::string, std::uint32_t>;

// The canvas background of a document: the html or body element's background colour and image layers.
struct CanvasBackground {
    core::Color color;
    float opacity = 1.0f;
    bool paints_color = true;  // false: the background has image layers only
    // The image layers (background layer lists and font sizes only), painted over the colour in the page's first
    // frame; null without images. Shared by every page, so every page draws the same registered images.
    std::shared_ptr<const paint::BoxPaint> layers;
};

// What one story pass is built from.
struct StoryRequest {
    const html_dom::DomNode* document = nullptr;  // the parsed document of this pass
    // The same document's handle when its owner hands it over (the last pass of a tree nothing reads afterwards):
    // story building may then give back what of it it has converted. Null: the tree is only read.
    html_dom::DomHandle handed_over;
    const DocumentStylesheet* stylesheet = nullptr;
    font::GlyphReport* glyphs = nullptr;                      // this pass's collector, when the caller asked
    std::shared_ptr<const OwnerPages> owner_pages;            // the previous pass's, with target-counter() only
    std::optional<std::uint32_t> doc_id;
};

// Story building as the layout stage uses it: the story of a pass, and the canvas background of a document.
struct StoryBuilder {
    std::function<core::Result<std::vector<flowable::FlowablePtr>, EngineError>(const EngineState&,
                                                                                const StoryRequest&)>
        build;
    std::function<std::optional<CanvasBackground>(const EngineState&, const html_dom::DomNode&,
                                                  const DocumentStylesheet&)>
        canvas_background;
    // The page context the document's root element gives; unset or absent: the sheet's templates serve as built.
    std::function<std::optional<style::RootPageContext>(const EngineState&, const html_dom::DomNode&,
                                                        const DocumentStylesheet&)>
        root_page_context;
};

// The engine's story builder (the HTML story of the story module).
const StoryBuilder& default_story_builder();

struct LayoutResult {
    double story_ms = 0;
    double layout_ms = 0;
    core::Document document;
};

struct RenderOutput {
    core::Document document;
    // Present exactly when the engine has a page-data specification.
    std::optional<page_data::PageData> page_data;
};

// The page-start painter that fills the first frame's rectangle with the canvas background colour (between
// "__qw_html_canvas_background" begin and end markers) after running `previous`, then paints the background's image
// layers with the frame as their box.
paginate::PagePainter canvas_background_painter(core::Rect frame, CanvasBackground background,
                                                paginate::PagePainter previous);

// Records in `owners` the page of every non-empty "qw.owner.id" marker of `commands` (forms searched too) whose id
// is not yet there.
void assign_owner_ids(const core::CommandList& commands, std::uint32_t page, OwnerPages& owners);

// A 64-bit digest of the page size and every command of every page.
std::uint64_t layout_signature(const core::Document& document);

// The story-and-layout stage: story passes and pagination until the result settles, the pass limit or the time
// budget; writes "jit.layout_strategy" and its counters, and the "layout.strategy" span and counts. A text source
// is parsed once for the whole stage; every pass builds its story from that DOM. When `owned_dom` is given it
// holds the parsed source (the caller's only reference), and is reset once the last pass's story is built.
// `running_names` (when given) limits the running content collected per page to the names margin boxes show.
core::Result<LayoutResult, EngineError> layout_document(const EngineState& engine, std::uint32_t doc_index,
                                                        HtmlSource source,
                                                        const std::vector<paginate::PageTemplate>& templates,
                                                        const DocumentStylesheet& stylesheet,
                                                        font::GlyphReport* glyphs, const StoryBuilder& stories,
                                                        std::shared_ptr<const std::set<std::string>> running_names =
                                                            nullptr,
                                                        html_dom::DomHandle* owned_dom = nullptr);

// The page data of the laid-out pages under the engine's page-data specification; absent without one.
std::optional<page_data::PageData> collect_engine_page_data(const EngineState& engine,
                                                            const std::vector<core::Page>& pages);

// The whole pipeline for one document; writes "jit.metrics" and the stage spans and counts. A text source is
// parsed once: the HTML asset check and every layout pass read that DOM (a parsed source gets no asset check).
core::Result<RenderOutput, EngineError> run_render_pipeline(const EngineState& engine, std::uint32_t doc_index,
                                                            HtmlSource source, const PreparedStyles& styles,
                                                            font::GlyphReport* glyphs,
                                                            const StoryBuilder& stories = default_story_builder());

// Render entries. run_single_document_pipeline keeps the pages packed (core/document.h) for the PDF writer;
// render_document_pages gives them unpacked, for the traces: whatever the profile, its sliced surfaces' tags are
// named as for tagged output (flowable/surface_text_layer.h).
core::Result<core::Document, EngineError> run_single_document_pipeline(const EngineState& engine,
                                                                       std::string_view html,
                                                                       const PreparedStyles& styles);
core::Result<core::Document, EngineError> render_document_pages(const EngineState& engine, std::string_view html,
                                                                std::string_view css);
core::Result<std::vector<std::uint8_t>, EngineError> render_to_buffer(const EngineState& engine,
                                                                      std::string_view html, std::string_view css);

// The PDF writer's logs and fonts for this engine (the fonts are null when it has no registry: standard fonts).
pdf::PdfLogs writer_logs(const EngineState& engine);
std::shared_ptr<const pdf::PdfFontSource> engine_font_source(const EngineState& engine);

// Writes `document` as a PDF into `out` with the engine's fonts, options and logs; io error on failure.
core::Result<void, EngineError> write_document_pdf(const EngineState& engine, const core::Document& document,
                                                   std::vector<std::uint8_t>& out);

// Writes `document` as a PDF into `stream` with the engine's fonts, options and logs; the byte count, or an io
// error.
core::Result<std::uint64_t, EngineError> write_pdf_stream_for_engine(const EngineState& engine,
                                                                     const core::Document& document,
                                                                     pdf::PdfByteStream& stream);

// Appends the commands of overlay page i to page i, when both lists have the same length; else nothing.
void append_overlay_commands(std::vector<core::Page>& pages, const std::vector<core::Page>& overlay);

}  // namespace quirewell::engine
