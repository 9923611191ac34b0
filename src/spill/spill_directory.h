#pragma once

// The private directory of one render-many run's spill files. It is made new with mkdtemp (mode 0700) inside a
// parent directory the caller names, and held open for the whole run: every file is created through the open
// directory with O_CREAT | O_EXCL | O_NOFOLLOW (mode 0600) and read back with O_NOFOLLOW, so no other local user
// can read a parked document, plant a link that a write would follow, or have two runs share a name. The
// destructor removes the files in it and the directory itself, on success and on failure alike.
//
// The parent is a value the caller read (the spill directory setting, or the system temporary directory); this
// class reads no environment.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/private_directory.h"
#include "core/result.h"
#include "spill/spill_error.h"

namespace quirewell::spill {

class SpillDirectory {
public:
    // Makes "<parent>/quirewell_spill.XXXXXX", creating `parent` and its missing ancestors first; an empty parent
    // is the current directory. The error is the system's, for the directory that could not be made.
    static core::Result<SpillDirectory, SpillError> create(std::string_view parent);

    SpillDirectory(SpillDirectory&& other) noexcept = default;
    SpillDirectory& operator=(SpillDirectory&&) = delete;
    SpillDirectory(const SpillDirectory&) = delete;
    SpillDirectory& operator=(const SpillDirectory&) = delete;
    ~SpillDirectory() = default;  // the directory removes its files and itself

    // The directory's path (for messages and tests; files are reached through the open directory).
    const std::string& path() const { return dir_.path(); }
    // `name` inside the directory.
    std::string file_path(std::string_view name) const;

    // Creates the new file `name` (a plain name) for writing: O_EXCL, so an existing file or link fails; the
    // descriptor, which the caller closes.
    core::Result<int, SpillError> create_file(std::string_view name) const;
    // Opens the existing file `name` for reading without following a link; the descriptor, which the caller
    // closes.
    core::Result<int, SpillError> open_file(std::string_view name) const;
    // Removes `name` from the directory.
    core::Result<void, SpillError> remove_file(std::string_view name) const;

private:
    explicit SpillDirectory(core::PrivateDirectory dir) : dir_(std::move(dir)) {}
    core::PrivateDirectory dir_;
};

// The parent directory of a run's spill directory: the spill directory setting when it is set (empty meaning the
// current directory), else the system temporary directory: `tmpdir` when set and not empty, else "/tmp".
std::string spill_parent_directory(std::optional<std::string_view> spill_dir_setting,
                                   std::optional<std::string_view> tmpdir);

}  // namespace quirewell::spill
