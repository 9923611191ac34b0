/*
 * Turns one HTML document into finished pages and writes them as a PDF. run_render_pipeline parses
 * the text once and has layout_document repeat story building and pagination until the result
 * settles or a limit is reached. It then collects page data, plans the watermark layers and merges
 * them with the pages into the finished document. The writing functions pass that document to the
 * PDF writer with the engine's fonts, settings and logs. The order matters: the DOM may be freed
 * during the last layout pass, and the plan consumes the laid-out pages.
 */
#include "engine/render_pipeline.h"

#include <algorithm>
#include <chrono>
#include <utility>

#include "core/meta_keys.h"
#include "core/draw_command.h"
#include "core/stable_hash.h"
#include "core/text.h"
#include "engine/engine_state.h"
#include "engine/jit_metrics.h"
#include "engine/json_line.h"
#include "engine/logs.h"
#include "engine/doc_plan.h"
#include "engine/finalize_ops.h"
#include "engine/page_finishing.h"
#include "engine/watermark_plan.h"
#include "paginate/page_data_collection.h"
#include "flowable/layout_losses.h"
#include "flowable/layout_span.h"
#include "flowable/surface_text_layer.h"
#include "html_dom/html_asset_checks.h"
#include "html_dom/html_parser.h"
#include "paginate/build_pages.h"
#include "pdf/hashed_output.h"
#include "pdf/pdf_font_registry.h"
#include "pdf/pdf_sink.h"
#include "pdf/pdf_writer.h"

