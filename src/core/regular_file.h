#pragma once

// Reading a whole local file that a caller names by path: regular files only, with a byte bound. A FIFO, a
// device or a directory fails at once (it is never read, and opening a FIFO does not wait for a writer), so no
// path can hang a caller or exhaust its memory.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"

namespace quirewell::core {

enum class FileReadErrorKind : std::uint8_t { NotFound, PermissionDenied, NotRegularFile, TooLarge, Other };

struct FileReadError {
    FileReadErrorKind kind = FileReadErrorKind::Other;
    std::string message;
};

// The bytes of the file at `path`, at most `max_bytes` of them (the bound holds for what is read, so a file that
// grows while it is read fails too). `noun` names the file in the two refusals of this reader: "{noun} path is
// not a regular file (a FIFO)" and "{noun} file is larger than the {max_bytes}-byte limit"; operating-system
// failures carry the system's text. Without a noun the refusals read "not a regular file (a FIFO)" and "larger
// than the {max_bytes}-byte limit", for callers that put their own words before them.
Result<std::vector<std::uint8_t>, FileReadError> read_regular_file(std::string_view path, std::uint64_t max_bytes,
                                                                   std::string_view noun = {});

}  // namespace quirewell::core
