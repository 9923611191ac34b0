/*
 * Turns bytes or a file's contents into a hex digest, and puts text on disk in two steps, staging
 * and then committing. Staging writes and finishes the file, then hands the StagedFile to the
 * caller, who passes it to the commit step. Failures come back as core::Error values holding the
 * system's text or a fixed NUL byte message.
 */
#include "engine/output_hash.h"

#include <cerrno>
#include <cstdio>
#include <utility>

#include "audit_contract/sha256.h"
#include "engine/engine_error.h"

namespace quirewell::engine {

std::string sha256_hex(std::span<const std::uint8_t> bytes) {
    return audit_contract::sha256_hex(audit_contract::sha256_digest(bytes));
}

core::Result<std::string> sha256_hex_of_file(const std::string& path) {
    // c_str() ends at an embedded NUL for fopen, so "a\0b" would open "a" and hash the wrong file.
    std::FILE* file = path_has_nul(path) ? nullptr : std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        if (path_has_nul(path)) return core::Error::value("failed to open output file for hashing: path contains a NUL byte");
        return core::Error::value("failed to open output file for hashing: " + system_error_text(errno));
    }
    audit_contract::Sha256State state = audit_contract::sha256_new();
    std::uint8_t buffer[8192];
    while (true) {
        const std::size_t got = std::fread(buffer, 1, sizeof buffer, file);
        audit_contract::sha256_update(state, std::span<const std::uint8_t>(buffer, got));
        // A short read means end of file or an error. 10000 bytes arrive as 8192 and then 1808;
        // exactly 8192 take a second read of 0.
        if (got < sizeof buffer) {
            if (std::ferror(file) != 0) {
                // Saved first because fclose may overwrite errno.
                const int err = errno;
                std::fclose(file);
                return core::Error::value("failed to read output file for hashing: " + system_error_text(err));
            }
            break;
        }
    }
    std::fclose(file);
    return audit_contract::sha256_hex(audit_contract::sha256_finalize(state));
}

core::Result<StagedFile> stage_deterministic_hash_file(const std::string& path, std::string_view text) {
    auto failed = [](int err) {
        return core::Error::value("failed to write deterministic hash file: " + system_error_text(err));
    };
    if (path_has_nul(path)) return core::Error::value("failed to write deterministic hash file: path contains a NUL byte");
    auto opened = StagedFile::open(path);
    if (!opened.ok()) return failed(opened.error());
    StagedFile file = std::move(opened.value());
    const bool written = std::fwrite(text.data(), 1, text.size(), file.file()) == text.size();
    // A short write with errno at 0 becomes EIO, since 0 here means success.
    const int write_err = written ? 0 : (errno != 0 ? errno : EIO);
    // Runs even after a failed write, whose error is then reported ahead of this one.
    const int close_err = file.finish();
    if (write_err != 0 || close_err != 0) return failed(write_err != 0 ? write_err : close_err);
    return file;
}

core::Result<void> write_deterministic_hash_file(const std::string& path, std::string_view text) {
    QW_TRY_ASSIGN(StagedFile file, stage_deterministic_hash_file(path, text));
    return commit_deterministic_hash_file(file);
}

core::Result<void> commit_deterministic_hash_file(StagedFile& file) {
    if (const int err = file.commit(); err != 0) {
        return core::Error::value("failed to write deterministic hash file: " + system_error_text(err));
    }
    return {};
}

}  // namespace quirewell::engine
