#pragma once

// Spill files: one parked document per file, "quirewell_spill_{n}.bin" in the run's private SpillDirectory, n
// taken from the store's counter. A file is written once and read back once, on the pipeline's writing thread;
// reading deletes it, and whatever is left when the run ends goes with the directory.

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "core/document.h"
#include "core/result.h"
#include "spill/spill_directory.h"
#include "spill/spill_error.h"

namespace quirewell::spill {

// The spill state of one run, shared by reference count by everything that spills in it. The counters are
// updated with atomic additions, so several threads may write files of one store at once.
struct SpillStore {
    explicit SpillStore(SpillDirectory dir) : directory(std::move(dir)) {}
    SpillDirectory directory;
    std::atomic<std::uint64_t> next_id{0};  // number of the next file
    std::atomic<std::uint64_t> files{0};    // files written completely
    std::atomic<std::uint64_t> bytes{0};    // their sizes, summed
};

// A file written by write_spill_file: its number and its path.
struct SpillFile {
    std::uint64_t id = 0;
    std::string path;
};

// "quirewell_spill_{n}.bin".
std::string spill_file_name(std::uint64_t n);

// Writes `document` to a new file of the store and adds it to `files` and `bytes`. On failure the partial file
// is removed and the counters other than next_id are unchanged; an Unspillable error means the document must
// stay in memory (nothing was kept on disk).
core::Result<SpillFile, SpillError> write_spill_file(SpillStore& store, const core::Document& document);

// Reads the document of `file` back and deletes the file. On a read or decoding failure the file stays (the
// directory removes it at the end of the run); a failed deletion is the error.
core::Result<core::Document, SpillError> read_spill_file(SpillStore& store, const SpillFile& file);

// Decodes the spill file at `path` (opened without following a link) and leaves it in place: for tools.
core::Result<core::Document, SpillError> read_spill_file_at(std::string_view path);

}  // namespace quirewell::spill
