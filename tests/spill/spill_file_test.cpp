/*
 * Exercises parking documents on disk: a private directory is created under a parent, documents go
 * into numbered files inside it, and a successful read takes its file away again. The tests look
 * at the result through plain system calls as well as through the spill functions, so names,
 * modes, counters and leftovers are checked against the real directory. A store owns its
 * directory, and the end of the store removes it with whatever is still parked. Each test that
 * needs disk space declares its TempRoot before the store, so the store is destroyed first and
 * still finds its parent in place.
 */
#include "spill/spill_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "spill/spill_codec.h"
#include "spill_compare.h"
#include "spill_samples.h"

namespace {

namespace core = quirewell::core;
namespace spill = quirewell::spill;

// A fresh directory under /tmp for one test, removed (with anything left in it) at the end.
class TempRoot {
public:
    // mkdtemp writes the generated name over the six X characters, so the pattern has to be a
    // writable array and not a pointer to a literal.
    TempRoot() {
        char pattern[] = "/tmp/qw_spill_test_XXXXXX";
        path_ = ::mkdtemp(pattern);
    }
    // The overload with an error code reports failure through its argument, so a directory that
    // cannot be removed does not throw out of the destructor.
    ~TempRoot() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

// A directory that cannot be opened gives an empty set, the same as one with nothing in it, so an
// empty result alone does not prove that the directory exists.
std::set<std::string> entries(const std::string& dir) {
    std::set<std::string> names;
    if (DIR* d = ::opendir(dir.c_str())) {
        while (const dirent* e = ::readdir(d)) {
            const std::string name = e->d_name;
            if (name != "." && name != "..") names.insert(name);
        }
        ::closedir(d);
    }
    return names;
}

// lstat looks at the link itself, so a symbolic link counts as existing even when its target is
// gone.
bool exists(const std::string& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0;
}

mode_t mode_of(const std::string& path) {
    struct stat info {};
    EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
    // The mask drops the file type and keeps the permission, set-id and sticky bits, so a
    // comparison with 0600 also fails when one of the special bits is set.
    return info.st_mode & 07777;
}

std::uint64_t size_of(const std::string& path) {
    struct stat info {};
    EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
    return std::uint64_t(info.st_size);
}

std::string read_text(const std::string& path) {
    std::ifstream in(path);
    std::stringstream content;
    content << in.rdbuf();
    return content.str();
}

// A function that returns a value cannot use the ASSERT macros, which return without one; the
// failure is recorded with EXPECT and the message is read only when the check fails.
std::shared_ptr<spill::SpillStore> make_store(const std::string& parent) {
    auto dir = spill::SpillDirectory::create(parent);
    EXPECT_TRUE(dir.ok()) << dir.error().message;
    return std::make_shared<spill::SpillStore>(std::move(dir).value());
}

TEST(SpillFiles, PrivateDirectoryNamesCountersAndCleanUp) {
    TempRoot root;
    const std::string parent = root.path() + "/spill/a/b";
    std::string dir_path;
    {
        auto store = make_store(parent);
        dir_path = store->directory.path();
        // rfind with start position 0 can match only at the front, which makes this a prefix test;
        // the rest of the name is left open.
        EXPECT_EQ(dir_path.rfind(parent + "/quirewell_spill.", 0), 0u) << dir_path;
        EXPECT_EQ(mode_of(dir_path), 0700u);

        const core::Document first = spill_samples::random_document(7, 2, 3);
        const core::Document second = spill_samples::random_document(8, 3, 3);
        auto a = spill::write_spill_file(*store, first);
        auto b = spill::write_spill_file(*store, second);
        ASSERT_TRUE(a.ok() && b.ok());
        EXPECT_EQ(a.value().path, dir_path + "/quirewell_spill_0.bin");
        EXPECT_EQ(b.value().path, dir_path + "/quirewell_spill_1.bin");
        EXPECT_EQ(mode_of(a.value().path), 0600u);
        EXPECT_EQ(store->files.load(), 2u);
        // The byte counter must equal the sizes on disk, so it includes whatever the format adds
        // around the document.
        EXPECT_EQ(store->bytes.load(), size_of(a.value().path) + size_of(b.value().path));
        EXPECT_EQ(entries(dir_path), (std::set<std::string>{"quirewell_spill_0.bin", "quirewell_spill_1.bin"}));

        // Reading consumes the file: after success the path is gone, and a second read with the
        // same handle reports NotFound.
        auto back = spill::read_spill_file(*store, a.value());
        ASSERT_TRUE(back.ok()) << back.error().message;
        EXPECT_TRUE(spill_samples::same_document(first, back.value()));
        EXPECT_FALSE(exists(a.value().path));
        auto again = spill::read_spill_file(*store, a.value());
        ASSERT_FALSE(again.ok());
        EXPECT_EQ(again.error().kind, spill::SpillErrorKind::NotFound);
        // The second file is still parked when the run ends: the directory takes it along.
    }
    EXPECT_FALSE(exists(dir_path));
    EXPECT_TRUE(entries(parent).empty());
}

TEST(SpillFiles, EmptyParentIsTheCurrentDirectory) {
    TempRoot root;
    char old[4096];
    ASSERT_NE(::getcwd(old, sizeof old), nullptr);
    // The working directory belongs to the whole process, so it is put back before the block ends
    // and later tests see the old one.
    ASSERT_EQ(::chdir(root.path().c_str()), 0);
    {
        auto store = make_store("");
        EXPECT_EQ(store->directory.path().rfind("./quirewell_spill.", 0), 0u) << store->directory.path();
        auto file = spill::write_spill_file(*store, spill_samples::random_document(1, 1, 0));
        ASSERT_TRUE(file.ok()) << file.error().message;
        // The one entry is the spill directory; the file just written lies inside it.
        EXPECT_EQ(entries(root.path()).size(), 1u);
        // The run moves elsewhere before it ends: the directory is still removed where it was made.
        ASSERT_EQ(::chdir(old), 0);
        // The stored path begins with "./" and no longer leads to the file from here, so reading
        // and writing must not depend on the current directory.
        auto back = spill::read_spill_file(*store, file.value());
        EXPECT_TRUE(back.ok());
        EXPECT_TRUE(spill::write_spill_file(*store, spill_samples::random_document(2, 1, 0)).ok());
    }
    EXPECT_TRUE(entries(root.path()).empty());
}

TEST(SpillFiles, ParentThatIsAFileFails) {
    TempRoot root;
    const std::string file = root.path() + "/plain";
    std::ofstream(file) << "x";
    auto dir = spill::SpillDirectory::create(file);
    ASSERT_FALSE(dir.ok());
    // The parent exists but is a plain file, so the error is the system's text for ENOTDIR and the
    // file's content stays as it was.
    EXPECT_EQ(dir.error().message, std::strerror(ENOTDIR));
    auto below = spill::SpillDirectory::create(file + "/below");
    ASSERT_FALSE(below.ok());
    EXPECT_EQ(read_text(file), "x");
}

TEST(SpillFiles, PlantedLinksAreNeverFollowed) {
    TempRoot root;
    const std::string victim = root.path() + "/victim.txt";
    std::ofstream(victim) << "keep";
    auto store = make_store(root.path() + "/spill");
    const std::string dir = store->directory.path();
    const core::Document doc = spill_samples::random_document(3, 2, 2);

    // A link where the next file would be created: the write fails and the target is untouched.
    ASSERT_EQ(::symlink(victim.c_str(), (dir + "/quirewell_spill_0.bin").c_str()), 0);
    // Numbering starts at 0, so the link planted above has exactly the name this first write
    // wants.
    auto refused = spill::write_spill_file(*store, doc);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().message, std::strerror(EEXIST));
    EXPECT_EQ(read_text(victim), "keep");
    EXPECT_EQ(store->files.load(), 0u);
    EXPECT_EQ(store->bytes.load(), 0u);

