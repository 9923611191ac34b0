/*
 * Renders many HTML documents into one PDF, either in memory or into a staged file. Styles are
 * prepared from the CSS, each document goes through the render pipeline with its list index, and
 * the results reach a PDF writer in list order. The in-memory functions collect all documents
 * before writing, while the staged ones open and start the output first and then render and write
 * one document at a time. StagedBatchWriter has to be used in the order open, start, write for
 * each document, finish.
 */
#include "engine/batch_render.h"

#include <cstdio>
#include <optional>

#include "engine/engine_state.h"
#include "engine/logs.h"
#include "engine/render_pipeline.h"
#include "parallel/parallel.h"
#include "pdf/hashed_output.h"
#include "pdf/pdf_sink.h"
#include "pdf/pdf_writer.h"

namespace quirewell::engine {
namespace {

constexpr std::size_t kFileBufferBytes = 1'048'576;

EngineError no_documents() { return EngineError::no_documents(); }

using DocumentResult = core::Result<core::Document, EngineError>;

// Runs the pipeline for one document and keeps only the document from its result. The caller
// prepares the styles, so several documents can share them.
DocumentResult render_one(const EngineState& engine, std::uint32_t index, std::string_view html,
                          const PreparedStyles& styles) {
    auto rendered = run_render_pipeline(engine, index, HtmlSource(html), styles, nullptr);
    if (!rendered.ok()) return std::move(rendered.error());
    return std::move(rendered.value().document);
}

// The documents in list order, or the error of the first failing one.
core::Result<std::vector<core::Document>, EngineError> collect(std::vector<DocumentResult> results) {
    std::vector<core::Document> documents;
    documents.reserve(results.size());
    for (DocumentResult& result : results) {
        if (!result.ok()) return std::move(result.error());
        documents.push_back(std::move(result.value()));
    }
    return documents;
}

}  // namespace

core::Result<StagedBatchWriter, EngineError> StagedBatchWriter::open(const std::string& output_path) {
    if (path_has_nul(output_path)) return EngineError::io("path contains a NUL byte");
    auto opened = StagedFile::open(output_path);
    if (!opened.ok()) return io_error_from_errno(opened.error());
    return StagedBatchWriter(std::move(opened.value()));
}

// Both objects live on the heap so that their addresses survive a move of the writer: start hands
// *stream_ to the PDF sink, and moving the unique_ptr does not move the stream.
StagedBatchWriter::StagedBatchWriter(StagedFile file)
    : file_(std::make_unique<StagedFile>(std::move(file))),
      stream_(std::make_unique<pdf::FileByteStream>(file_->file())) {}

StagedBatchWriter::StagedBatchWriter(StagedBatchWriter&&) noexcept = default;
StagedBatchWriter& StagedBatchWriter::operator=(StagedBatchWriter&&) noexcept = default;
StagedBatchWriter::~StagedBatchWriter() = default;

// Has to succeed before write or finish, since both dereference writer_.
core::Result<void, EngineError> StagedBatchWriter::start(const EngineState& engine, core::Size page_size) {
    auto writer = pdf::PdfWriter::create(page_size, engine_font_source(engine), engine.pdf, writer_logs(engine),
                                         pdf::PdfSink::stream(*stream_, kFileBufferBytes));
    if (!writer.ok()) return EngineError::io(writer.error().message);
    writer_ = std::make_unique<pdf::PdfWriter>(std::move(writer.value()));
    return {};
}

core::Result<void, EngineError> StagedBatchWriter::write(const core::Document& document, std::uint32_t index) {
    auto written = pdf::write_pdf_document(*writer_, document, index);
    if (!written.ok()) return EngineError::io(written.error().message);
    return {};
}

core::Result<StagedBatch, EngineError> StagedBatchWriter::finish() {
    auto bytes = pdf::finish_pdf_document(*writer_);
    if (!bytes.ok()) return EngineError::io(bytes.error().message);
    // Bytes may still sit in the sink's buffer, so it is flushed while the writer, the stream and
    // the file are all alive.
    if (auto flushed = writer_->sink.flush(); !flushed.ok()) return EngineError::io(flushed.error().message);
    // The writer goes before the file is finished, so it cannot write to the stream after this
    // point.
    writer_.reset();
    if (const int err = file_->finish(); err != 0) return io_error_from_errno(err);
    // The staged file moves to the caller without a commit here, and this object can take no more
    // documents afterwards.
    return StagedBatch{bytes.value(), std::move(*file_)};
}

// Joins the pages of all documents in list order under the page size of the first one. An empty
// list is refused first because front() needs an element.
core::Result<core::Document, EngineError> merge_batch_documents(std::vector<core::Document> documents) {
    if (documents.empty()) return no_documents();
    core::Document merged;
    merged.page_size = documents.front().page_size;
    for (core::Document& document : documents) {
        // The sizes are compared exactly: a width of 595 against 596 is an error, with no
        // tolerance.
        if (document.page_size.width != merged.page_size.width || document.page_size.height != merged.page_size.height) {
            return EngineError::invalid_configuration("documents have inconsistent page sizes");
        }
        for (core::Page& page : document.pages) merged.pages.push_back(std::move(page));
    }
    return merged;
}

core::Result<std::vector<std::uint8_t>, EngineError> write_batch_pdf_bytes(const EngineState& engine,
                                                                           std::vector<core::Document> documents) {
    // With this profile each document is written separately under its own index, so the writer
    // sees where one ends and the next begins; otherwise the writer gets one merged document.
    if (engine.pdf.pdf_profile == pdf::PdfProfile::Pdfvt1) {
        if (documents.empty()) return no_documents();
        pdf::HashedOutput output;
        auto writer = pdf::PdfWriter::create(documents.front().page_size, engine_font_source(engine), engine.pdf,
                                             writer_logs(engine), pdf::PdfSink::memory(output));
        if (!writer.ok()) return EngineError::io(writer.error().message);
        for (std::size_t i = 0; i < documents.size(); ++i) {
            auto written = pdf::write_pdf_document(writer.value(), documents[i], static_cast<std::uint32_t>(i));
            if (!written.ok()) return EngineError::io(written.error().message);
        }
        auto finished = pdf::finish_pdf_document(writer.value());
        if (!finished.ok()) return EngineError::io(finished.error().message);
        return std::move(output.bytes);
    }
    QW_TRY_ASSIGN(core::Document merged, merge_batch_documents(std::move(documents)));
    std::vector<std::uint8_t> bytes;
    QW_TRY(write_document_pdf(engine, merged, bytes));
    return bytes;
}

core::Result<std::vector<std::uint8_t>, EngineError> render_many_to_buffer(const EngineState& engine,
                                                                           const std::vector<std::string>& html,
                                                                           std::string_view css) {
    // One set of styles serves the whole list, so it is prepared once and with no document index.
    QW_TRY_ASSIGN(PreparedStyles styles, prepare_styles(engine, css, std::nullopt));
    std::vector<core::Document> documents;
    documents.reserve(html.size());
    for (std::size_t i = 0; i < html.size(); ++i) {
        // An error returns at once, so the documents after the failing one are not rendered.
        QW_TRY_ASSIGN(core::Document document, render_one(engine, static_cast<std::uint32_t>(i), html[i], styles));
        documents.push_back(std::move(document));
    }
    auto bytes = write_batch_pdf_bytes(engine, std::move(documents));
    // The summary is written before bytes is returned, even when bytes holds an error.
    write_debug_summary(engine, "render_many_to_buffer");
    return bytes;
}

core::Result<std::vector<std::uint8_t>, EngineError> render_batch_on_worker_thread(
    const EngineState& engine, const std::vector<std::string>& html, std::string_view css) {
    QW_TRY_ASSIGN(PreparedStyles styles, prepare_styles(engine, css, std::nullopt));
    // Contiguous chunks on scoped workers; every document is rendered before any result is looked at, and the
    // results come back in input order whatever order the workers finish in.
    std::vector<DocumentResult> results = parallel::parallel_chunk_map(
        html, [&](std::size_t i, const std::string& text) {
            // The workers share the same engine and styles by reference, so code called from here
            // must not change them without synchronisation.
            return render_one(engine, static_cast<std::uint32_t>(i), text, styles);
        });
    // Of several failures, collect returns the one with the lowest index, so the choice does not
    // depend on worker timing.
    QW_TRY_ASSIGN(std::vector<core::Document> documents, collect(std::move(results)));
    return write_batch_pdf_bytes(engine, std::move(documents));
}

core::Result<std::vector<std::uint8_t>, EngineError> render_batch_with_css(const EngineState& engine,
                                                                           const std::vector<HtmlCssPair>& pairs) {
    std::vector<core::Document> documents;
    documents.reserve(pairs.size());
    for (std::size_t i = 0; i < pairs.size(); ++i) {
        const auto index = static_cast<std::uint32_t>(i);
        // Each pair has its own CSS, so its styles are prepared inside the loop and carry the
        // document's index.
        QW_TRY_ASSIGN(PreparedStyles styles, prepare_styles(engine, pairs[i].second, index));
        QW_TRY_ASSIGN(core::Document document, render_one(engine, index, pairs[i].first, styles));
        documents.push_back(std::move(document));
    }
    return write_batch_pdf_bytes(engine, std::move(documents));
}

core::Result<StagedBatch, EngineError> render_batch_to_staged_file(const EngineState& engine,
                                                                   const std::vector<std::string>& html,
                                                                   std::string_view css,
                                                                   const std::string& output_path) {
    if (html.empty()) return no_documents();
    // The output is opened before any CSS or HTML work, so a path that cannot be opened fails
    // early. An early return below drops the staged file, which removes its temporary.
    QW_TRY_ASSIGN(StagedBatchWriter out, StagedBatchWriter::open(output_path));
    QW_TRY_ASSIGN(PreparedStyles styles, prepare_styles(engine, css, std::nullopt));
    if (!styles.page_templates || styles.page_templates->empty()) return EngineError{};  // no page template
    // The writer starts before the first document exists, so the page size has to come from the
    // styles: the first page template.
    QW_TRY(out.start(engine, styles.page_templates->front().size));
    for (std::size_t i = 0; i < html.size(); ++i) {
        const auto index = static_cast<std::uint32_t>(i);
        QW_TRY_ASSIGN(core::Document document, render_one(engine, index, html[i], styles));
        // The document is written and released within its own turn, so finished documents do not
        // pile up in memory.
        QW_TRY(out.write(document, index));
    }
    auto finished = out.finish();
    write_debug_summary(engine, "render_many_to_writer");
    return finished;
}

core::Result<StagedBatch, EngineError> render_batch_with_css_to_staged_file(const EngineState& engine,
                                                                            const std::vector<HtmlCssPair>& pairs,
                                                                            const std::string& output_path) {
    if (pairs.empty()) return no_documents();
    QW_TRY_ASSIGN(StagedBatchWriter out, StagedBatchWriter::open(output_path));
    // The stream's page size: the first page variant of the first pair's styles, else the engine's default.
    core::Size page_size{engine.page_size.width, engine.page_size.height};
    {
        // Prepared only to learn the page size and dropped at the end of this block; the loop
        // prepares the same pair again at index 0.
        QW_TRY_ASSIGN(PreparedStyles first, prepare_styles(engine, pairs.front().second, 0));
        if (first.page_templates && !first.page_templates->empty()) page_size = first.page_templates->front().size;
    }
    QW_TRY(out.start(engine, page_size));
    for (std::size_t i = 0; i < pairs.size(); ++i) {
        const auto index = static_cast<std::uint32_t>(i);
        QW_TRY_ASSIGN(PreparedStyles styles, prepare_styles(engine, pairs[i].second, index));
        QW_TRY_ASSIGN(core::Document document, render_one(engine, index, pairs[i].first, styles));
        QW_TRY(out.write(document, index));
    }
    return out.finish();
}

}  // namespace quirewell::engine
