/*
 * Creates, fills and tears down a temporary directory through descriptors held open for it and its
 * parent. create hands both descriptors to the object it returns; the file methods resolve names
 * against the directory's own descriptor, and the destructor empties the directory before removing
 * it by name from the parent. Failed system calls come back as errno values, except in the
 * destructor.
 */
#include "core/private_directory.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

namespace quirewell::core {

Result<PrivateDirectory, Errno> PrivateDirectory::create(std::string_view parent, std::string_view prefix) {
    std::string_view base = parent.empty() ? std::string_view(".") : parent;
    while (base.size() > 1 && base.back() == '/') base.remove_suffix(1);
    std::string pattern;
    pattern.reserve(base.size() + prefix.size() + 7);
    pattern.append(base);
    // After the trimming only the root still ends in a slash, so "/" does not become "//".
    if (base.back() != '/') pattern.push_back('/');
    pattern.append(prefix);
    pattern.append("XXXXXX");
    const int parent_fd = ::open(std::string(base).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (parent_fd < 0) return Errno{errno};
    if (::mkdtemp(pattern.data()) == nullptr) {
        // Saved first, since close may overwrite errno.
        const int error = errno;
        ::close(parent_fd);
        return Errno{error};
    }
    // mkdtemp has replaced the six X's in place, so the name is the prefix plus six characters:
    // with prefix "ab-", "/tmp/ab-XXXXXX" has 14 characters and the name starts at 14 - 3 - 6 = 5.
    std::string name = pattern.substr(pattern.size() - prefix.size() - 6);
    const int fd = ::openat(parent_fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        const int error = errno;
        ::unlinkat(parent_fd, name.c_str(), AT_REMOVEDIR);
        ::close(parent_fd);
        return Errno{error};
    }
    return PrivateDirectory(std::move(pattern), std::move(name), parent_fd, fd);
}

PrivateDirectory::~PrivateDirectory() {
    // A moved-from object holds -1 and has nothing to remove.
    if (fd_ < 0) return;
    // Failures are ignored: nothing can be reported from here, and the directory is private to this user. The
    // names are collected first, as removing entries while reading the directory may skip some.
    std::vector<std::string> names;
    // closedir closes the descriptor it was given, so the listing uses a duplicate and fd_ stays
    // open for the unlinkat calls.
    const int list_fd = ::dup(fd_);
    if (list_fd >= 0) {
        if (DIR* dir = ::fdopendir(list_fd)) {
            while (const dirent* entry = ::readdir(dir)) {
                const std::string_view name = entry->d_name;
                if (name != "." && name != "..") names.emplace_back(name);
            }
            ::closedir(dir);
        } else {
            ::close(list_fd);
        }
    }
    for (const std::string& name : names) ::unlinkat(fd_, name.c_str(), 0);
    ::close(fd_);
    ::unlinkat(parent_fd_, name_.c_str(), AT_REMOVEDIR);
    ::close(parent_fd_);
}

Result<int, Errno> PrivateDirectory::create_file(std::string_view name) const {
    const int fd = ::openat(fd_, std::string(name).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return Errno{errno};
    return fd;
}

Result<int, Errno> PrivateDirectory::open_file(std::string_view name) const {
    const int fd = ::openat(fd_, std::string(name).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return Errno{errno};
    return fd;
}

Result<void, Errno> PrivateDirectory::remove_file(std::string_view name) const {
    if (::unlinkat(fd_, std::string(name).c_str(), 0) != 0) return Errno{errno};
    return {};
}

}  // namespace quirewell::core
