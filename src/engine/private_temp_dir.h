#pragma once

// A private directory for the short-lived files of one call (the HTML and CSS a verification method hands to
// the report builders, which hash files by path): a core::PrivateDirectory under the system temporary directory
// (mkdtemp, mode 0700; each file created new with O_EXCL | O_NOFOLLOW, mode 0600), so another local user can
// neither read the document nor plant a link that the call would write through. The destructor removes the files
// and the directory on every path.

#include <string>
#include <string_view>
#include <utility>

#include "core/private_directory.h"
#include "core/result.h"

namespace quirewell::engine {

class PrivateTempDir {
public:
    // Makes "<system temp dir>/<prefix>XXXXXX"; the error is the system's text. The system temporary directory is
    // $TMPDIR when it is set and not empty, else /tmp.
    static core::Result<PrivateTempDir, std::string> create(std::string_view prefix);

    PrivateTempDir(PrivateTempDir&& other) noexcept = default;
    PrivateTempDir& operator=(PrivateTempDir&&) = delete;
    PrivateTempDir(const PrivateTempDir&) = delete;
    PrivateTempDir& operator=(const PrivateTempDir&) = delete;
    ~PrivateTempDir() = default;

    const std::string& path() const { return dir_.path(); }
    // The path `name` (a plain file name) would have inside the directory.
    std::string file_path(std::string_view name) const { return dir_.file_path(name); }
    // Creates `name` in the directory holding exactly `bytes` and closes it; returns its path, or an error whose
    // message is the system's text. A file that was started is removed with the directory.
    core::Result<std::string> write_file(std::string_view name, std::string_view bytes);

private:
    explicit PrivateTempDir(core::PrivateDirectory dir) : dir_(std::move(dir)) {}
    core::PrivateDirectory dir_;
};

// "<prefix><process id>_<nanoseconds since 1970 from the system clock, 0 when it reads earlier>": the stem that the
// verification methods give their temporary files.
std::string temp_file_stem(std::string_view prefix);

}  // namespace quirewell::engine
