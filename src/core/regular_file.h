#pragma once

// Reading a whole file named by a caller: regular files only, up to a bound. A FIFO, device or directory is refused
// at once, without waiting on it or reading from it, so a path can neither hang a call nor exhaust its memory.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"

namespace quirewell::core {

struct RegularFileError {
    int error = 0;        // the system's errno, 0 for the refusals below
    std::string message;  // the system's text, "not a regular file" or "file is larger than N bytes"
};

core::Result<std::vector<std::uint8_t>, RegularFileError> read_regular_file(std::string_view path,
                                                                            std::size_t max_bytes);

}  // namespace quirewell::core
