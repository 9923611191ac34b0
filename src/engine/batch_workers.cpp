/*
 * Renders one document of a batch on the calling worker and hands the outcome to the ordered
 * writer through the shared sender. The plain body forwards the pipeline's finished document. The
 * replay body calls the plan stage, keeps only its plan and page data, and paints each page again
 * from that plan. Workers share the engine, the styles and the sender through the borrowed
 * context, so everything it points to must outlive them; each message is local to its call.
 */
#include "engine/batch_workers.h"

#include <utility>

#include "engine/engine_state.h"
#include "engine/jit_metrics.h"
#include "engine/logs.h"
#include "engine/watermark_plan.h"
#include "parallel/parallel.h"

namespace quirewell::engine {
namespace {

using Clock = std::chrono::steady_clock;

double elapsed_ms(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// A failed send means the writer has gone: the message and its document are dropped, which is not an error.
void send_message(parallel::Sender<BatchWorkerMessage>& sender, BatchWorkerMessage message) {
    (void)sender.send(message);
}

}  // namespace

void record_send_wait(BatchSendStats& stats, std::chrono::nanoseconds elapsed) {
    // A zero or negative duration adds nothing to the wait but still counts as a send. For
    // example, 2,500,000 ns adds that amount to send_wait and 1 to both counters.
    const std::uint64_t ns = elapsed.count() > 0 ? std::uint64_t(elapsed.count()) : 0;
    // Relaxed order keeps each total exact but does not tie the three together: a reader running
    // alongside the workers can see the wait of a send that is not counted yet.
    stats.send_wait.fetch_add(ns, std::memory_order_relaxed);
    stats.send_count.fetch_add(1, std::memory_order_relaxed);
    if (ns > 1'000'000) stats.send_blocked.fetch_add(1, std::memory_order_relaxed);
}

void batch_worker_render(const BatchWorkerContext& context, std::uint32_t index, std::string_view html) {
    auto rendered = run_render_pipeline(*context.engine, index, HtmlSource(html), *context.styles, nullptr);
    // The default error only fills the result until one of the branches below replaces it.
    BatchWorkerMessage message{index, EngineError{}, std::nullopt};
    if (rendered.ok()) {
        message.result = std::move(rendered.value().document);
        if (context.keep_page_data) message.page_data = std::move(rendered.value().page_data);
    } else {
        message.result = std::move(rendered.error());
    }
    // The clock starts after rendering, so the statistics measure the hand-over to the channel and
    // not the work on the document.
    const auto start = Clock::now();
    send_message(*context.sender, std::move(message));
    const auto elapsed = std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start);
    if (context.stats != nullptr) record_send_wait(*context.stats, elapsed);
}

core::Document document_from_page_lists(core::Size page_size, std::vector<core::CommandList> lists) {
    core::Document document;
    document.page_size = page_size;
    document.pages.reserve(lists.size());
    for (core::CommandList& list : lists) document.pages.push_back(core::Page{std::move(list), std::nullopt});
    return document;
}

void batch_worker_plan_and_replay(const BatchWorkerContext& context, std::uint32_t index, std::string_view html) {
    const EngineState& engine = *context.engine;
    BatchWorkerMessage message{index, EngineError{}, std::nullopt};
    auto staged = run_render_pipeline_for_replay(engine, index, html, *context.styles, nullptr);
    if (!staged.ok()) {
        message.result = std::move(staged.error());
    } else if (!staged.value().plan) {
        message.result = EngineError::io("jit plan missing in PlanAndReplay mode");
    } else {
        // A reference into `staged`, which therefore has to stay alive until the pages are
        // painted.
        const DocPlan& plan = *staged.value().plan;
        std::vector<std::size_t> pages(plan.pages.size());
        // The map works on a list of items, so the items are the page numbers themselves: three
        // pages give 0, 1, 2.
        for (std::size_t i = 0; i < pages.size(); ++i) pages[i] = i;
        // Sequential inside a worker (the runner marks its thread), page order kept either way.
        std::vector<core::CommandList> lists = parallel::parallel_chunk_map(
            pages, [&](std::size_t, const std::size_t& page) {
                return paint_page_from_plan(plan, engine.debug_log.get(), page);
            });
        // The page size comes from the plan too; the laid-out document is not consulted.
        message.result = document_from_page_lists(plan.page_size, std::move(lists));
        if (context.keep_page_data) message.page_data = std::move(staged.value().page_data);
    }
    send_message(*context.sender, std::move(message));
}

core::Result<PlanStageResult, EngineError> run_render_pipeline_for_replay(const EngineState& engine,
                                                                          std::uint32_t doc_index,
                                                                          std::string_view html,
                                                                          const PreparedStyles& styles,
                                                                          font::GlyphReport* glyphs) {
    // No asset check here: the text goes straight to layout, which parses it once for all its passes.
    QW_TRY_ASSIGN(LayoutResult layout,
                  layout_document(engine, doc_index, HtmlSource(html), *styles.page_templates, *styles.stylesheet,
                                  glyphs, default_story_builder(), styles.running_names));
    // Times page data, watermark planning and plan emission together; the log writing below is
    // left out.
    const auto plan_start = Clock::now();
    PlanStageResult out;
    out.laid_out = std::move(layout.document);
    // Collected before the watermark is planned, because that step and the plan both read it.
    out.page_data = collect_engine_page_data(engine, out.laid_out.pages);
    WatermarkPlan layers = plan_watermark(engine, out.laid_out, *styles.stylesheet,
                                          out.page_data ? &*out.page_data : nullptr, glyphs);
    // With the mode Off the plan stays absent, which the replay body reports as an error.
    if (engine.jit_mode != JitMode::Off) {
        out.plan = emit_doc_plan(doc_index, out.laid_out, layers.background, layers.overlay,
                                 out.page_data ? *out.page_data : page_data::PageData{}, engine.debug_log.get(),
                                 *engine.font_registry);
    }
    // The layers are moved out only now, since emitting the plan still reads them.
    out.overlay = std::move(layers.overlay);
    out.background = std::move(layers.background);
    const double plan_ms = elapsed_ms(plan_start);
    if (engine.debug_log) {
        // Declared outside the metrics because they keep a pointer to it until they are written.
        const DocPlanCounts counts = out.plan ? doc_plan_counts(*out.plan) : DocPlanCounts{};
        JitMetricsInput metrics;
        metrics.doc_index = doc_index;
        metrics.times = JitStageTimes{layout.story_ms, layout.layout_ms, plan_ms, std::nullopt};
        metrics.mode = engine.jit_mode;
        metrics.pdf_version = engine.pdf.pdf_version;
        metrics.pdf_profile = engine.pdf.pdf_profile;
        metrics.pages = out.laid_out.pages;
        if (out.overlay) metrics.overlay_pages = std::span<const core::CommandList>(*out.overlay);
        if (out.plan) metrics.plan = &counts;
        if (out.page_data) metrics.page_data = &*out.page_data;
        write_jit_metrics(*engine.debug_log, metrics);
    }
    if (engine.perf_log) {
        const std::optional<std::uint32_t> id = doc_index;
        engine.perf_log->write_span("story", id, layout.story_ms);
        engine.perf_log->write_span("layout", id, layout.layout_ms);
        engine.perf_log->write_span("plan", id, plan_ms);
        // Sums the laid-out pages only, without the watermark layers: pages of 10 and 15 commands
        // log 25.
        std::uint64_t commands = 0;
        for (const core::Page& page : out.laid_out.pages) commands += core::page_command_count(page);
        engine.perf_log->write_counts(
            "doc", id, {{"pages", out.laid_out.pages.size()}, {"commands", commands}, {"template_bindings", 0}});
    }
    return out;
}

}  // namespace quirewell::engine
