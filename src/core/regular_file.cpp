#include "core/regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace quirewell::core {

namespace {

FileReadError os_error(int error) {
    FileReadErrorKind kind = FileReadErrorKind::Other;
    if (error == ENOENT || error == ENOTDIR) kind = FileReadErrorKind::NotFound;
    if (error == EACCES || error == EPERM) kind = FileReadErrorKind::PermissionDenied;
    return FileReadError{kind, std::strerror(error)};
}

// Closes a descriptor on every path.
struct FdCloser {
    int fd;
    ~FdCloser() {
        if (fd >= 0) ::close(fd);
    }
};

}  // namespace

Result<std::vector<std::uint8_t>, FileReadError> read_regular_file(std::string_view path, std::uint64_t max_bytes,
                                                                   std::string_view noun) {
    using R = Result<std::vector<std::uint8_t>, FileReadError>;
    if (path.find('\0') != std::string_view::npos) {
        return R(FileReadError{FileReadErrorKind::NotFound, "path contains a NUL byte"});
    }
    const std::string named_path = noun.empty() ? std::string() : std::string(noun) + " path is ";
    const std::string named_file = noun.empty() ? std::string() : std::string(noun) + " file is ";
    const std::string too_large = named_file + "larger than the " + std::to_string(max_bytes) + "-byte limit";
    const std::string c_path(path);
    // O_NONBLOCK: opening a FIFO must not wait for a writer; it is then refused by the type check below.
    const int fd = ::open(c_path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return R(os_error(errno));
    FdCloser closer{fd};
    struct stat info {};
    if (::fstat(fd, &info) != 0) return R(os_error(errno));
    if (!S_ISREG(info.st_mode)) {
        const char* what = S_ISDIR(info.st_mode) ? "a directory" : S_ISFIFO(info.st_mode) ? "a FIFO" : "a device or special file";
        return R(FileReadError{FileReadErrorKind::NotRegularFile,
                               named_path + "not a regular file (" + what + ")"});
    }
    if (static_cast<std::uint64_t>(info.st_size) > max_bytes) {
        return R(FileReadError{FileReadErrorKind::TooLarge, too_large});
    }
    std::vector<std::uint8_t> bytes;
    bytes.reserve(static_cast<std::size_t>(info.st_size));
    std::uint8_t buffer[65536];
    while (true) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            return R(os_error(errno));
        }
        if (n == 0) break;
        if (bytes.size() + static_cast<std::size_t>(n) > max_bytes) {
            return R(FileReadError{FileReadErrorKind::TooLarge, too_large});
        }
        bytes.insert(bytes.end(), buffer, buffer + n);
    }
    return R(std::move(bytes));
}

}  // namespace quirewell::core
