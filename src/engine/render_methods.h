#pragma once

// The engine's single-document PDF renders as the Python methods call them: to bytes in memory, and to a file
// that is replaced only when the render succeeds.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/diagnostics.h"
#include "core/result.h"
#include "engine/engine_error.h"
#include "engine/render_pipeline.h"
#include "engine/staged_file.h"

namespace quirewell::engine {

struct EngineState;

// The PDF of one document in memory (the render_to_buffer entry). `traces` are the debug traces of this render
// (debug_traces_from_environment, read by the caller at the boundary); their lines go to standard error.
core::Result<std::vector<std::uint8_t>, EngineError> render_pdf(const EngineState& engine, std::string_view html,
                                                                std::string_view css, core::DebugTraces traces = {});

struct FileRender {
    std::uint64_t bytes = 0;  // the size of the PDF written
    // With StreamDigest::Yes and a target written directly (a FIFO, a device): the SHA-256 of the bytes written,
    // 64 lower-case hex digits. Absent for a regular file, whose content the caller reads back.
    std::optional<std::string> written_sha256;
};

// A rendered PDF in its staged file (see staged_file.h): written and closed, not yet in place.
struct StagedRender {
    std::uint64_t bytes = 0;                    // the size of the PDF written
    std::optional<std::string> written_sha256;  // as in FileRender
    StagedFile file;                            // commit() puts the PDF in place; dropping it removes it
};

// Renders one document into a staged file for `output_path` (see staged_file.h): the caller reads it back, writes
// what else the call writes, then commits it. Every failure to open, write, flush or close is an io error (a
// path holding a NUL byte is one, before anything is opened); a missing directory fails before anything is
// rendered. `traces` as for render_pdf.
core::Result<StagedRender, EngineError> render_pdf_to_staged_file(const EngineState& engine, std::string_view html,
                                                                 std::string_view css, const std::string& output_path,
                                                                 StreamDigest digest = StreamDigest::No,
                                                                 const StoryBuilder& stories = default_story_builder(),
                                                                 core::DebugTraces traces = {});

// render_pdf_to_staged_file, then the file put in place: a failed render (or a failed rename, an io error) leaves
// the caller's previous file untouched.
core::Result<FileRender, EngineError> render_pdf_to_file(const EngineState& engine, std::string_view html,
                                                         std::string_view css, const std::string& output_path,
                                                         StreamDigest digest = StreamDigest::No,
                                                         const StoryBuilder& stories = default_story_builder(),
                                                         core::DebugTraces traces = {});

}  // namespace quirewell::engine
