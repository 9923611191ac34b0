#pragma once

// Output files that appear whole or not at all. A regular target (or a path that does not exist yet; a symbolic
// link stands for the file it names) is written into a new temporary file in the same directory and renamed over
// the target by commit(), so a call that fails before it commits leaves the caller's previous file untouched. A
// call that writes two files (a PDF and its hash file) writes and closes both temporaries first and renames them
// only when both are complete. A target that a rename cannot replace (a FIFO, a device) or a file in a directory
// that takes no new files is written in place.

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "core/result.h"

namespace quirewell::engine {

// How a target written in place (a FIFO, a device) is opened. NoWait fails at once (ENXIO) on a FIFO that no
// reader has open, where a plain open would wait for one; the writes that follow still wait for the reader.
enum class DirectOpen : std::uint8_t { Wait, NoWait };

// Whether a file render also hashes the bytes it writes to a target that cannot be read back.
enum class StreamDigest : std::uint8_t { No, Yes };

class StagedFile {
public:
    // Opens where the bytes for `path` go; the error is the errno of the failed open (ENOENT for a path that
    // holds a NUL byte, which names no file the caller meant).
    static core::Result<StagedFile, int> open(const std::string& path, DirectOpen direct = DirectOpen::Wait);

    StagedFile(StagedFile&& other) noexcept;
    StagedFile& operator=(StagedFile&& other) noexcept;
    StagedFile(const StagedFile&) = delete;
    StagedFile& operator=(const StagedFile&) = delete;
    // Closes the file and removes a temporary that was never committed.
    ~StagedFile();

    // The open stream until finish(); borrowed.
    std::FILE* file() const { return file_; }
    // Whether the target is written in place (nothing to rename; its content cannot always be read back).
    bool direct() const { return temporary_.empty(); }
    // Where the bytes are until commit(): the temporary file, or the target itself when written in place.
    const std::string& written_path() const { return direct() ? target_ : temporary_; }

    // Flushes and closes the stream; 0 or the errno of the failure. Called once, before commit().
    int finish();
    // Renames the temporary file over the target (nothing for a direct target); 0 or the errno of the failure,
    // after which the temporary file is gone.
    int commit();

private:
    StagedFile() = default;
    void discard();

    std::FILE* file_ = nullptr;
    std::string temporary_;  // empty when the target is written in place
    std::string target_;     // the file replaced by commit(), or the path written in place
};

// Whether `path` holds a NUL byte: the operating system would end the path there and open another file.
inline bool path_has_nul(std::string_view path) { return path.find('\0') != std::string_view::npos; }

}  // namespace quirewell::engine
