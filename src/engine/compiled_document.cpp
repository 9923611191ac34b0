/*
 * Parses and lays out an HTML document once and keeps the result, so that it can be written many
 * times without a new layout. Compiling also prepares two ways of filling in slots, a page-local
 * binding plan and a reflow flow; if either cannot be made, its message is stored and the compile
 * still succeeds. The render functions take their writer settings from the compiled document alone
 * and send the PDF to memory, to a staged file or to one output with several copies. The reflow
 * helpers turn a stored message or an absent flow into a configuration error.
 */
#include "engine/compiled_document.h"

#include <chrono>
#include <cstdio>
#include <functional>
#include <set>
#include <utility>

#include "core/slot_placeholder.h"
#include "engine/engine_state.h"
#include "engine/hashing_stream.h"
#include "engine/logs.h"
#include "engine/render_pipeline.h"
#include "html_dom/html_asset_checks.h"
#include "html_dom/html_parser.h"
#include "pdf/hashed_output.h"
#include "pdf/pdf_sink.h"

namespace quirewell::engine {
namespace {

// Size in bytes (1 MiB) of the stdio buffer used for staged files.
constexpr std::size_t kFileBufferBytes = 1'048'576;

std::uint64_t saturating_ns(std::chrono::steady_clock::duration elapsed) {
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed).count();
    // A negative count would turn into a huge unsigned number, so it becomes 0.
    return ns < 0 ? 0 : std::uint64_t(ns);
}

// The slot names of the pages' top-level texts (form definitions are not looked into).
std::vector<std::string> page_local_slots(const core::Document& document) {
    // The set makes the names distinct and ascending, which the binding plan and the binary search
    // in the column check both depend on.
    std::set<std::string, std::less<>> names;
    auto scan = [&](std::string_view text) {
        // A quick test that spares most plain texts the full placeholder search.
        if (text.find("{{") == std::string_view::npos) return;
        for (const core::SlotPlaceholder& slot : core::find_slot_placeholders(text)) names.emplace(slot.name);
    };
    core::CommandList scratch;
    for (const core::Page& page : document.pages) {
        for (const core::DrawCommand& command : core::read_page_commands(page, scratch)) {
            if (const auto* s = command.get_if<core::cmd::DrawString>()) scan(s->text);
            if (const auto* t = command.get_if<core::cmd::DrawStringTransformed>()) scan(t->text);
        }
    }
    return {names.begin(), names.end()};
}

}  // namespace

