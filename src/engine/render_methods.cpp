/*
 * Renders one HTML document to memory or to a file, with the debug traces in force for the length
 * of the call. The file route opens its staged file first, then prepares the styles, lays out the
 * document, streams the PDF and closes the file. Putting the file in place is a separate commit,
 * which render_pdf_to_file makes at once and other callers make when they are ready.
 */
#include "engine/render_methods.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <span>

#include "audit_contract/sha256.h"
#include "engine/engine_state.h"
#include "engine/hashing_stream.h"
#include "engine/logs.h"
#include "engine/staged_file.h"
#include "flowable/debug_trace.h"
#include "pdf/pdf_font_registry.h"
#include "pdf/pdf_sink.h"
#include "pdf/pdf_writer.h"

namespace quirewell::engine {

namespace {

constexpr std::size_t kFileBufferBytes = 1'048'576;

}  // namespace

core::Result<std::vector<std::uint8_t>, EngineError> render_pdf(const EngineState& engine, std::string_view html,
                                                                std::string_view css, core::DebugTraces traces) {
    // Installed before any work, so the traces cover style preparation, layout and writing, and
    // end with this call on every return path.
    const flowable::ScopedDebugTraces scope(traces, &standard_error_trace_sink());
    return render_to_buffer(engine, html, css);
}

core::Result<StagedRender, EngineError> render_pdf_to_staged_file(const EngineState& engine, std::string_view html,
                                                                 std::string_view css, const std::string& output_path,
                                                                 StreamDigest digest, const StoryBuilder& stories,
                                                                 core::DebugTraces traces) {
    const flowable::ScopedDebugTraces scope(traces, &standard_error_trace_sink());
    if (path_has_nul(output_path)) return EngineError::io("path contains a NUL byte");
    std::vector<char> buffer(kFileBufferBytes);  // outlives the stream that writes through it (finish closes it)
    auto opened = StagedFile::open(output_path);
    if (!opened.ok()) return io_error_from_errno(opened.error());
    StagedFile out = std::move(opened.value());
    // The C library accepts a new buffer only before the first operation on the stream, so this
    // must stay ahead of all writing.
    std::setvbuf(out.file(), buffer.data(), _IOFBF, buffer.size());

    // Every failure below drops `out`, which removes its temporary file.
    auto styles = prepare_styles(engine, css, 0);
    if (!styles.ok()) return std::move(styles.error());
    auto rendered = run_render_pipeline(engine, 0, HtmlSource(html), styles.value(), nullptr, stories);
    if (!rendered.ok()) return std::move(rendered.error());

    pdf::FileByteStream file_stream(out.file());
    std::optional<HashingByteStream> hashing;
    // The bytes of a direct target cannot be read back afterwards, so they are hashed on their way
    // through. A regular file gets no hash here even when a digest was asked for.
    if (digest == StreamDigest::Yes && out.direct()) hashing.emplace(file_stream);
    pdf::PdfByteStream& stream = hashing ? static_cast<pdf::PdfByteStream&>(*hashing) : file_stream;
    auto written = write_pdf_stream_for_engine(engine, rendered.value().document, stream);
    if (!written.ok()) return std::move(written.error());
    write_debug_summary(engine, "render_to_writer");

    // Bytes still in the stdio buffer reach the file only here, so a full disk may show up first
    // at this step. No result is built until it has succeeded.
    if (const int err = out.finish(); err != 0) return io_error_from_errno(err);
    StagedRender result{written.value(), std::nullopt, std::move(out)};
    // Read after the last write, so the digest covers the whole PDF.
    if (hashing) result.written_sha256 = hashing->hex();
    return result;
}

core::Result<FileRender, EngineError> render_pdf_to_file(const EngineState& engine, std::string_view html,
                                                         std::string_view css, const std::string& output_path,
                                                         StreamDigest digest, const StoryBuilder& stories,
                                                         core::DebugTraces traces) {
    QW_TRY_ASSIGN(StagedRender staged, render_pdf_to_staged_file(engine, html, css, output_path, digest, stories, traces));
    // On a failed commit the byte count and digest are dropped and only the error is returned.
    if (const int err = staged.file.commit(); err != 0) return io_error_from_errno(err);
    return FileRender{staged.bytes, std::move(staged.written_sha256)};
}

}  // namespace quirewell::engine
