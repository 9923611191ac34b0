#pragma once

// The deterministic hash of a render's output: the SHA-256 digest as 64 lower-case hexadecimal characters, and
// the small file helpers the render methods use to write it beside their output.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "core/result.h"

namespace quirewell::engine {

// SHA-256 of `bytes` as 64 lower-case hex digits, high nibble first. Cannot fail.
std::string sha256_hex(std::span<const std::uint8_t> bytes);

// SHA-256 of a file's contents, read in pieces of 8192 bytes. Fails with ValueError
// "failed to open output file for hashing: " or "failed to read output file for hashing: " + the system's text.
core::Result<std::string> sha256_hex_of_file(const std::string& path);

// Writes `text` to `path` (created or truncated), nothing added. Fails with ValueError
// "failed to write deterministic hash file: " + the system's text.
core::Result<void> write_deterministic_hash_file(const std::string& path, std::string_view text);

}  // namespace quirewell::engine
