/*
 * Reads a whole file into memory in chunks, checking first the path, then the type and size of the
 * opened descriptor, then the running total. The type and size come from the descriptor, so they
 * describe the file that is read even if the path is replaced meanwhile.
 */
#include "core/regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace quirewell::core {
namespace {

struct Descriptor {
    int fd;
    ~Descriptor() {
        if (fd >= 0) ::close(fd);
    }
};

RegularFileError system_error(int error) { return RegularFileError{error, std::strerror(error)}; }

}  // namespace

core::Result<std::vector<std::uint8_t>, RegularFileError> read_regular_file(std::string_view path,
                                                                            std::size_t max_bytes) {
    using R = core::Result<std::vector<std::uint8_t>, RegularFileError>;
    // c_str() would end at the NUL, and open would see a shorter path than the caller gave.
    if (path.find('\0') != std::string_view::npos) return R(RegularFileError{0, "path contains a NUL byte"});
    const std::string c_path(path);
    // O_NONBLOCK: opening a FIFO must not wait for a writer; the type check below then refuses it.
    const int fd = ::open(c_path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return R(system_error(errno));
    // Closes fd on every return below.
    Descriptor closer{fd};
    struct stat info {};
    if (::fstat(fd, &info) != 0) return R(system_error(errno));
    if (!S_ISREG(info.st_mode)) return R(RegularFileError{0, "not a regular file"});
    const std::string too_large = "file is larger than " + std::to_string(max_bytes) + " bytes";
    // Refuses before memory is reserved; a size equal to max_bytes passes.
    if (static_cast<std::uint64_t>(info.st_size) > max_bytes) return R(RegularFileError{0, too_large});
    std::vector<std::uint8_t> bytes;
    // The size is only a starting capacity: the loop reads to end of file, whatever st_size said.
    bytes.reserve(static_cast<std::size_t>(info.st_size));
    std::uint8_t buffer[65536];
    while (true) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            // A signal interrupted the read before any data arrived, so it is retried.
            if (errno == EINTR) continue;
            return R(system_error(errno));
        }
        if (n == 0) break;
        // The file may grow while it is read: the bound holds for what is read.
        if (bytes.size() + static_cast<std::size_t>(n) > max_bytes) return R(RegularFileError{0, too_large});
        bytes.insert(bytes.end(), buffer, buffer + n);
    }
    return R(std::move(bytes));
}

}  // namespace quirewell::core
