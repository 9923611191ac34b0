#pragma once

// The render-many pipeline's side of the spill files: one private spill directory per run, a document written to
// a spill file and read back (which removes the file), and the run's totals. Only the calling thread of the
// pipeline uses it.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "core/document.h"
#include "core/result.h"
#include "engine/engine_error.h"

namespace quirewell::engine {

class PipelineSpill {
public:
    // The run's private directory (mode 0700) inside `directory` (created with its parents; empty: the current
    // directory), or else inside `tmpdir` (the TMPDIR value; "/tmp" when absent or empty). The io error when it
    // cannot be made.
    static core::Result<PipelineSpill, EngineError> open(const std::optional<std::string>& directory,
                                                         const std::optional<std::string>& tmpdir);

    PipelineSpill(PipelineSpill&&) noexcept;
    PipelineSpill& operator=(PipelineSpill&&) noexcept;
    // Removes the directory with whatever spill files are still in it.
    ~PipelineSpill();

    // Writes `document` to a new spill file; its path, nothing when the document cannot be spilled (the caller
    // keeps it in memory), or the io error.
    core::Result<std::optional<std::string>, EngineError> write(const core::Document& document);
    // Reads the document back from `path` and removes the file; the io error (invalid data for a bad file).
    core::Result<core::Document, EngineError> read(const std::string& path);

    std::uint64_t files() const;  // spill files written
    std::uint64_t bytes() const;  // their total length

private:
    struct State;
    explicit PipelineSpill(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

}  // namespace quirewell::engine
