#include "engine/reflow_batch_render.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <utility>

#include "core/document.h"
#include "core/text.h"
#include "engine/compiled_flow_program.h"
#include "engine/compiled_flow_replay.h"
#include "engine/engine_state.h"
#include "engine/logs.h"
#include "engine/render_pipeline.h"
#include "pdf/hashed_output.h"
#include "pdf/pdf_fonts.h"
#include "pdf/pdf_paint_program.h"
#include "pdf/pdf_sink.h"

namespace quirewell::engine {
namespace {

using html_dom::DomHandle;
using html_dom::DomNode;
using html_dom::DomNodeKind;

constexpr std::string_view kNoReflowSlots = "compiled document has no reflow-capable {{slot}} text bindings";
constexpr std::size_t kReflowFileBufferBytes = 1'048'576;
// The in-memory batch reserves 4 KiB a record up front, but never more than this: the buffer grows as it fills.
constexpr std::uint64_t kReflowMaxReservedBytes = 64ull << 20;

EngineError reflow_io(const core::Error& error) { return EngineError::io(error.message); }

std::uint32_t saturate_u32(std::uint64_t value) { return value > 0xFFFFFFFFull ? 0xFFFFFFFFu : std::uint32_t(value); }

// ---- one record -----------------------------------------------------------------------------------------------

// A record the compiled flow's programs cannot serve: a fresh layout of its substituted document, written as a
// document of its own.
core::Result<ReflowRecordOutput, EngineError> lay_out_record(const CompiledFlow& flow, const AlignedColumns& columns,
                                                             std::uint32_t record) {
    FlowScratch scratch = new_flow_scratch(flow);
    if (core::Result<void, std::string> bound = wrap_trusted_binding_fragment(scratch, columns, record); !bound) {
        return EngineError::invalid_configuration(std::move(bound.error()));
    }
    QW_TRY_ASSIGN(RenderOutput output,
                  run_render_pipeline(*flow.engine.state, 0,
                                      HtmlSource(static_cast<const DomNode*>(scratch.document.get())), flow.styles,
                                      nullptr));
    ReflowRecordOutput out;
    out.display = std::make_shared<const core::Document>(std::move(output.document));
    return out;
}

// The record a test asks a worker to fault on (test build only); -1 for none.
std::atomic<std::int64_t> g_fault_record{-1};

// A worker thread's own state for the flow's programs: its scratch DOM and the glyphs it has reported. Kept for
// every record the thread takes; the thread ends with the batch.
struct WorkerFlowState {
    const CompiledFlow* flow = nullptr;
    FlowScratch scratch;
    FlowWorkerCache seen;
};

// The record through the flow's programs (a cached variant, or one compiled from this record), its pages
// prebuilt from the writer's paint programs when every page has one its texts fit. A record the road refuses
// (a binding it cannot make, a layout error) is laid out afresh, which reports the error a fresh render gives.
core::Result<ReflowRecordOutput, EngineError> serve_record(const CompiledFlow& flow, const AlignedColumns& columns,
                                                           std::uint32_t record, const pdf::PaintProgramCache& cache,
                                                           const pdf::PdfDocumentOptions& options) {
    if (g_fault_record.load(std::memory_order_relaxed) == std::int64_t(record)) {
        throw core::InternalFault("injected reflow worker fault");
    }
    thread_local std::optional<WorkerFlowState> state;
    if (!state || state->flow != &flow) {
        state.emplace();
        state->flow = &flow;
        state->scratch = new_flow_scratch(flow);
    }
    auto instance = compile_flow_program(flow, record, state->scratch, state->seen, columns);
    if (!instance.ok() || !instance.value().program || !instance.value().program->document ||
        instance.value().page_runs.size() != instance.value().program->document->pages.size()) {
        return lay_out_record(flow, columns, record);
    }
    FlowInstance& served = instance.value();
    ReflowRecordOutput out;
    out.display = served.program->document;
    out.display_id = display_identity(out.display);
    out.page_overrides = std::move(served.page_runs);
    out.slot_fonts = std::move(served.new_glyph_texts);
    auto prebuilt = pdf::prebuild_record_pages(cache, out.display_id, *out.display, out.page_overrides, options);
    if (prebuilt.ok() && prebuilt.value()) out.encoded_pages = std::move(*prebuilt.value());
    return out;
}

// The font uses a following batch registers before it uses the programs it carries over: one per font of the
// writer's table, in registration order (by object number), with a copy of its used glyphs and the index of the
// last page written before the font was registered.
std::shared_ptr<const std::vector<pdf::PageFontUse>> page_font_uses_of(const pdf::PdfWriter& writer) {
    std::vector<const pdf::FontResource*> fonts;
    fonts.reserve(writer.font_resources.size());
    for (const auto& [key, font] : writer.font_resources) fonts.push_back(&font);
    std::sort(fonts.begin(), fonts.end(),
              [](const pdf::FontResource* a, const pdf::FontResource* b) { return a->first_object < b->first_object; });
    auto uses = std::make_shared<std::vector<pdf::PageFontUse>>();
    uses->reserve(fonts.size());
    for (const pdf::FontResource* font : fonts) {
        const auto below = std::count_if(writer.page_ids.begin(), writer.page_ids.end(),
                                         [font](pdf::ObjectId page) { return page < font->first_object; });
        pdf::PageFontUse use;
        use.family = std::make_shared<const std::string>(font->family);
        use.glyphs = std::make_shared<const std::map<std::uint16_t, std::string>>(font->glyph_usage);
        use.page_index = below > 0 ? std::uint32_t(below - 1) : 0;
        uses->push_back(std::move(use));
    }
    return uses;
}

// The batch over a writer's sink: `finish` runs after the last record (the file instance flushes its buffer
// there). Returns the PDF's byte count.
template <typename MakeSink>
core::Result<std::uint64_t, EngineError> run_reflow_batch(const CompiledDocument& compiled, const CompiledFlow& flow,
                                                          const AlignedColumns& columns, ReflowCompression compression,
                                                          std::size_t worker_threads, MakeSink&& make_sink,
                                                          ReflowBatchReport& report) {
    const auto start = std::chrono::steady_clock::now();
    if (!flow.styles.page_templates || flow.styles.page_templates->empty()) return EngineError{};
    pdf::PdfDocumentOptions options = compiled.pdf_options;
    options.compression_compact = compression == ReflowCompression::Compact;
    auto created = pdf::PdfWriter::create(compiled.document->page_size, compiled.fonts, std::move(options),
                                          compiled.logs, make_sink());
    if (!created.ok()) return reflow_io(created.error());
    pdf::PdfWriter& writer = created.value();

    // The paint programs of the last batch of this row count, else a fresh cache.
    std::shared_ptr<pdf::PaintProgramCache> cache;
    {
        std::lock_guard lock(flow.caches->batch_mutex);
        if (flow.caches->batch && flow.caches->batch->first == columns.rows) cache = flow.caches->batch->second;
    }
    report.started_from_carried_cache = cache != nullptr;
    if (!cache) cache = std::make_shared<pdf::PaintProgramCache>();

    const ReflowBatchShape shape = reflow_batch_shape(
        columns.rows, worker_threads != 0 ? worker_threads : parallel::effective_worker_count());
    std::uint32_t pages = 0;
    const pdf::PdfDocumentOptions worker_options = writer.options;  // the workers' copy: compression settings
    const pdf::PaintProgramCache& programs = *cache;
    auto compute = [&flow, &columns, &programs, &worker_options](std::uint32_t record) {
        return serve_record(flow, columns, record, programs, worker_options);
    };
    auto write = [&writer, &cache, &pages](std::uint32_t record,
                                          ReflowRecordOutput output) -> core::Result<void, EngineError> {
        pages = saturate_u32(std::uint64_t(pages) + output.display->pages.size());
        auto written = write_reflow_record(writer, *cache, record, std::move(output));
        if (!written.ok()) return reflow_io(written.error());
        return {};
    };
    ReflowBatchOutcome outcome = coordinate_reflow_batch<ReflowRecordOutput>(shape, compute, write);
    if (outcome.fault) std::rethrow_exception(outcome.fault);
    if (outcome.error) return std::move(*outcome.error);

    std::shared_ptr<pdf::PaintProgramCache> next = pdf::clone_shared_registry_entries(*cache, page_font_uses_of(writer));
    auto finished = pdf::finish_pdf_document(writer);
    if (!finished.ok()) return reflow_io(finished.error());
    if (auto flushed = writer.sink.flush(); !flushed.ok()) return reflow_io(flushed.error());
    {
        std::lock_guard lock(flow.caches->batch_mutex);
        flow.caches->batch.emplace(columns.rows, std::move(next));
    }
    report.stats = ReflowBatchStats{columns.rows,          pages, shape.workers, shape.capacity,
                                    saturate_u32(finished.value()),
                                    compression == ReflowCompression::Compact ? 1u : 0u};
    if (const std::shared_ptr<PerfLog>& log = flow.engine.state->perf_log) {
        const auto elapsed = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start);
        log->write_span("compile.reflow.batch", std::nullopt, elapsed.count());
        const ReflowBatchStats& s = report.stats;
        log->write_counts("compile.reflow.batch", std::nullopt,
                          {{"records", s.records},
                           {"pages", s.pages},
                           {"workers", s.workers},
                           {"buffer_cap", s.buffer_cap},
                           {"bytes", s.bytes},
                           {"compression_compact", s.compression_compact}});
    }
    return finished.value();
}

struct CheckedReflow {
    std::shared_ptr<const CompiledFlow> flow;
    AlignedColumns columns;
};

core::Result<CheckedReflow, EngineError> check_reflow(const CompiledDocument& compiled, const BindingColumns& columns) {
    QW_TRY_ASSIGN(std::shared_ptr<const CompiledFlow> flow, require_reflow_bindings(compiled));
    QW_TRY_ASSIGN(AlignedColumns aligned, check_binding_columns(flow->reflow_binding_slots, columns, kNoReflowSlots));
    return CheckedReflow{std::move(flow), std::move(aligned)};
}

}  // namespace