// The order of steps matters: slots and binding plan are read from the laid-out document before it
// is moved into shared ownership, and the parsed DOM must live until the flow has been built from
// it.
core::Result<CompiledDocument, EngineError> compile_reflow_document(const EngineOptions& options,
                                                                    const EngineState& engine, std::string_view html,
                                                                    std::string_view css) {
    const auto start = std::chrono::steady_clock::now();
    QW_TRY_ASSIGN(PreparedStyles styles, prepare_styles(engine, css, 0));
    // Parsed once: the layout reads this DOM, and the reflow slot walk reads it again afterwards. The pipeline
    // checks assets only for a text source, so the compile does it here.
    if (engine.debug_log) engine.debug_log->add_count("html.parse", 1);
    const html_dom::DomHandle parsed = html_dom::parse_html_document(html);
    std::function<void(std::string_view)> write_line;
    // The lambda holds its own copy of the log handle. Without a debug log the function stays
    // empty.
    if (engine.debug_log) write_line = [log = engine.debug_log](std::string_view line) { log->write_line(line); };
    html_dom::check_html_assets(write_line, 0, parsed);
    // The pipeline gets only a bare pointer to the DOM; parsed remains the owner.
    QW_TRY_ASSIGN(RenderOutput output,
                  run_render_pipeline(engine, 0, HtmlSource(static_cast<const html_dom::DomNode*>(parsed.get())),
                                      styles, nullptr));
    CompiledDocument compiled;
    std::uint64_t commands = 0;
    for (const core::Page& page : output.document.pages) commands += core::page_command_count(page);
    // The sum is kept in 64 bits and capped here, so a very large document shows the highest
    // 32-bit count instead of a wrapped one.
    compiled.command_count = std::uint32_t(std::min<std::uint64_t>(commands, 0xFFFFFFFFu));
    compiled.binding_slots = page_local_slots(output.document);
    if (!compiled.binding_slots.empty()) {
        auto plan = build_binding_plan(output.document, compiled.binding_slots);
        if (plan.ok()) {
            compiled.binding_plan = std::make_shared<const BindingCommandPlan>(std::move(plan.value()));
        } else {
            // The document can still be rendered without bindings, so the reason is kept in the
            // plan's place for whoever asks for the plan later.
            compiled.binding_plan = std::move(plan.error().message);
        }
    }
    // From here on output.document is moved from and must not be read; the page count in the log
    // below comes from the compiled copy.
    compiled.document = std::make_shared<const core::Document>(std::move(output.document));
    compiled.compiled_flow = build_compiled_flow(*parsed, styles, options, engine);
    std::uint32_t reflow_slots = 0;
    if (compiled.compiled_flow) {
        // The flow may be absent, an error message or a real flow; only the last has slots to
        // count, and the others log 0.
        if (const auto* flow = std::get_if<std::shared_ptr<const CompiledFlow>>(&*compiled.compiled_flow)) {
            reflow_slots = std::uint32_t((*flow)->reflow_binding_slots.size());
        }
    }
    // Taken before the perf log is written, so the time covers styles, parsing, layout and both
    // binding steps but not the logging.
    compiled.compile_ns = saturating_ns(std::chrono::steady_clock::now() - start);
    if (engine.perf_log) {
        const double ms = double(compiled.compile_ns) / 1e6;
        engine.perf_log->write_span("compile.document", 0, ms);
        engine.perf_log->write_counts("compile.document", 0,
                                      {{"pages", compiled.document->pages.size()},
                                       {"commands", compiled.command_count},
                                       {"reflow_slots", reflow_slots}});
    }
    compiled.pdf_options = engine.pdf;
    compiled.font_registry = engine.font_registry;
    compiled.fonts = engine_font_source(engine);
    compiled.logs = writer_logs(engine);
    return compiled;
}

// Tells apart the three states of compiled_flow: absent gives the general message, a stored string
// gives its own reason, and otherwise the shared flow is returned.
core::Result<std::shared_ptr<const CompiledFlow>, EngineError> require_reflow_bindings(const CompiledDocument& compiled) {
    if (!compiled.compiled_flow) {
        return EngineError::invalid_configuration("compiled document has no reflow-capable {{slot}} text bindings");
    }
    if (const auto* error = std::get_if<std::string>(&*compiled.compiled_flow)) {
        return EngineError::invalid_configuration(*error);
    }
    return std::get<std::shared_ptr<const CompiledFlow>>(*compiled.compiled_flow);
}

core::Result<AlignedColumns, EngineError> check_reflow_binding_columns(const CompiledDocument& compiled,
                                                                      const BindingColumns& columns) {
    QW_TRY_ASSIGN(std::shared_ptr<const CompiledFlow> flow, require_reflow_bindings(compiled));
    // The result borrows from the caller's columns and not from the flow, so it stays valid after
    // the local flow pointer is gone.
    return check_binding_columns(flow->reflow_binding_slots, columns,
                                 "compiled document has no reflow-capable {{slot}} text bindings");
}

// Writes the whole PDF to memory and hands over its bytes; any writer failure is reported as an
// I/O error.
core::Result<std::vector<std::uint8_t>, EngineError> render_compiled_pdf(const CompiledDocument& compiled) {
    pdf::HashedOutput output;
    auto written = pdf::write_pdf_bytes(*compiled.document, compiled.fonts, compiled.pdf_options, compiled.logs, output);
    if (!written.ok()) return EngineError::io(written.error().message);
    return std::move(output.bytes);
}

