/*
 * Creates a directory under the temporary directory and writes whole files into it, turning system
 * error numbers into their text.
 */
#include "engine/private_temp_dir.h"

#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>

namespace quirewell::engine {
namespace {

std::string system_temp_dir() {
    const char* dir = std::getenv("TMPDIR");
    if (dir != nullptr && dir[0] != '\0') return dir;
    return "/tmp";
}

}  // namespace

core::Result<PrivateTempDir, std::string> PrivateTempDir::create(std::string_view prefix) {
    auto made = core::PrivateDirectory::create(system_temp_dir(), prefix);
    if (!made.ok()) return std::string(std::strerror(made.error().value));
    return PrivateTempDir(std::move(made).value());
}

core::Result<std::string> PrivateTempDir::write_file(std::string_view name, std::string_view bytes) {
    auto created = dir_.create_file(name);
    if (!created.ok()) return core::Error::value(std::strerror(created.error().value));
    const int fd = created.value();
    std::size_t written = 0;
    while (written < bytes.size()) {
        // A write may take only part of the bytes, so the loop goes on from what was written and
        // repeats a call that a signal interrupted.
        const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (n < 0) {
            if (errno == EINTR) continue;
            // Saved first, because close may overwrite errno.
            const int error = errno;
            ::close(fd);
            return core::Error::value(std::strerror(error));
        }
        written += static_cast<std::size_t>(n);
    }
    // Some file systems report a failed write only at close, so the path is returned only after
    // close succeeds.
    if (::close(fd) != 0) return core::Error::value(std::strerror(errno));
    return file_path(name);
}

// Only builds a name and creates nothing; two calls at the same clock reading give the same stem.
std::string temp_file_stem(std::string_view prefix) {
    const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
    const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch).count();
    return std::string(prefix) + std::to_string(::getpid()) + "_" + std::to_string(nanos < 0 ? 0 : nanos);
}

}  // namespace quirewell::engine