void set_reflow_fault_record_for_tests(std::uint32_t record) { g_fault_record.store(record); }
void clear_reflow_fault_record_for_tests() { g_fault_record.store(-1); }

core::Result<std::vector<std::uint8_t>, EngineError> render_compiled_reflow_bindings_reported(
    const CompiledDocument& compiled, const BindingColumns& columns, ReflowCompression compression,
    std::size_t worker_threads, ReflowBatchReport& report) {
    QW_TRY_ASSIGN(CheckedReflow checked, check_reflow(compiled, columns));
    pdf::HashedOutput output;
    output.bytes.reserve(
        std::min<std::uint64_t>(std::uint64_t(checked.columns.rows) * 4096 + 65'536, kReflowMaxReservedBytes));
    QW_TRY(run_reflow_batch(compiled, *checked.flow, checked.columns, compression, worker_threads,
                            [&] { return pdf::PdfSink::memory(output); }, report));
    return std::move(output.bytes);
}

core::Result<std::vector<std::uint8_t>, EngineError> render_compiled_reflow_bindings(const CompiledDocument& compiled,
                                                                                     const BindingColumns& columns,
                                                                                     ReflowCompression compression,
                                                                                     std::size_t worker_threads) {
    ReflowBatchReport report;
    return render_compiled_reflow_bindings_reported(compiled, columns, compression, worker_threads, report);
}

core::Result<StagedCompiledRender, EngineError> render_compiled_reflow_bindings_to_staged_file(
    const CompiledDocument& compiled, const BindingColumns& columns, const std::string& output_path,
    StreamDigest digest, ReflowCompression compression, std::size_t worker_threads) {
    // The checks come before the output is touched, so a refused call leaves the caller's file as it was.
    QW_TRY_ASSIGN(CheckedReflow checked, check_reflow(compiled, columns));
    return write_compiled_to_staged_file(
        output_path, digest, [&](pdf::PdfByteStream& stream) -> core::Result<std::uint64_t, EngineError> {
            ReflowBatchReport report;
            return run_reflow_batch(compiled, *checked.flow, checked.columns, compression, worker_threads,
                                    [&] { return pdf::PdfSink::stream(stream, kReflowFileBufferBytes); }, report);
        });
}

}  // namespace quirewell::engine
