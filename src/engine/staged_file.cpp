/*
 * Gives a caller a stdio stream whose bytes either go to a temporary file beside the target or
 * straight into the target. open() makes that choice, and an empty temporary_ records the direct
 * case for every later step. The caller writes, then calls finish() so that buffered bytes reach
 * the file, then commit() to rename it into place. Whatever is still open or not yet renamed when
 * the object dies is cleaned up by discard().
 */
#include "engine/staged_file.h"

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <random>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quirewell::engine {

namespace {

// The temporary must share the target's directory, as a rename cannot cross file systems.
// "out/a.pdf" gives "out", "a.pdf" gives "." and "/a.pdf" gives "/".
std::string directory_of(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string base_name_of(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

core::Result<StagedFile, int> StagedFile::open(const std::string& path, DirectOpen direct) {
    if (path_has_nul(path)) return ENOENT;
    StagedFile out;
    // Moves the shared `out` away, so it can serve only one call; each use below returns at once.
    auto open_directly = [&]() -> core::Result<StagedFile, int> {
        const int flags = O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | (direct == DirectOpen::NoWait ? O_NONBLOCK : 0);
        const int fd = ::open(path.c_str(), flags, 0666);
        if (fd < 0) return errno;
        // Only the open must not wait: the writes go through blocking, as stdio expects.
        if (direct == DirectOpen::NoWait) ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
        std::FILE* f = ::fdopen(fd, "wb");
        if (f == nullptr) {
            // close() may overwrite errno, so the cause is saved first.
            const int err = errno;
            ::close(fd);
            return err;
        }
        out.file_ = f;
        out.target_ = path;
        return std::move(out);
    };
    std::string replaced = path;
    struct stat link {};
    // lstat looks at the link itself, where stat would follow it and hide that it is one.
    if (::lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
        // Renaming over the link would replace the link itself; the file it names is the one to replace.
        std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr), &std::free);
        if (resolved == nullptr) return open_directly();  // a dangling link: writing creates its file
        replaced = resolved.get();
    }
    struct stat target {};
    const bool exists = ::stat(replaced.c_str(), &target) == 0;
    // A FIFO or a device cannot be replaced by a rename: write it directly.
    if (exists && !S_ISREG(target.st_mode)) return open_directly();
    // The process id separates processes and the atomic counter separates threads within one, so
    // concurrent renders of the same target try different names.
    static std::atomic<std::uint64_t> counter{0};
    std::random_device random;
    const std::string prefix = directory_of(replaced) + "/." + base_name_of(replaced) + ".";
    for (int attempt = 0; attempt < 16; ++attempt) {
        const std::string candidate = prefix + std::to_string(::getpid()) + "-" + std::to_string(counter++) + "-" +
                                      std::to_string(random()) + ".tmp";
        // O_EXCL refuses a name that already exists, so another file is never overwritten; such a
        // clash moves on to the next of at most 16 names.
        const int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            // A writable file in a directory that takes no new files can still be rewritten in place.
            if (exists && (errno == EACCES || errno == EPERM)) return open_directly();
            return errno;
        }
        // The mask drops the file type bits and keeps the permission, set-id and sticky bits. With
        // a umask of 022 the new file starts as 0644, and a target of 0600 brings it back to 0600.
        if (exists) ::fchmod(fd, target.st_mode & 07777);  // the replaced file keeps its permissions
        std::FILE* f = ::fdopen(fd, "wb");
        if (f == nullptr) {
            const int err = errno;
            ::close(fd);
            ::unlink(candidate.c_str());
            return err;
        }
        out.file_ = f;
        out.temporary_ = candidate;
        out.target_ = std::move(replaced);
        return out;
    }
    return EEXIST;
}

// The source is left with no stream and no temporary name, so its destructor neither closes nor
// unlinks what now belongs here.
StagedFile::StagedFile(StagedFile&& other) noexcept
    : file_(std::exchange(other.file_, nullptr)),
      temporary_(std::exchange(other.temporary_, {})),
      target_(std::exchange(other.target_, {})) {}

StagedFile& StagedFile::operator=(StagedFile&& other) noexcept {
    if (this != &other) {
        // Releases this object's own stream and temporary before their handles are overwritten.
        discard();
        file_ = std::exchange(other.file_, nullptr);
        temporary_ = std::exchange(other.temporary_, {});
        target_ = std::exchange(other.target_, {});
    }
    return *this;
}

StagedFile::~StagedFile() { discard(); }

// Each member is cleared as it is used, so a repeated call finds nothing to do. A direct target is
// closed but not removed.
void StagedFile::discard() {
    if (file_ != nullptr) std::fclose(std::exchange(file_, nullptr));
    if (!temporary_.empty()) ::unlink(std::exchange(temporary_, {}).c_str());
}

int StagedFile::finish() {
    if (file_ == nullptr) return EBADF;
    int err = std::fflush(file_) != 0 ? errno : 0;
    // The stream is closed even after a failed flush, and the earlier error is the one reported.
    if (std::fclose(std::exchange(file_, nullptr)) != 0 && err == 0) err = errno;
    return err;
}

int StagedFile::commit() {
    if (temporary_.empty()) return 0;
    if (::rename(temporary_.c_str(), target_.c_str()) != 0) {
        const int err = errno;
        discard();
        return err;
    }
    // From here the destructor has nothing to unlink, and written_path() names the target.
    temporary_.clear();
    return 0;
}

}  // namespace quirewell::engine
