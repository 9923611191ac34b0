#include "engine/private_temp_dir.h"

#include <fcntl.h>
#include <sys/stat.h>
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
    std::string pattern = system_temp_dir();
    while (pattern.size() > 1 && pattern.back() == '/') pattern.pop_back();
    pattern += "/";
    pattern += prefix;
    pattern += "XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) return std::string(std::strerror(errno));
    return PrivateTempDir(std::move(pattern));
}

PrivateTempDir::PrivateTempDir(PrivateTempDir&& other) noexcept
    : path_(std::exchange(other.path_, std::string())), files_(std::move(other.files_)) {
    other.files_.clear();
}

PrivateTempDir::~PrivateTempDir() {
    if (path_.empty()) return;
    // Failures are ignored: nothing can be reported from here, and the directory is private to this user.
    for (const std::string& file : files_) ::unlink(file.c_str());
    ::rmdir(path_.c_str());
}

core::Result<std::string> PrivateTempDir::write_file(std::string_view name, std::string_view bytes) {
    std::string path = file_path(name);
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return core::Error::value(std::strerror(errno));
    files_.push_back(path);
    std::size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (n < 0) {
            if (errno == EINTR) continue;
            const int error = errno;
            ::close(fd);
            return core::Error::value(std::strerror(error));
        }
        written += static_cast<std::size_t>(n);
    }
    if (::close(fd) != 0) return core::Error::value(std::strerror(errno));
    return path;
}

std::string temp_file_stem(std::string_view prefix) {
    const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
    const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch).count();
    return std::string(prefix) + std::to_string(::getpid()) + "_" + std::to_string(nanos < 0 ? 0 : nanos);
}

}  // namespace quirewell::engine