    // A written file swapped for a link before it is read back: the read fails and follows nothing.
    auto written = spill::write_spill_file(*store, doc);
    // This write succeeds although the planted link is still there, because the refused attempt
    // used up number 0 and this one gets the next name.
    ASSERT_TRUE(written.ok()) << written.error().message;
    const std::string outside = root.path() + "/outside.bin";
    // The intact file is moved aside and the link points at it, so following the link would yield
    // a readable document; the failure can come only from refusing the link.
    ASSERT_EQ(::rename(written.value().path.c_str(), outside.c_str()), 0);
    ASSERT_EQ(::symlink(outside.c_str(), written.value().path.c_str()), 0);
    auto read = spill::read_spill_file(*store, written.value());
    ASSERT_FALSE(read.ok());
    EXPECT_EQ(read.error().message, std::strerror(ELOOP));
    EXPECT_TRUE(exists(outside));
    EXPECT_FALSE(spill::read_spill_file_at(written.value().path).ok());
    // The same bytes read well under their real name, which shows that the call before failed
    // because of the link and not the content.
    EXPECT_TRUE(spill::read_spill_file_at(outside).ok());
}

TEST(SpillFiles, FailedReadKeepsTheFileUntilTheRunEnds) {
    TempRoot root;
    std::string path;
    {
        auto store = make_store(root.path());
        auto file = spill::write_spill_file(*store, spill_samples::random_document(11, 3, 2));
        ASSERT_TRUE(file.ok());
        path = file.value().path;
        // Cutting the file in half may stop the decoder at the end of the data or at a value that
        // no longer makes sense, so both error kinds are accepted below.
        ASSERT_EQ(::truncate(path.c_str(), off_t(size_of(path) / 2)), 0);
        auto read = spill::read_spill_file(*store, file.value());
        ASSERT_FALSE(read.ok());
        EXPECT_TRUE(read.error().kind == spill::SpillErrorKind::UnexpectedEof ||
                    read.error().kind == spill::SpillErrorKind::InvalidData)
            << read.error().message;
        EXPECT_TRUE(exists(path));
    }
    EXPECT_FALSE(exists(path));
    EXPECT_TRUE(entries(root.path()).empty());
}

TEST(SpillFiles, UnspillableDocumentLeavesNothing) {
    TempRoot root;
    auto store = make_store(root.path());
    core::Document deep;
    // One level more than the limit, the smallest depth that has to be refused.
    deep.pages.push_back(core::Page{{spill_samples::form_chain(spill::kMaxSpillFormDepth + 1)}, std::nullopt});
    auto refused = spill::write_spill_file(*store, deep);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().kind, spill::SpillErrorKind::Unspillable);
    EXPECT_TRUE(entries(store->directory.path()).empty());
    EXPECT_EQ(store->files.load(), 0u);
    // The number is spent even though no file remains: the next write would take 1, while the file
    // counter stays at 0.
    EXPECT_EQ(store->next_id.load(), 1u);
}

