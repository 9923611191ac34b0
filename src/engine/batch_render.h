#pragma once

// Several HTML documents rendered into one PDF: in memory or into a file, with one CSS text for all or one per
// document, one after the other or on worker threads. Document i (from 0) is the i-th of the list everywhere:
// style preparation, the pipeline's document index and the PDF writer's document number.

#include <cstdint>
#include <memory>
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

namespace quirewell::pdf {
class FileByteStream;
class PdfWriter;
}  // namespace quirewell::pdf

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

// A streaming PDF writer over a staged file for `output_path`: start() writes the header for the stream's page
// size, write() appends one laid-out document as document `index` (the writer refuses a page size that differs
// from the stream's), finish() writes the rest of the file and closes it. The caller commits the staged file, so a
// batch that fails on the way never replaces the caller's previous file. One thread at a time.
class StagedBatchWriter {
public:
    static core::Result<StagedBatchWriter, EngineError> open(const std::string& output_path);
    StagedBatchWriter(StagedBatchWriter&&) noexcept;
    StagedBatchWriter& operator=(StagedBatchWriter&&) noexcept;
    ~StagedBatchWriter();

    core::Result<void, EngineError> start(const EngineState& engine, core::Size page_size);
    core::Result<void, EngineError> write(const core::Document& document, std::uint32_t index);
    core::Result<StagedBatch, EngineError> finish();

private:
    explicit StagedBatchWriter(StagedFile file);

    // Heap-held so that the writer's borrowed stream and file stay put when this object moves.
    std::unique_ptr<StagedFile> file_;
    std::unique_ptr<pdf::FileByteStream> stream_;
    std::unique_ptr<pdf::PdfWriter> writer_;
};

// The sequential to-file batches (see StagedBatch above).
core::Result<StagedBatch, EngineError> render_batch_to_staged_file(const EngineState& engine,
                                                                   const std::vector<std::string>& html,
                                                                   std::string_view css, const std::string& output_path);
core::Result<StagedBatch, EngineError> render_batch_with_css_to_staged_file(const EngineState& engine,
                                                                            const std::vector<HtmlCssPair>& pairs,
                                                                            const std::string& output_path);

// A batch file with the page data of every document in input order (absent for each when the engine has no
// page-data specification); see render_many.h.
struct StagedBatchWithPageData {
    std::uint64_t bytes = 0;
    StagedFile file;
    std::vector<std::optional<page_data::PageData>> page_data;
};

}  // namespace quirewell::engine
