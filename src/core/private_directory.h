#pragma once

// A private directory for the short-lived files of one call or run: made new with mkdtemp (mode 0700) inside a
// parent the caller names, and held open, so every file in it is reached through the open directory rather than
// through a path another user could change. Files are created new (O_CREAT | O_EXCL | O_NOFOLLOW, mode 0600) and
// opened without following links, so no other local user can read what is written or plant a link that a write
// would follow. The destructor removes every file in the directory and then the directory itself, on every path.

#include <string>
#include <string_view>
#include <utility>

#include "core/result.h"

namespace quirewell::core {

// An operating-system failure: its errno value.
struct Errno {
    int value = 0;
};

class PrivateDirectory {
public:
    // Makes "<parent>/<prefix>XXXXXX" (an empty parent is the current directory); the error is the system's.
    static Result<PrivateDirectory, Errno> create(std::string_view parent, std::string_view prefix);

    PrivateDirectory(PrivateDirectory&& other) noexcept
        : path_(std::exchange(other.path_, std::string())),
          name_(std::exchange(other.name_, std::string())),
          parent_fd_(std::exchange(other.parent_fd_, -1)),
          fd_(std::exchange(other.fd_, -1)) {}
    PrivateDirectory& operator=(PrivateDirectory&&) = delete;
    PrivateDirectory(const PrivateDirectory&) = delete;
    PrivateDirectory& operator=(const PrivateDirectory&) = delete;
    ~PrivateDirectory();

    const std::string& path() const { return path_; }
    // The path `name` (a plain file name) has inside the directory.
    std::string file_path(std::string_view name) const { return path_ + "/" + std::string(name); }

    // Creates the new file `name` for writing (an existing file or link fails with EEXIST); the descriptor, which
    // the caller closes, or the errno value.
    Result<int, Errno> create_file(std::string_view name) const;
    // Opens the file `name` for reading without following a link; the descriptor or the errno value.
    Result<int, Errno> open_file(std::string_view name) const;
    // Removes `name`; the errno value on failure.
    Result<void, Errno> remove_file(std::string_view name) const;

private:
    PrivateDirectory(std::string path, std::string name, int parent_fd, int fd)
        : path_(std::move(path)), name_(std::move(name)), parent_fd_(parent_fd), fd_(fd) {}
    std::string path_;  // empty once moved from
    std::string name_;  // the directory's name in its parent
    int parent_fd_ = -1;  // the parent, held open so the directory is removed where it was made
    int fd_ = -1;
};

}  // namespace quirewell::core
