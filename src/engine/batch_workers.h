#pragma once

// The bodies that the render-many pipeline's workers run for each document of a batch. The plain body runs the
// whole pipeline and sends the finished document; the plan-and-replay body (the engine's PlanAndReplay mode)
// runs the pipeline up to the plan and sends the document rebuilt from the plan alone. Both send one message per
// document, tagged with its index, into the pipeline's bounded channel; a pipeline error travels as that
// document's result, and a channel whose receiver has gone drops the message silently.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "core/document.h"
#include "core/result.h"
#include "engine/doc_plan.h"
#include "engine/engine_error.h"
#include "engine/render_pipeline.h"
#include "page_data/page_data.h"
#include "parallel/channel.h"

namespace quirewell::engine {

struct EngineState;

// One document's outcome as the ordered writer receives it.
struct BatchWorkerMessage {
    std::uint32_t index = 0;
    core::Result<core::Document, EngineError> result = EngineError{};
    std::optional<page_data::PageData> page_data;  // only when the context keeps page data
};

// The pipeline's send statistics, shared by every worker; atomic additions only.
struct BatchSendStats {
    std::atomic<std::uint64_t> send_wait{0};     // nanoseconds spent in sends, summed
    std::atomic<std::uint64_t> send_count{0};    // sends made
    std::atomic<std::uint64_t> send_blocked{0};  // sends that waited more than 1 ms
};

// What the bodies share, read only (the statistics excepted); everything is borrowed from the pipeline.
struct BatchWorkerContext {
    const EngineState* engine = nullptr;
    const PreparedStyles* styles = nullptr;  // one preparation for the whole batch
    parallel::Sender<BatchWorkerMessage>* sender = nullptr;
    BatchSendStats* stats = nullptr;
    bool keep_page_data = false;  // the messages carry each document's page data
};

// Adds one send that took `elapsed` to the statistics: its nanoseconds to send_wait, 1 to send_count, and 1 to
// send_blocked when it took more than one millisecond (exactly 1 ms is not blocked).
void record_send_wait(BatchSendStats& stats, std::chrono::nanoseconds elapsed);

// The plain body: the whole pipeline (page data dropped), then one timed send.
void batch_worker_render(const BatchWorkerContext& context, std::uint32_t index, std::string_view html);

// The plan-and-replay body: the pipeline up to the plan, every page rebuilt from the plan, then one send (not
// timed). A plan stage that made no plan is the io error "jit plan missing in PlanAndReplay mode".
void batch_worker_plan_and_replay(const BatchWorkerContext& context, std::uint32_t index, std::string_view html);

// A document of `page_size` with one page per command list, in order (the lists are moved in).
core::Document document_from_page_lists(core::Size page_size, std::vector<core::CommandList> lists);

// What the pipeline stops with when the pages are to be rebuilt from the plan later: the laid-out document, its
// page data, the layers of the watermark plan and the plan (absent when the engine's mode makes none).
struct PlanStageResult {
    core::Document laid_out;
    std::optional<page_data::PageData> page_data;
    LayerPages overlay;
    LayerPages background;
    std::optional<DocPlan> plan;
};

// The pipeline without the HTML asset check and without the finalize step; "jit.metrics" is written after the
// plan with a null finalize time and the laid-out pages' counts, and the performance log gets the "story",
// "layout" and "plan" spans.
core::Result<PlanStageResult, EngineError> run_render_pipeline_for_replay(const EngineState& engine,
                                                                          std::uint32_t doc_index,
                                                                          std::string_view html,
                                                                          const PreparedStyles& styles,
                                                                          font::GlyphReport* glyphs);

}  // namespace quirewell::engine
