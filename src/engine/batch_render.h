#pragma once

// Several HTML documents rendered into one PDF: in memory or into a file, with one CSS text for all or one per
// document, one after the other or on worker threads. Document i (from 0) is the i-th of the list everywhere:
// style preparation, the pipeline's document index and the PDF writer's document number.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/document.h"
#include "core/result.h"
#include "engine/engine_error.h"
#include "engine/staged_file.h"
#include "page_data/page_data.h"

namespace quirewell::engine {

struct EngineState;

using HtmlCssPair = std::pair<std::string, std::string>;

// One document of the first page size and every page in list order (moved). "no documents provided to merge"
// for an empty list; "documents have inconsistent page sizes" for a page size that differs at all.
core::Result<core::Document, EngineError> merge_batch_documents(std::vector<core::Document> documents);

// The documents as one PDF in memory: merged, or under pdfvt1 each a document part of its own.
core::Result<std::vector<std::uint8_t>, EngineError> write_batch_pdf_bytes(const EngineState& engine,
                                                                           std::vector<core::Document> documents);

// The in-memory batches: sequential with shared CSS, on worker threads with shared CSS, and one CSS per pair.
// The first failing document in list order decides the error (the parallel batch renders every document first).
core::Result<std::vector<std::uint8_t>, EngineError> render_many_to_buffer(const EngineState& engine,
                                                                           const std::vector<std::string>& html,
                                                                           std::string_view css);
core::Result<std::vector<std::uint8_t>, EngineError> render_batch_on_worker_thread(
    const EngineState& engine, const std::vector<std::string>& html, std::string_view css);
core::Result<std::vector<std::uint8_t>, EngineError> render_batch_with_css(const EngineState& engine,
                                                                           const std::vector<HtmlCssPair>& pairs);

// A batch streamed document by document into a staged file for `output_path` (see staged_file.h; the caller
// commits it, so a failed batch never replaces the caller's previous file). Only one document's pages are held
// at a time. An empty list fails with "no documents provided to merge" before anything is written.
struct StagedBatch {
    std::uint64_t bytes = 0;
    StagedFile file;
};
core::Result<StagedBatch, EngineError> render_batch_to_staged_file(const EngineState& engine,
                                                                   const std::vector<std::string>& html,
                                                                   std::string_view css, const std::string& output_path);
core::Result<StagedBatch, EngineError> render_batch_with_css_to_staged_file(const EngineState& engine,
                                                                            const std::vector<HtmlCssPair>& pairs,
                                                                            const std::string& output_path);

// The documents rendered on worker threads with one set of styles, then streamed into a staged file for
// `output_path` (merged, or under pdfvt1 each a document part of its own), with the page data of every document
// in input order (absent for each when the engine has no page-data specification). Every document is rendered
// before the first failing one in input order decides the error; an empty list fails with "no documents provided
// to merge" before anything is written.
struct StagedBatchWithPageData {
    std::uint64_t bytes = 0;
    StagedFile file;
    std::vector<std::optional<page_data::PageData>> page_data;
};
core::Result<StagedBatchWithPageData, EngineError> render_batch_to_staged_file_parallel_with_page_data(
    const EngineState& engine, const std::vector<std::string>& html, std::string_view css,
    const std::string& output_path);

}  // namespace quirewell::engine
