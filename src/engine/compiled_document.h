#pragma once

// Compile once, render many: a document laid out once by the engine's whole pipeline and kept with what its PDF
// needs (the writer options, fonts and logs of the compiling engine, taken at compile time), so that it renders
// again later without layout and without the engine. A compiled document is immutable; any number of renders
// may read it at once from any thread.
//
// Page-local "{{slot}}" names are collected at compile time with the plan that binds values into them (see
// binding_plan.h), and the reflow-capable slots with their template (see compiled_flow.h); re-laying the
// document out per record of values is not built yet.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/document.h"
#include "core/result.h"
#include "engine/binding_plan.h"
#include "engine/compiled_flow.h"
#include "engine/engine_error.h"
#include "engine/staged_file.h"
#include "pdf/pdf_writer.h"

namespace quirewell::font {
class FontRegistry;
}

namespace quirewell::engine {

struct EngineState;
class PerfLog;

struct CompiledDocument {
    std::uint64_t compile_ns = 0;             // wall time of the compile, saturating
    // Absent without page-local slots; else the plan, or the message why none could be made (the compile does
    // not fail for it; the binding renders report it).
    std::optional<std::variant<std::shared_ptr<const BindingCommandPlan>, std::string>> binding_plan;
    // Absent without reflow-capable slots; else the flow, or the first broken rule's message.
    std::optional<CompiledFlowResult> compiled_flow;
    std::vector<std::string> binding_slots;   // distinct page-local slot names, ascending byte order
    pdf::PdfDocumentOptions pdf_options;      // the engine's writer options at compile time
    std::shared_ptr<const core::Document> document;
    std::shared_ptr<const font::FontRegistry> font_registry;  // the compiling engine's own registry
    std::shared_ptr<const pdf::PdfFontSource> fonts;          // the writer's view of it (null: standard fonts)
    pdf::PdfLogs logs;                                        // the engine's debug and performance sinks
    std::uint32_t command_count = 0;          // top-level commands over all pages, saturating
};

using SharedCompiledDocument = std::shared_ptr<const CompiledDocument>;

// Lays the document out once (styles for document 0, the whole pipeline with its asset check) and keeps it; the
// page-local slot names are those of the pages' top-level DrawString and DrawStringTransformed texts. Writes the
// "compile.document" span and counts to the performance log. The pipeline's error is the result.
// `options` are those `engine` was built from; the compiled flow keeps a snapshot of both.
core::Result<CompiledDocument, EngineError> compile_reflow_document(const EngineOptions& options,
                                                                    const EngineState& engine, std::string_view html,
                                                                    std::string_view css);

// The kept pages as one PDF in memory; a writer failure is the io error. No debug summary is written.
core::Result<std::vector<std::uint8_t>, EngineError> render_compiled_pdf(const CompiledDocument& compiled);

// The kept pages streamed through a 1 MiB buffer into a staged file for `output_path` (see staged_file.h): the
// caller commits it, so a failed render leaves the caller's previous file untouched. With StreamDigest::Yes and
// a target written in place (a FIFO, a device), the bytes are hashed as they are written, since the caller cannot
// read them back for the hash file.
struct StagedCompiledRender {
    std::uint64_t bytes = 0;
    StagedFile file;
    std::optional<std::string> written_sha256;  // 64 lower-case hex digits; absent for a regular file
};
core::Result<StagedCompiledRender, EngineError> render_compiled_pdf_to_staged_file(const CompiledDocument& compiled,
                                                                                   const std::string& output_path,
                                                                                   StreamDigest digest);

// The file road both compiled to-file renders share: opens the staged file for `output_path` (a NUL byte in it is
// refused first), buffers it by 1 MiB, hashes what reaches a target written in place when `digest` asks, runs
// `write` on that stream (it returns the byte count) and finishes the file. The caller commits.
using CompiledStreamWrite = std::function<core::Result<std::uint64_t, EngineError>(pdf::PdfByteStream&)>;
core::Result<StagedCompiledRender, EngineError> write_compiled_to_staged_file(const std::string& output_path,
                                                                              StreamDigest digest,
                                                                              const CompiledStreamWrite& write);

// `copies` copies of the document in one PDF: "no documents provided to merge" for 0; one copy is the single
// render; under the tagged profiles every copy is a complete document of its own; otherwise each page's content
// stream is written once and every copy's page refers to it.
core::Result<std::vector<std::uint8_t>, EngineError> render_compiled_pdf_batch(const CompiledDocument& compiled,
                                                                               std::uint32_t copies);

// The compiled flow, or the invalid-configuration error: the kept rule message, or "compiled document has no
// reflow-capable {{slot}} text bindings".
core::Result<std::shared_ptr<const CompiledFlow>, EngineError> require_reflow_bindings(const CompiledDocument& compiled);

// The checks of the reflow renders, in their order: require_reflow_bindings, then check_binding_columns against
// the flow's slot names. The columns in slot order, or the first failure.
core::Result<AlignedColumns, EngineError> check_reflow_binding_columns(const CompiledDocument& compiled,
                                                                      const BindingColumns& columns);

// Whether some text with a slot placeholder is drawn in a font the registry resolves (an embedded font, whose
// content shows glyph codes instead of the placeholder). Follows SetFontName through save and restore; nested
// form lists are not searched. False without a registry.
bool slot_text_uses_registered_font(const core::CommandList& commands, const font::FontRegistry* registry);

// One copy of the pages per row of `columns`, the rows' values bound into the page-local slots: in memory, and
// into a staged file for `output_path` (committed by the caller). The columns are checked first (see
// check_binding_columns); then a plan the compile could not make reports its message, and the tagged profiles are
// refused ("compiled fixed-geometry bindings do not yet support tagged page structure").
core::Result<std::vector<std::uint8_t>, EngineError> render_compiled_bindings(const CompiledDocument& compiled,
                                                                              const BindingColumns& columns);
core::Result<StagedCompiledRender, EngineError> render_compiled_bindings_to_staged_file(
    const CompiledDocument& compiled, const BindingColumns& columns, const std::string& output_path,
    StreamDigest digest);

}  // namespace quirewell::engine
