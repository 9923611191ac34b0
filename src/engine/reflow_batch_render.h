#pragma once

// The reflow batch: a compiled document rendered once per record of reflow slot values into one PDF, every record
// laid out again. Worker threads turn records into laid-out display documents (reflow_batch.h schedules them);
// the calling thread writes each record's pages through one PdfWriter strictly in record order, as one document
// of the PDF (one PDF/VT document part per record under pdfvt1).
//
// A record is served through the flow's compiled programs where its values fit one (compiled_flow_program.h): its
// pages are then spliced into the writer's paint programs (pdf_paint_program.h), on the record's worker when
// every page has a program already. A record the programs refuse is served by a fresh layout of its
// substituted document (the template with the record's text values as text and its trusted HTML parsed into the
// elements marked "data-qw-bind-html"), laid out against the compile's snapshot of the engine and its prepared
// styles. Either way its pages are those a fresh render of the substituted HTML gives.
//
// Two entries, one per sink: in memory, and streamed into a staged file that the caller commits. Both check the
// columns first (require_reflow_bindings, then the column checks); the file entry checks before it opens
// anything, so a refused call leaves the caller's file untouched. A successful batch writes "compile.reflow.batch"
// (a span and the counts records, pages, workers, buffer_cap, bytes, compression_compact) to the compiling
// engine's performance log and stores the writer's paint-program cache in the flow under the batch's row count;
// a later batch of the same row count starts from it, one of another size starts fresh and replaces it.

#include <cstdint>
#include <string>
#include <vector>

#include "core/result.h"
#include "engine/binding_plan.h"
#include "engine/compiled_document.h"
#include "engine/engine_error.h"
#include "engine/reflow_batch.h"

namespace quirewell::engine {

// How the reflow batch compresses page contents: Throughput (fast deflate for large pages) or Compact (the
// writer's compact setting on).
enum class ReflowCompression : std::uint8_t { Throughput, Compact };

// The batches. `worker_threads` 0 means the thread's effective worker count.
core::Result<std::vector<std::uint8_t>, EngineError> render_compiled_reflow_bindings(
    const CompiledDocument& compiled, const BindingColumns& columns, ReflowCompression compression,
    std::size_t worker_threads = 0);
core::Result<StagedCompiledRender, EngineError> render_compiled_reflow_bindings_to_staged_file(
    const CompiledDocument& compiled, const BindingColumns& columns, const std::string& output_path,
    StreamDigest digest, ReflowCompression compression, std::size_t worker_threads = 0);

// The figures the last successful batch reported (what "compile.reflow.batch" carries), for tests and the
// benchmark; with no perf log they are computed all the same.
struct ReflowBatchReport {
    ReflowBatchStats stats;
    bool started_from_carried_cache = false;  // the flow's batch cache had the batch's row count
};
core::Result<std::vector<std::uint8_t>, EngineError> render_compiled_reflow_bindings_reported(
    const CompiledDocument& compiled, const BindingColumns& columns, ReflowCompression compression,
    std::size_t worker_threads, ReflowBatchReport& report);

// For the tests' fault injection ("__qw_test.reflow_fault_at", test build only): the worker that takes this
// record throws an internal fault instead of laying it out; clear_reflow_fault_record_for_tests ends it.
void set_reflow_fault_record_for_tests(std::uint32_t record);
void clear_reflow_fault_record_for_tests();

}  // namespace quirewell::engine
