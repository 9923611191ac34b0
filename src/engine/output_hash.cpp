#include "engine/output_hash.h"

#include <cerrno>
#include <cstdio>

#include "audit_contract/sha256.h"
#include "engine/engine_error.h"

namespace quirewell::engine {

std::string sha256_hex(std::span<const std::uint8_t> bytes) {
    return audit_contract::sha256_hex(audit_contract::sha256_digest(bytes));
}

core::Result<std::string> sha256_hex_of_file(const std::string& path) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        return core::Error::value("failed to open output file for hashing: " + system_error_text(errno));
    }
    audit_contract::Sha256State state = audit_contract::sha256_new();
    std::uint8_t buffer[8192];
    while (true) {
        const std::size_t got = std::fread(buffer, 1, sizeof buffer, file);
        audit_contract::sha256_update(state, std::span<const std::uint8_t>(buffer, got));
        if (got < sizeof buffer) {
            if (std::ferror(file) != 0) {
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

core::Result<void> write_deterministic_hash_file(const std::string& path, std::string_view text) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) return core::Error::value("failed to write deterministic hash file: " + system_error_text(errno));
    const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    int err = written ? 0 : errno;
    if (std::fclose(file) != 0 && err == 0) err = errno;
    if (!written || err != 0) {
        return core::Error::value("failed to write deterministic hash file: " + system_error_text(err != 0 ? err : EIO));
    }
    return {};
}

}  // namespace quirewell::engine