// Opens the staged file, lets the callback write through a buffered and possibly hashing stream,
// and then finishes the file. The byte count is whatever the callback returns. The buffer is
// declared before the file so that on an early return the file is destroyed first, while its
// buffer still exists.
core::Result<StagedCompiledRender, EngineError> write_compiled_to_staged_file(const std::string& output_path,
                                                                              StreamDigest digest,
                                                                              const CompiledStreamWrite& write) {
    // C file functions end a path at the first NUL, so such a path would name another file than
    // the one given.
    if (path_has_nul(output_path)) return EngineError::io("path contains a NUL byte");
    std::vector<char> buffer(kFileBufferBytes);  // outlives the stream that writes through it (finish closes it)
    auto opened = StagedFile::open(output_path);
    if (!opened.ok()) return io_error_from_errno(opened.error());
    StagedCompiledRender out{0, std::move(opened.value()), std::nullopt};
    // The C standard requires the buffer to be set before any other operation on the stream.
    std::setvbuf(out.file.file(), buffer.data(), _IOFBF, buffer.size());
    pdf::FileByteStream file_stream(out.file.file());
    std::optional<HashingByteStream> hashing;
    // With a file that is not direct no hash is made even if one was asked for, so callers must
    // expect written_sha256 to be empty.
    if (digest == StreamDigest::Yes && out.file.direct()) hashing.emplace(file_stream);
    pdf::PdfByteStream& stream = hashing ? static_cast<pdf::PdfByteStream&>(*hashing) : file_stream;
    // A failed write returns from here, so finish is reached only after the callback has
    // succeeded.
    QW_TRY_ASSIGN(out.bytes, write(stream));
    // Bytes may still sit in the buffer until the file is closed, so a write error such as a full
    // disk can first show up here.
    if (const int err = out.file.finish(); err != 0) return io_error_from_errno(err);
    if (hashing) out.written_sha256 = hashing->hex();
    return out;
}

core::Result<StagedCompiledRender, EngineError> render_compiled_pdf_to_staged_file(const CompiledDocument& compiled,
                                                                                   const std::string& output_path,
                                                                                   StreamDigest digest) {
    // The lambda captures by reference, which holds because it is called before this function
    // returns.
    return write_compiled_to_staged_file(
        output_path, digest, [&](pdf::PdfByteStream& stream) -> core::Result<std::uint64_t, EngineError> {
            auto written = pdf::write_pdf_stream(*compiled.document, compiled.fonts, compiled.pdf_options,
                                                 compiled.logs, stream);
            if (!written.ok()) return EngineError::io(written.error().message);
            return written.value();
        });
}

// Puts all copies into one PDF through a single writer. For 3 copies, a tagged profile writes the
// document three times with indexes 0, 1 and 2, while other profiles make one call that shares the
// page content.
core::Result<std::vector<std::uint8_t>, EngineError> render_compiled_pdf_batch(const CompiledDocument& compiled,
                                                                               std::uint32_t copies) {
    if (copies == 0) return EngineError::no_documents();
    const core::Document& document = *compiled.document;
    pdf::HashedOutput output;
    auto created = pdf::PdfWriter::create(document.page_size, compiled.fonts, compiled.pdf_options, compiled.logs,
                                          pdf::PdfSink::memory(output));
    if (!created.ok()) return EngineError::io(created.error().message);
    pdf::PdfWriter& writer = created.value();
    // Starts out as a success, which the loop condition for tagged copies needs in order to run at
    // all.
    core::Result<void> written;
    if (copies == 1) {
        written = pdf::write_pdf_document(writer, document, 0);
    } else if (pdf::profile_is_tagged(compiled.pdf_options.pdf_profile)) {
        // Each copy has its own structure tree entries and marked content, so its content cannot be shared.
        for (std::uint32_t i = 0; i < copies && written.ok(); ++i) written = pdf::write_pdf_document(writer, document, i);
    } else {
        written = pdf::write_shared_content_copies(writer, document, copies);
    }
    if (!written.ok()) return EngineError::io(written.error().message);
    // The output is a complete PDF only once this has succeeded, so the bytes are not handed out
    // before.
    auto finished = pdf::finish_pdf_document(writer);
    if (!finished.ok()) return EngineError::io(finished.error().message);
    return std::move(output.bytes);
}

}  // namespace quirewell::engine