namespace quirewell::engine {

namespace {

using Clock = std::chrono::steady_clock;

// Measured on the steady clock, so a change of the system time cannot disturb the layout budget or
// the reported spans.
double elapsed_ms(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// A missing page template becomes a default-constructed EngineError and its text is dropped; any
// other kind is reported as a flowable that is too large, with the paginator's text.
EngineError pagination_error(paginate::PaginationError error) {
    if (error.kind == paginate::PaginationError::Kind::NoPageTemplate) return EngineError{};
    return EngineError::flowable_too_large(std::move(error.text));
}

// Values above UINT32_MAX become UINT32_MAX instead of wrapping round to a small page number.
std::uint32_t saturating_count(std::uint64_t n) { return std::uint32_t(std::min<std::uint64_t>(n, UINT32_MAX)); }

// Every parse of a render's HTML goes through here and is counted as "html.parse" in the debug log, so the debug
// summary shows that a render reads its HTML once.
html_dom::DomHandle parse_document(const EngineState& engine, std::string_view html) {
    if (engine.debug_log) engine.debug_log->add_count("html.parse", 1);
    return html_dom::parse_html_document(html);
}

}  // namespace

// The perf sink is made without a document id, so the writer's perf records belong to no single
// document. A log the engine lacks stays null.
pdf::PdfLogs writer_logs(const EngineState& engine) {
    pdf::PdfLogs logs;
    logs.debug = engine.debug_log;
    if (engine.perf_log) logs.perf = std::make_shared<PerfSink>(engine.perf_log, std::nullopt);
    return logs;
}

std::shared_ptr<const pdf::PdfFontSource> engine_font_source(const EngineState& engine) {
    if (!engine.font_registry) return nullptr;  // standard fonts only
    return pdf::registry_font_source(engine.font_registry);
}


namespace {

// The colour fill of the canvas background, between its markers so that page finishing can find it.
void paint_canvas_color(core::Canvas& canvas, core::Rect frame, const CanvasBackground& background) {
    canvas.meta(core::kHtmlCanvasBackgroundMarker, "begin");
    canvas.save_state();
    canvas.set_fill_color(background.color);  // recorded only when it changes
    // An opacity of 1 or more records no opacity command. A negative one is raised to 0, so -0.5
    // paints fully transparent.
    if (background.opacity < 1.0f) {
        const float opacity = std::max(background.opacity, 0.0f);
        canvas.set_opacity(opacity, opacity);
    }
    // A frame that starts below the page top loses 0.001 pt at its upper edge while its lower edge
    // stays put: y 10 and height 100 become y 10.001 and height 99.999, still ending at 110. A
    // frame at the top, or one no taller than 0.001 pt, is filled as it is, so the height never
    // reaches zero or less through this.
    const core::Pt hair = core::pt_from_milli(1);
    if (frame.y > core::Pt{} && frame.height > hair) {
        canvas.fill_rect(frame.x, frame.y + hair, frame.width, frame.height - hair);
    } else {
        canvas.fill_rect(frame.x, frame.y, frame.width, frame.height);
    }
    // Undoes the fill colour and opacity, so they do not leak into whatever is drawn next on the
    // page.
    canvas.restore_state();
    canvas.meta(core::kHtmlCanvasBackgroundMarker, "end");
}

}  // namespace

// Wraps the earlier painter instead of replacing it. Everything is captured by value, so the
// painter can outlive the template and the background it was made from.
paginate::PagePainter canvas_background_painter(core::Rect frame, CanvasBackground background,
                                                paginate::PagePainter previous) {
    return std::make_shared<const std::function<void(core::Canvas&, const paginate::PageContext&)>>(
        [frame, background, previous](core::Canvas& canvas, const paginate::PageContext& context) {
            // The earlier painter runs first, so the colour covers its output and the image layers
            // go on top of the colour.
            if (previous) (*previous)(canvas, context);
            if (background.paints_color) paint_canvas_color(canvas, frame, background);
            if (background.layers) {
                // The page area is the layers' positioning and painting area: every page shows the whole image
                // placement again, as a page of its own.
                paint::BoxDecorationGeometry geometry;
                geometry.box = frame;
                paint::paint_box_decorations(canvas, *background.layers, geometry, frame, paint::CornerRadii{});
            }
        });
}

// Walks the commands in drawing order and goes into form bodies, counting what it finds there for
// the page that defines the form. Pages must be passed in ascending order for the map to hold the
// first page of each owner.
void assign_owner_ids(const core::CommandList& commands, std::uint32_t page, OwnerPages& owners) {
    for (const core::DrawCommand& command : commands) {
        if (const auto* meta = command.get_if<core::cmd::Meta>()) {
            // try_emplace keeps an existing entry: an owner drawn on pages 2 and 3 stays on page
            // 2.
            if (meta->key == core::kOwnerIdKey && !meta->value.empty()) owners.try_emplace(meta->value, page);
        } else if (const auto* form = command.get_if<core::cmd::DefineForm>()) {
            assign_owner_ids(form->body(), page, owners);
        } else if (const auto* isolated = command.get_if<core::cmd::DefineIsolatedForm>()) {
            assign_owner_ids(isolated->commands, page, owners);
        }
    }
}

// A fingerprint for telling whether two passes gave the same layout. It starts from the page size
// and takes in the text form of every page's commands, so a moved or changed command is expected
// to change it; equal values are taken as equal layouts.
std::uint64_t layout_signature(const core::Document& document) {
    // Page by page into one reused buffer: the text of a whole document would be held at once otherwise.
    const core::Pt size[] = {document.page_size.width, document.page_size.height};
    std::uint64_t signature = core::stable_text_hash(core::milli_list_value(size));
    std::string text;
    for (const core::Page& page : document.pages) {
        text.clear();
        // Packed pages are expanded for reading only; the document itself is left as it was.
        core::append_text_form(text, page.packed ? core::page_commands(page) : page.commands);
        const std::uint64_t page_hash = core::stable_text_hash(text);
        // Each step depends on the signature so far, so the order of the pages counts as well as
        // their content. The unsigned arithmetic wraps on overflow, which is well defined.
        signature = (signature ^ page_hash) * 0x100000001b3ull + (signature >> 29);
    }
    return signature;
}

// Runs up to pass_limit passes of story, pagination and page finishing, and returns the pages of
// the last pass that ran, settled or not. With `owned_dom` the caller lends its handle, which is
// reset once the last allowed pass has built its story; `source` must then not be used again. An
// error in any pass ends the stage at once, without the strategy records.
core::Result<LayoutResult, EngineError> layout_document(const EngineState& engine, std::uint32_t doc_index,
                                                        HtmlSource source,
                                                        const std::vector<paginate::PageTemplate>& templates,
                                                        const DocumentStylesheet& stylesheet,
                                                        font::GlyphReport* glyphs, const StoryBuilder& stories,
                                                        std::shared_ptr<const std::set<std::string>> running_names,
                                                        html_dom::DomHandle* owned_dom) {
    const auto stage_start = Clock::now();
    // Only tagged output reads what names a sliced surface's tags (and a render-time trace, which installs its own
    // choice around the whole render first).
    const flowable::ScopedTagPieceNames tag_piece_names(pdf::profile_is_tagged(engine.pdf.pdf_profile)
                                                            ? flowable::TagPieceNames::Written
                                                            : flowable::TagPieceNames::Omitted);
    const bool lazy = engine.layout_strategy == LayoutStrategy::Lazy;
    const bool target_counter = stylesheet.uses_target_counter;
    // Eager layout normally takes one pass and lazy layout up to lazy_max_passes, with 0 raised to
    // 1. Target counters need page numbers from an earlier pass, so they raise the limit to at
    // least 4: lazy with 2 gives 4, lazy with 6 stays at 6.
    const std::uint32_t base = lazy ? std::max<std::uint32_t>(engine.lazy_max_passes, 1) : 1;
    const std::uint32_t pass_limit = target_counter ? std::max<std::uint32_t>(base, 4) : base;
    // With target counters the time budget is ignored, since stopping early could leave page
    // numbers from an outdated layout.
    const bool budget_applies = lazy && !target_counter;

    // One DOM serves the canvas background and every pass: story building only reads it, so a later pass gets the
    // same story input from it as from a fresh parse of the same text.
    html_dom::DomHandle parsed;
    const html_dom::DomNode* document = nullptr;
    if (const auto* text = std::get_if<std::string_view>(&source)) {
        parsed = parse_document(engine, *text);
        document = parsed.get();
    } else {
        document = std::get<const html_dom::DomNode*>(source);
    }
    // A copy, because the painters and root-dependent templates below belong to this document,
    // while `templates` may serve others.
    std::vector<paginate::PageTemplate> base_templates = templates;
    // Margin boxes and var() in page rules read the root element's computed style, which rules other than plain
    // `:root` and `html` ones (and its style attribute) may set: such a document gets templates of its own.
    if (stories.root_page_context) {
        // Both steps may decline: without a root context, or without templates made for it, the
        // shared templates stay in use.
        if (const auto root = stories.root_page_context(engine, *document, stylesheet)) {
            if (auto own = page_templates_for_root(engine, stylesheet, *root)) base_templates = std::move(*own);
        }
    }
    if (stories.canvas_background) {
        if (const auto background = stories.canvas_background(engine, *document, stylesheet)) {
            // Must follow the template replacement above, or the new templates would lack the
            // background. The first frame of each template is the painted area, so a template
            // without frames is skipped.
            for (paginate::PageTemplate& t : base_templates) {
                if (t.frames.empty()) continue;
                t.background_painter = canvas_background_painter(t.frames.front(), *background, t.background_painter);
            }
        }
    }

    const std::optional<std::uint32_t> doc_id =
        engine.debug_log ? std::optional<std::uint32_t>(doc_index) : std::nullopt;
    double story_ms = 0;
    double layout_ms = 0;
    std::uint32_t passes = 0;
    bool converged = false;
    bool budget_hit = false;
    std::optional<core::Document> kept;
    std::optional<std::uint64_t> previous_signature;
    std::shared_ptr<const OwnerPages> previous_owners = std::make_shared<const OwnerPages>();
    std::optional<font::GlyphReport> kept_glyphs;
    // What the kept pass's drawing cut off at page feet (flowable/layout_losses.h).
    std::vector<flowable::LayoutLoss> kept_losses;

    for (std::uint32_t p = 0; p < pass_limit; ++p) {
        // Checked only between passes: the first pass always runs, and a running pass is never cut
        // short. With a budget of 50 ms and a first pass of 80 ms, the stage stops with one pass
        // and budget_hit set.
        if (p > 0 && budget_applies && elapsed_ms(stage_start) >= engine.lazy_budget_ms) {
            budget_hit = true;
            break;
        }
        const auto story_start = Clock::now();
        // A fresh report for each pass, so glyphs met in several passes are not counted again.
        std::optional<font::GlyphReport> pass_glyphs;
        if (glyphs != nullptr) pass_glyphs.emplace();
        StoryRequest request;
        request.document = document;
        request.stylesheet = &stylesheet;
        request.glyphs = pass_glyphs ? &*pass_glyphs : nullptr;
        // The first pass gets an empty map, and each later pass gets the pages its predecessor
        // found.
        if (target_counter) request.owner_pages = previous_owners;
        // Earlier passes hand over nothing, because a following pass may still need the complete
        // tree. A caller that passed only a node keeps its tree whole.
        request.doc_id = doc_id;
        // The last pass may give back the converted part of a tree this stage owns, which goes after it anyway.
        if (p + 1 == pass_limit) request.handed_over = parsed ? parsed : owned_dom != nullptr ? *owned_dom : nullptr;
        std::optional<PerfSink> span_log;
        if (engine.perf_log) span_log.emplace(engine.perf_log, doc_id);
        auto story = [&] {
            // Story building writes its trace records to the same log as the layout spans.
            flowable::ScopedLayoutSpanLog scope(span_log ? &*span_log : nullptr);
            return stories.build(engine, request);
        }();
        // The request holds a handle of its own; left in place, it would keep the tree alive past
        // the resets below.
        request.handed_over.reset();
        if (!story.ok()) return std::move(story.error());
        // The story copies what it needs of the DOM: after the last pass's story the tree would only be memory
        // held through pagination and the PDF writing.
        if (p + 1 == pass_limit) {
            parsed.reset();
            if (owned_dom != nullptr) owned_dom->reset();
            document = nullptr;
        }
        story_ms += elapsed_ms(story_start);
        ++passes;

        paginate::DocTemplate doc_template;
        doc_template.document_index = doc_id;
        // Copied rather than moved, since the decorations below and later passes read the same
        // templates.
        doc_template.page_templates = base_templates;
        doc_template.story = std::move(story.value());
        doc_template.debug_log = engine.debug_log;
        doc_template.running_names = running_names;

        const auto layout_start = Clock::now();
        std::vector<flowable::LayoutLoss> pass_losses;
        core::Result<paginate::PageBuildResult, paginate::PaginationError> built = [&] {
            flowable::ScopedLayoutSpanLog scope(span_log ? &*span_log : nullptr);
            // Losses are gathered only when a debug log will report them.
            const flowable::LayoutLossScope losses(engine.debug_log ? &pass_losses : nullptr);
            return paginate::build_pages(std::move(doc_template));
        }();
        if (!built.ok()) return pagination_error(std::move(built.error()));
        paginate::PageBuildResult& pages = built.value();
        // Page finishing (overflow fragments, shrinking) comes before the decorations.
        ShrinkDebugSink shrink_debug;
        if (engine.page_shrink_debug) {
            shrink_debug = [](std::string_view line) {
                // One trailing line feed is removed, so the sink gets the bare line.
                if (line.ends_with('\n')) line.remove_suffix(1);
                standard_error_trace_sink().write_trace(line);
            };
        }
        // Finishing may change the pages, so it has to come before both the decorations and the
        // signature, which must describe the final pages.
        finish_laid_out_pages(pages.document, shrink_debug);
        paginate::decorate_pages(pages.document, base_templates, pages.running_content, pages.page_stats);
        layout_ms += elapsed_ms(layout_start);

        // Only a lazy layout compares passes by their signature; an eager one stops after this pass anyway.
        const std::uint64_t signature = lazy ? layout_signature(pages.document) : 0;
        // The owners' pages feed target-counter(..., page) only: without it no page is read for them.
        auto owners = std::make_shared<OwnerPages>();
        if (target_counter) {
            core::CommandList scratch;
            // Page numbers start at 1. `scratch` is lent to each read, so one list can serve all
            // pages.
            for (std::size_t i = 0; i < pages.document.pages.size(); ++i) {
                assign_owner_ids(core::read_page_commands(pages.document.pages[i], scratch),
                                 saturating_count(i + 1), *owners);
            }
        }
        // Replaced together with `kept` below, so the glyph report and the losses describe the
        // returned pages and not a superseded pass.
        kept_glyphs = std::move(pass_glyphs);
        kept_losses = std::move(pass_losses);
        // The first pass never counts as equal when target counters are used, even if no owner was
        // found: its counters were built without any page numbers to show.
        const bool owners_equal = !target_counter || (p > 0 && *owners == *previous_owners);
        const bool same_signature = p > 0 && previous_signature == signature;
        kept = std::move(pages.document);
        // Eager layout without target counters stops after its first pass. Eager layout with them
        // stops when the owner pages repeat, lazy layout without them when the signature repeats,
        // and lazy layout with them needs both. A lazy layout limited to one pass therefore always
        // reports converged as false.
        if ((same_signature || !lazy) && owners_equal) {
            converged = true;
            break;
        }
        previous_signature = signature;
        previous_owners = std::move(owners);
    }
    const double elapsed = elapsed_ms(stage_start);

    if (engine.debug_log) {
        engine.debug_log->write_line(JsonLine()
                                         .str("type", "jit.layout_strategy")
                                         .uint("doc_id", doc_index)
                                         .str("strategy", lazy ? "lazy" : "eager")
                                         .uint("pass_limit", pass_limit)
                                         .uint("passes", passes)
                                         .boolean("converged", converged)
                                         .millis("budget_ms", engine.lazy_budget_ms)
                                         .millis("elapsed_ms", elapsed)
                                         .boolean("budget_hit", budget_hit)
                                         .finish());
        engine.debug_log->add_count("jit.layout.strategy", 1);
        if (lazy && !converged) engine.debug_log->add_count("jit.known_loss.lazy_layout_no_convergence", 1);
        for (const flowable::LayoutLoss& loss : kept_losses) {
            JsonLine line;
            line.str("type", "jit.known_loss").uint("doc_id", doc_index).str("code", loss.code);
            if (!loss.element.empty()) line.str("element", loss.element);
            line.uint("page", loss.page);
            if (!loss.flowable.empty()) line.str("flowable", loss.flowable);
            // Thousandths of a point become points: a loss of 1500 is logged as 1.5.
            line.num("cut_off_pt", double(loss.lost_milli) / 1000.0);
            engine.debug_log->write_line(line.finish());
            std::string counter = "jit.known_loss.";
            // Only ASCII capitals are lowered, so the counter name does not depend on the locale.
            // The log line above keeps the code as it was given.
            for (char c : loss.code) counter += (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
            engine.debug_log->add_count(counter, 1);
        }
    }
    if (engine.perf_log) {
        engine.perf_log->write_span("layout.strategy", doc_id, elapsed);
        engine.perf_log->write_counts("layout.strategy", doc_id,
                                      {{"passes", passes},
                                       {"pass_limit", pass_limit},
                                       {"converged", converged ? 1u : 0u},
                                       {"budget_hit", budget_hit ? 1u : 0u}});
    }
    // Overwrites the caller's report instead of adding to it; it comes from the kept pass alone.
    if (glyphs != nullptr) *glyphs = kept_glyphs ? std::move(*kept_glyphs) : font::GlyphReport{};
    // The limit is at least 1 and the budget cannot stop the first pass, so `kept` is filled as
    // long as both rules hold. The check guards the dereference below.
    if (!kept) return EngineError::invalid_configuration("layout pass budget prevented any layout pass");
    return LayoutResult{story_ms, layout_ms, std::move(*kept)};
}

// Copies the engine's operations into a specification and evaluates it over the laid-out pages. An
// engine without a paginated context gives nothing, which differs from page data that is empty.
std::optional<page_data::PageData> collect_engine_page_data(const EngineState& engine,
                                                            const std::vector<core::Page>& pages) {
    if (!engine.paginated_context) return std::nullopt;
    page_data::PageDataSpec spec;
    for (const auto& [key, op] : *engine.paginated_context) {
        const auto kind = op.kind == PaginatedContextOp::Kind::Count ? page_data::PageDataOp::Kind::Count
                          : op.kind == PaginatedContextOp::Kind::Sum ? page_data::PageDataOp::Kind::Sum
                                                                     : page_data::PageDataOp::Kind::Every;
        spec.emplace(key, page_data::PageDataOp{kind, op.scale});
    }
    return paginate::collect_page_data(pages, spec);
}

// Runs parsing, layout, plan and finalize for one document. `styles` is only read, so one prepared
// set can serve several documents; `doc_index` labels the log records and the plan.
core::Result<RenderOutput, EngineError> run_render_pipeline(const EngineState& engine, std::uint32_t doc_index,
                                                            HtmlSource source, const PreparedStyles& styles,
                                                            font::GlyphReport* glyphs, const StoryBuilder& stories) {
    // A text source is parsed here, once: the asset check and the layout stage read the same DOM.
    html_dom::DomHandle parsed;
    if (const auto* text = std::get_if<std::string_view>(&source)) {
        parsed = parse_document(engine, *text);
        std::function<void(std::string_view)> write_line;
        if (engine.debug_log) {
            write_line = [log = engine.debug_log](std::string_view line) { log->write_line(line); };
        }
        html_dom::check_html_assets(write_line, doc_index, parsed);
        // From here on both kinds of source are a node. `parsed` still owns the tree, and this
        // pointer is valid only as long as it does.
        source = HtmlSource(static_cast<const html_dom::DomNode*>(parsed.get()));
    }
    // Lending the handle lets layout free the tree before pagination of its last pass. Neither
    // `source` nor `parsed` may be read after this call.
    auto laid_out = layout_document(engine, doc_index, source, *styles.page_templates, *styles.stylesheet, glyphs,
                                    stories, styles.running_names, parsed ? &parsed : nullptr);
    if (!laid_out.ok()) return std::move(laid_out.error());
    LayoutResult& layout = laid_out.value();

    // The plan stage: page data, then the watermark and page decorations as layers over and under the pages.
    const auto plan_start = Clock::now();
    // Moves only the document out; the timings in `layout` are still read by the records below.
    core::Document laid = std::move(layout.document);
    std::optional<page_data::PageData> data = collect_engine_page_data(engine, laid.pages);
    // Bound pages serve the counts only; entries that report bindings bind the finished document again.
    std::size_t binding_count = 0;
    {
        // The block ends the life of the bound pages as soon as they are counted, before the plan
        // needs memory. A binding error fails the render even though only the count is used.
        auto bindings = bind_document_templates(engine.template_binding, laid);
        if (!bindings.ok()) return std::move(bindings.error());
        if (bindings.value()) binding_count = bindings.value()->size();
    }
    // Reads the laid-out pages and the page data, so it must run before build_doc_plan takes the
    // pages. Glyphs are passed on, so the report can also cover the watermark text.
    WatermarkPlan layers = plan_watermark(engine, laid, *styles.stylesheet, data ? &*data : nullptr, glyphs);
    const double plan_ms = elapsed_ms(plan_start);
    const auto finalize_start = Clock::now();
    // The metrics count the overlay and the plan, which the finalize step consumes: with a debug log, a copy of
    // the overlay is kept and the plan's counts are taken as it is made.
    LayerPages overlay_copy;
    std::optional<DocPlanCounts> plan_counts;
    // Has to precede the call below, which moves the overlay away.
    if (engine.debug_log) overlay_copy = layers.overlay;
    // The plan keeps its own copy of the page data; the caller gets the original.
    core::Document finished = build_doc_plan(engine, doc_index, std::move(laid), std::move(layers.overlay),
                                             std::move(layers.background), data ? *data : page_data::PageData{},
                                             engine.debug_log ? &plan_counts : nullptr);
    std::optional<double> finalize_ms;
    if (engine.debug_log) {
        finalize_ms = elapsed_ms(finalize_start);
        JitMetricsInput metrics;
        metrics.doc_index = doc_index;
        metrics.times = JitStageTimes{layout.story_ms, layout.layout_ms, plan_ms, finalize_ms};
        metrics.mode = engine.jit_mode;
        metrics.pdf_version = engine.pdf.pdf_version;
        metrics.pdf_profile = engine.pdf.pdf_profile;
        // The metrics hold views and pointers to the pages, overlay copy, counts and page data,
        // all of which must stay alive and unmoved until write_jit_metrics returns.
        metrics.pages = finished.pages;
        if (overlay_copy) metrics.overlay_pages = std::span<const core::CommandList>(*overlay_copy);
        if (plan_counts) metrics.plan = &*plan_counts;
        if (data) metrics.page_data = &*data;
        write_jit_metrics(*engine.debug_log, metrics);
    }
    if (engine.perf_log) {
        const std::optional<std::uint32_t> id = doc_index;
        engine.perf_log->write_span("story", id, layout.story_ms);
        engine.perf_log->write_span("layout", id, layout.layout_ms);
        engine.perf_log->write_span("plan", id, plan_ms);
        // Finalizing is timed only with a debug log, so a perf log alone gets no such span.
        if (finalize_ms) engine.perf_log->write_span("finalize", id, *finalize_ms);
        std::uint64_t commands = 0;
        for (const core::Page& page : finished.pages) commands += core::page_command_count(page);
        engine.perf_log->write_counts(
            "doc", id, {{"pages", finished.pages.size()}, {"commands", commands}, {"template_bindings", binding_count}});
    }
    // Comes after the records, which still read the finished pages and the data.
    return RenderOutput{std::move(finished), std::move(data)};
}

core::Result<core::Document, EngineError> run_single_document_pipeline(const EngineState& engine,
                                                                       std::string_view html,
                                                                       const PreparedStyles& styles) {
    auto output = run_render_pipeline(engine, 0, HtmlSource(html), styles, nullptr);
    if (!output.ok()) return std::move(output.error());
    return std::move(output.value().document);
}

// Returns pages whose command lists can be read directly, unlike the packed pages the other
// entries pass to the writer. No PDF is written.
core::Result<core::Document, EngineError> render_document_pages(const EngineState& engine, std::string_view html,
                                                                std::string_view css) {
    // The traces read the commands as drawn, positions included, whatever the profile.
    const flowable::ScopedTagPieceNames tag_piece_names(flowable::TagPieceNames::Written);
    auto styles = prepare_styles(engine, css, 0);
    if (!styles.ok()) return std::move(styles.error());
    auto document = run_single_document_pipeline(engine, html, styles.value());
    // On an error there are no pages to unpack, and the error is returned as it is.
    if (document.ok()) core::unpack_pages(document.value().pages);
    return document;
}

core::Result<void, EngineError> write_document_pdf(const EngineState& engine, const core::Document& document,
                                                   std::vector<std::uint8_t>& out) {
    pdf::HashedOutput output;
    auto written = pdf::write_pdf_bytes(document, engine_font_source(engine), engine.pdf,
                                        writer_logs(engine), output);
    if (!written.ok()) return EngineError::io(written.error().message);
    // `out` is replaced only on success; after a failed write it still holds what the caller had
    // in it.
    out = std::move(output.bytes);
    return {};
}

core::Result<std::uint64_t, EngineError> write_pdf_stream_for_engine(const EngineState& engine,
                                                                     const core::Document& document,
                                                                     pdf::PdfByteStream& stream) {
    auto written = pdf::write_pdf_stream(document, engine_font_source(engine), engine.pdf,
                                         writer_logs(engine), stream);
    if (!written.ok()) return EngineError::io(written.error().message);
    return written.value();
}

// Styles, layout and writing for one document with index 0. The first error ends the call, and the
// debug summary is written only after a complete PDF.
core::Result<std::vector<std::uint8_t>, EngineError> render_to_buffer(const EngineState& engine,
                                                                      std::string_view html, std::string_view css) {
    auto styles = prepare_styles(engine, css, 0);
    if (!styles.ok()) return std::move(styles.error());
    auto document = run_single_document_pipeline(engine, html, styles.value());  // pages stay packed
    if (!document.ok()) return std::move(document.error());
    std::vector<std::uint8_t> bytes;
    auto written = write_document_pdf(engine, document.value(), bytes);
    if (!written.ok()) return std::move(written.error());
    write_debug_summary(engine, "render_to_buffer");
    return bytes;
}

// Adds the commands of each overlay page after those of the page with the same index, so they are
// drawn on top. If the page counts differ, nothing is changed at all: 3 pages with 2 overlay pages
// stay as they are.
void append_overlay_commands(std::vector<core::Page>& pages, const std::vector<core::Page>& overlay) {
    if (pages.size() != overlay.size()) return;
    for (std::size_t i = 0; i < pages.size(); ++i) {
        // The page must be unpacked first, so that its own commands are in the list before the
        // overlay is appended to it.
        core::unpack_page(pages[i]);
        const core::CommandList added = core::page_commands(overlay[i]);
        pages[i].commands.insert(pages[i].commands.end(), added.begin(), added.end());
    }
}

}  // namespace quirewell::engine
