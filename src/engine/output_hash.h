#pragma once

// The deterministic hash of a render's output: the SHA-256 digest as 64 lower-case hexadecimal characters, and
// the small file helpers the render methods use to write it beside their output.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "core/result.h"
#include "engine/staged_file.h"

namespace quirewell::engine {

// SHA-256 of `bytes` as 64 lower-case hex digits, high nibble first. Cannot fail.
std::string sha256_hex(std::span<const std::uint8_t> bytes);

// SHA-256 of a file's contents, read in pieces of 8192 bytes. Fails with ValueError
// "failed to open output file for hashing: " or "failed to read output file for hashing: " + the system's text.
core::Result<std::string> sha256_hex_of_file(const std::string& path);

// Writes `text` (nothing added) into a staged file for `path` (see staged_file.h) and closes it; commit it with
// commit_deterministic_hash_file. Fails with ValueError "failed to write deterministic hash file: " + the
// system's text (or "path contains a NUL byte"), leaving nothing behind.
core::Result<StagedFile> stage_deterministic_hash_file(const std::string& path, std::string_view text);
// Puts a staged hash file in place; fails with the message above.
core::Result<void> commit_deterministic_hash_file(StagedFile& file);
// stage_deterministic_hash_file, then commit: `path` is replaced whole, or not at all.
core::Result<void> write_deterministic_hash_file(const std::string& path, std::string_view text);

}  // namespace quirewell::engine