TEST(SpillFiles, ConcurrentRunsOnOneParent) {
    TempRoot root;
    const std::string parent = root.path() + "/shared";
    // Each early return leaves the flag false, so the calling thread has to look at nothing but
    // the two flags after the joins.
    auto run = [&](std::uint32_t seed, bool* ok) {
        auto dir = spill::SpillDirectory::create(parent);
        if (!dir.ok()) return;
        spill::SpillStore store(std::move(dir).value());
        std::vector<std::pair<spill::SpillFile, core::Document>> parked;
        for (std::uint32_t i = 0; i < 20; ++i) {
            core::Document doc = spill_samples::random_document(seed + i, 2, 2);
            auto file = spill::write_spill_file(store, doc);
            if (!file.ok()) return;
            parked.emplace_back(file.value(), std::move(doc));
        }
        // The files are read only after all 20 are parked, so a file overwritten by the other run
        // would show up as a different document.
        for (auto& [file, doc] : parked) {
            auto back = spill::read_spill_file(store, file);
            if (!back.ok() || !spill_samples::same_document(doc, back.value())) return;
        }
        *ok = store.files.load() == 20 && entries(store.directory.path()).empty();
    };
    bool ok_a = false;
    bool ok_b = false;
    std::thread a(run, 100, &ok_a);
    std::thread b(run, 200, &ok_b);
    a.join();
    b.join();
    EXPECT_TRUE(ok_a);
    EXPECT_TRUE(ok_b);
    // Both stores are local to the thread function, so their directories are gone once the threads
    // are joined.
    EXPECT_TRUE(entries(parent).empty());
}

TEST(SpillFiles, ThreadsOfOneStoreTakeDistinctNumbers) {
    TempRoot root;
    auto store = make_store(root.path());
    std::vector<std::thread> threads;
    // The outer vector has its full size before a thread starts, and each thread appends to its
    // own inner list, so the lists need no lock.
    std::vector<std::vector<std::uint64_t>> ids(4);
    for (std::size_t t = 0; t < ids.size(); ++t) {
        // The index is captured by value because the loop changes it while the threads run.
        threads.emplace_back([&, t] {
            for (int i = 0; i < 10; ++i) {
                const auto doc = spill_samples::random_document(std::uint32_t(t * 10 + i), 1, 1);
                auto file = spill::write_spill_file(*store, doc);
                if (file.ok()) ids[t].push_back(file.value().id);
            }
        });
    }
    for (auto& thread : threads) thread.join();
    std::set<std::uint64_t> all;
    for (const auto& list : ids) all.insert(list.begin(), list.end());
    EXPECT_EQ(all.size(), 40u);
    // Forty distinct unsigned numbers with 39 as the largest can only be 0 to 39, so no number was
    // skipped or given twice.
    EXPECT_EQ(*all.rbegin(), 39u);
    EXPECT_EQ(store->files.load(), 40u);
    EXPECT_EQ(entries(store->directory.path()).size(), 40u);
}

TEST(SpillFiles, ParentDirectoryChoice) {
    EXPECT_EQ(spill::spill_parent_directory(std::string_view("/data/spill"), std::string_view("/scratch")),
              "/data/spill");
    // A first choice that is present but empty still wins and stays empty, which directory
    // creation takes as the current directory; an empty second choice falls through to /tmp
    // instead.
    EXPECT_EQ(spill::spill_parent_directory(std::string_view(""), std::string_view("/scratch")), "");
    EXPECT_EQ(spill::spill_parent_directory(std::nullopt, std::string_view("/scratch")), "/scratch");
    EXPECT_EQ(spill::spill_parent_directory(std::nullopt, std::string_view("")), "/tmp");
    EXPECT_EQ(spill::spill_parent_directory(std::nullopt, std::nullopt), "/tmp");
}

}  // namespace
