#pragma once

// Reading a whole local file by path, regular files only. A FIFO, a device or a directory fails at once (it is
// never opened for a blocking read), so no path given by a document or a caller can hang a render or read
// without end; the byte limit holds for what is read, not only for the size the file claimed when opened.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"

namespace quirewell::core {

enum class FileReadErrorKind : std::uint8_t { NotFound, PermissionDenied, NotRegularFile, TooLarge, Other };

struct FileReadError {
    FileReadErrorKind kind = FileReadErrorKind::Other;
    // The operating system's text ("No such file or directory"), "not a regular file (a FIFO)",
    // "larger than the N-byte limit" or "path contains a NUL byte".
    std::string message;
};

Result<std::vector<std::uint8_t>, FileReadError> read_regular_file(std::string_view path, std::uint64_t max_bytes);

}  // namespace quirewell::core
