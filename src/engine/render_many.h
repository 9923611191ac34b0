#pragma once

// The render-many pipeline: a batch of HTML documents that share one CSS text rendered on worker threads and
// streamed into one PDF in batch order, in the memory of about buffer_cap documents.
//
// The calling thread prepares the styles once, starts the PDF writer, and starts one producer thread. The
// producer runs W workers (W = the calling thread's worker count) that take document indexes from one shared
// counter, in index order, render each document with the engine's worker body and send the outcome through a
// bounded channel of capacity buffer_cap = min(4 x W, 256). The calling thread keeps a pending buffer ordered by
// index and writes each document as soon as every earlier one is written; an error outcome waits in the buffer
// like a document, so the error returned is always the lowest failing document's, whatever the worker count or
// the timing.
//
// Memory: no worker starts a document at or beyond written + buffer_cap (written: the documents already in the
// PDF), so at most buffer_cap finished documents wait, in the channel and the buffer together. Only in
// plan-and-replay mode with spilling on do the workers run ahead without that window; the pending documents past
// buffer_cap then wait in spill files instead of memory. No worker starts a document once an error is known for an
// earlier index, nor after the writer has stopped.
//
// Ordinary mode (jit mode off or plan) gathers PipelineStats: the timing line on standard error (QUIREWELL_TIMING
// "1") and the "batch.*" records of the perf log. Plan-and-replay mode with spilling on reports the spill totals
// ("jit.spill") in the debug log.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "engine/batch_render.h"
#include "engine/engine_error.h"
#include "page_data/page_data.h"

namespace quirewell::engine {

struct EngineState;
class PerfLog;

// For tests only: a document that waits before its render (to hold the writer back while later documents
// finish), and a document whose outcome is an error instead of its render.
struct RenderManyTestSettings {
    std::optional<std::uint32_t> slow_document;
    std::chrono::milliseconds slow_delay{0};
    std::optional<std::uint32_t> failing_document;
};

// What the pipeline takes from the process environment. Read by render_many_switches_from_environment on the
// thread that holds the interpreter lock (Python frees old environment entries while it holds it), never on a
// worker.
struct RenderManySwitches {
    bool timing = false;                    // QUIREWELL_TIMING is exactly "1" (ordinary mode only)
    bool spill = false;                     // QUIREWELL_JIT_SPILL is "1" or "true" in any ASCII letter case
    std::optional<std::string> spill_dir;   // QUIREWELL_JIT_SPILL_DIR when set to UTF-8; turns spilling on by itself
    std::optional<std::string> tmpdir;      // TMPDIR: where the run's spill directory goes without spill_dir
    RenderManyTestSettings test;  // all absent outside the tests

    // Whether plan-and-replay mode spills waiting documents.
    bool spilling() const { return spill || spill_dir.has_value(); }
};

// The switches from the environment (and the test settings, when a test set them).
RenderManySwitches render_many_switches_from_environment();

// The same rules on given values (null when unset). Pure, for tests.
RenderManySwitches render_many_switches_from_values(const char* timing, const char* spill, const char* spill_dir,
                                                    const char* tmpdir = nullptr);

// The test settings of later pipeline runs (all absent clears them). Only the test hooks of the extension module
// call it.
void set_render_many_test_settings(const RenderManyTestSettings& settings);

// The error a failing test document sends: "test failure of document {index}" (an io error).
EngineError render_many_test_failure(std::uint32_t index);

// A duration kept as whole seconds and the nanoseconds below one second; sums carry into the seconds.
struct PipelineDuration {
    std::uint64_t seconds = 0;
    std::uint32_t nanos = 0;

    void add(std::chrono::nanoseconds elapsed);
    double milliseconds() const;
};

// "1.50s", "12.35ms", "250.00µs", "0.00ns": the unit by the size (s when any whole second, else ms from 10^6 ns,
// µs from 10^3 ns, else ns), two fraction digits rounded half up; a carry never changes the unit ("1000.00ms").
std::string format_pipeline_duration(PipelineDuration duration);

// What an ordinary-mode run measures (see the perf records of pipeline_stats_report).
struct PipelineStats {
    PipelineDuration recv_wait;   // the writer's waits for the next outcome
    PipelineDuration write_time;  // the writer's successful document writes
    std::uint64_t send_wait_ns = 0;
    std::uint64_t send_count = 0;
    std::uint64_t send_blocked = 0;
    std::uint32_t pending_max = 0;  // most outcomes waiting in the pending buffer at once
    std::uint32_t buffer_cap = 0;
    std::uint32_t docs = 0;
    std::uint64_t bytes = 0;
};

// "[quirewell] parallel pipeline: recv_wait=... write_time=..." and a line feed.
std::string pipeline_timing_line(const PipelineStats& stats);

// The batch records: spans "batch.recv_wait", "batch.send_wait", "batch.write_time", "batch.total" (`total_ms`),
// then the counts "batch" (bytes, docs, buffer_cap, send_count, send_blocked, pending_max), each with a null
// document id.
void pipeline_stats_report(PerfLog& log, const PipelineStats& stats, double total_ms);

// The spill totals record of the debug log: {"type":"jit.spill","files":N,"bytes":N}.
std::string spill_record(std::uint64_t files, std::uint64_t bytes);

struct RenderManyOptions {
    RenderManySwitches switches;
    bool keep_page_data = false;  // collect each document's page data (absent without a page-data specification)
};

// What a successful run leaves: the PDF's byte count, the page data by document when asked for, and (ordinary
// mode) the statistics; spill totals in plan-and-replay mode.
struct RenderManyOutcome {
    std::uint64_t bytes = 0;
    std::vector<std::optional<page_data::PageData>> page_data;
    std::optional<PipelineStats> stats;
    std::uint64_t spill_files = 0;
    std::uint64_t spill_bytes = 0;
    std::optional<StagedBatch> staged;  // the finished file, for the caller to commit
};

// Renders `html` with `css` into `out` (opened, not started) and finishes it. Errors: "no page template
// available" (nothing written), "no documents provided to merge" (after the header), the lowest failing
// document's error, io errors of the writer, the channel and the spill files. All threads have ended when it
// returns; an internal fault in any of them is rethrown after that.
core::Result<RenderManyOutcome, EngineError> render_many_pipeline(const EngineState& engine,
                                                                  const std::vector<std::string>& html,
                                                                  std::string_view css, StagedBatchWriter& out,
                                                                  const RenderManyOptions& options);

// "PdfEngine.render_pdf_batch_to_file_parallel" and its page-data twin: the pipeline into a staged file for
// `output_path`, which the caller commits (the previous file stays untouched on failure).
core::Result<StagedBatch, EngineError> render_batch_to_staged_file_parallel(const EngineState& engine,
                                                                            const std::vector<std::string>& html,
                                                                            std::string_view css,
                                                                            const std::string& output_path,
                                                                            const RenderManySwitches& switches);
core::Result<StagedBatchWithPageData, EngineError> render_batch_to_staged_file_parallel_with_page_data(
    const EngineState& engine, const std::vector<std::string>& html, std::string_view css,
    const std::string& output_path, const RenderManySwitches& switches);

}  // namespace quirewell::engine
