/*
 * Checks that a private temporary directory is created under TMPDIR with owner-only permissions,
 * refuses to reuse an existing name, and disappears with its files when its object goes out of
 * scope. A guard object redirects TMPDIR for the length of a test, so it must be created before
 * the directory and outlive it.
 */
#include "engine/private_temp_dir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

namespace qe = quirewell::engine;

namespace {

// Points TMPDIR at a fresh directory for one test and puts the old value back.
class ScopedTmpdir {
public:
    ScopedTmpdir() {
        const char* old = std::getenv("TMPDIR");
        // Copied at once, because the setenv call below may invalidate the pointer from getenv. An
        // empty optional records that the variable was unset, which differs from being set to
        // nothing.
        if (old != nullptr) old_ = old;
        // A writable array, since mkdtemp replaces the X characters in place.
        char pattern[] = "/tmp/qw_private_temp_test_XXXXXX";
        root_ = ::mkdtemp(pattern);
        ::setenv("TMPDIR", root_.c_str(), 1);
    }
    ~ScopedTmpdir() {
        if (old_) {
            ::setenv("TMPDIR", old_->c_str(), 1);
        } else {
            ::unsetenv("TMPDIR");
        }
        ::rmdir(root_.c_str());
    }
    const std::string& root() const { return root_; }

private:
    std::optional<std::string> old_;
    std::string root_;
};

mode_t mode_of(const std::string& path) {
    struct stat info {};
    // lstat reports on a link itself and not its target. The mask then drops the file type and
    // keeps the permission bits.
    EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
    return info.st_mode & 07777;
}

}  // namespace

TEST(PrivateTempDir, PrivateModesNewFilesAndRemovalOnEveryPath) {
    ScopedTmpdir tmp;
    std::string dir_path;
    std::string file_path;
    {
        // Lives in an inner block so that its destructor runs before the checks that both paths
        // are gone.
        auto made = qe::PrivateTempDir::create("quirewell_pmr_");
        ASSERT_TRUE(made.ok()) << made.error();
        qe::PrivateTempDir& dir = made.value();
        dir_path = dir.path();
        EXPECT_EQ(dir_path.rfind(tmp.root() + "/quirewell_pmr_", 0), 0u) << dir_path;
        EXPECT_EQ(mode_of(dir_path), 0700u);
        auto written = dir.write_file("doc.html", "<p>x</p>");
        ASSERT_TRUE(written.ok()) << written.error().message;
        file_path = written.value();
        EXPECT_EQ(mode_of(file_path), 0600u);
        std::ifstream in(file_path);
        std::stringstream content;
        content << in.rdbuf();
        EXPECT_EQ(content.str(), "<p>x</p>");
        // A name that exists already is not opened again (no truncation, no following a planted link).
        ASSERT_EQ(::symlink("/etc/hostname", dir.file_path("planted.css").c_str()), 0);
        // The link's name counts as existing, so the write fails with EEXIST and the target is not
        // touched.
        auto refused = dir.write_file("planted.css", "body{}");
        ASSERT_FALSE(refused.ok());
        EXPECT_EQ(refused.error().message, std::string(std::strerror(EEXIST)));
        auto again = dir.write_file("doc.html", "other");
        EXPECT_FALSE(again.ok());
        ::unlink(dir.file_path("planted.css").c_str());
    }
    EXPECT_NE(::access(file_path.c_str(), F_OK), 0);
    EXPECT_NE(::access(dir_path.c_str(), F_OK), 0);

    ::setenv("TMPDIR", (tmp.root() + "/missing").c_str(), 1);
    // The parent is not created on demand, so a missing one surfaces as the ENOENT text.
    auto failed = qe::PrivateTempDir::create("quirewell_pmr_");
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error(), std::string(std::strerror(ENOENT)));
}

TEST(PrivateTempDir, FileStem) {
    const std::string stem = qe::temp_file_stem("quirewell_pmr_");
    const std::string prefix = "quirewell_pmr_" + std::to_string(::getpid()) + "_";
    // The stem is the prefix, the process id, an underscore and then digits alone.
    ASSERT_EQ(stem.rfind(prefix, 0), 0u) << stem;
    const std::string nanos = stem.substr(prefix.size());
    EXPECT_FALSE(nanos.empty());
    EXPECT_EQ(nanos.find_first_not_of("0123456789"), std::string::npos) << stem;
}
