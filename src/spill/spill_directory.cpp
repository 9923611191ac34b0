/*
 * Turns a chosen parent path into a private spill directory and passes file operations on to it.
 * Creation first builds the parent chain, then makes the private directory inside it. Failures
 * from either step, and from later file calls, come back as a SpillError built from an errno
 * value.
 */
#include "spill/spill_directory.h"

#include <sys/stat.h>

#include <cerrno>
#include <string>

namespace quirewell::spill {
namespace {

// Creates `path` and its missing ancestors (mode 0777 less the umask); an existing directory is fine.
core::Result<void, SpillError> make_directories(const std::string& path) {
    // Starting at 1 keeps a leading slash from being a prefix of its own: "/a/b" yields "/a" at i
    // = 2, then "/a/b" at i = 4.
    for (std::size_t i = 1; i <= path.size(); ++i) {
        if (i < path.size() && path[i] != '/') continue;
        const std::string prefix = path.substr(0, i);
        if (::mkdir(prefix.c_str(), 0777) != 0 && errno != EEXIST) return SpillError::from_errno(errno);
    }
    struct stat info {};
    // EEXIST also comes back for a plain file, so the final path is checked here; stat follows
    // links, so a link to a directory passes.
    if (::stat(path.c_str(), &info) != 0) return SpillError::from_errno(errno);
    if (!S_ISDIR(info.st_mode)) return SpillError::from_errno(ENOTDIR);
    return {};
}

}  // namespace

core::Result<SpillDirectory, SpillError> SpillDirectory::create(std::string_view parent) {
    // An empty parent must skip this, since stat on an empty path fails with ENOENT.
    if (!parent.empty()) QW_TRY(make_directories(std::string(parent)));
    auto made = core::PrivateDirectory::create(parent, "quirewell_spill.");
    if (!made.ok()) return SpillError::from_errno(made.error().value);
    return SpillDirectory(std::move(made).value());
}

std::string SpillDirectory::file_path(std::string_view name) const { return dir_.file_path(name); }

core::Result<int, SpillError> SpillDirectory::create_file(std::string_view name) const {
    auto fd = dir_.create_file(name);
    if (!fd.ok()) return SpillError::from_errno(fd.error().value);
    return fd.value();
}

core::Result<int, SpillError> SpillDirectory::open_file(std::string_view name) const {
    auto fd = dir_.open_file(name);
    if (!fd.ok()) return SpillError::from_errno(fd.error().value);
    return fd.value();
}

core::Result<void, SpillError> SpillDirectory::remove_file(std::string_view name) const {
    auto removed = dir_.remove_file(name);
    if (!removed.ok()) return SpillError::from_errno(removed.error().value);
    return {};
}

std::string spill_parent_directory(std::optional<std::string_view> spill_dir_setting,
                                   std::optional<std::string_view> tmpdir) {
    // A setting that is present but empty still wins over `tmpdir`.
    if (spill_dir_setting) return std::string(*spill_dir_setting);
    if (tmpdir && !tmpdir->empty()) return std::string(*tmpdir);
    return "/tmp";
}

}  // namespace quirewell::spill
