/*
 * Reads files through read_regular_file under a byte limit and checks the content or the exact
 * error. The test builds a directory with a five-byte file and a FIFO, walks a table of paths and
 * limits, and removes the directory at the end.
 */
#include "core/regular_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace quirewell::core {
namespace {

TEST(RegularFile, ReadsOnlyRegularFilesWithinTheBound) {
    // The process id keeps test processes running at the same time apart; mkfifo below fails if
    // the name is already taken.
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / ("qw_regular_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const std::string file = dir / "a.bin";
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before it is read.
    std::ofstream(file, std::ios::binary) << "12345";
    const std::string fifo = dir / "pipe";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);

    struct Case {
        std::string path;
        std::uint64_t bound;
        FileReadErrorKind kind;
        std::string message;  // empty: the read succeeds
    };
    // The limit is inclusive: five bytes pass with 5 and fail with 4. The label handed in, "PDF",
    // opens the size and file-type messages but not the two NotFound ones. The NUL path is built
    // with an explicit length, since a plain literal would stop at "a".
    const Case cases[] = {
        {file, 5, {}, ""},
        {file, 4, FileReadErrorKind::TooLarge, "PDF file is larger than the 4-byte limit"},
        {fifo, 100, FileReadErrorKind::NotRegularFile, "PDF path is not a regular file (a FIFO)"},  // never waits
        {"/dev/zero", 100, FileReadErrorKind::NotRegularFile, "PDF path is not a regular file (a device or special file)"},
        {dir.string(), 100, FileReadErrorKind::NotRegularFile, "PDF path is not a regular file (a directory)"},
        {(dir / "missing").string(), 100, FileReadErrorKind::NotFound, "No such file or directory"},
        {std::string("a\0b", 3), 100, FileReadErrorKind::NotFound, "path contains a NUL byte"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        auto read = read_regular_file(c.path, c.bound, "PDF");
        // In the success row the kind is a placeholder and is not compared.
        if (c.message.empty()) {
            ASSERT_TRUE(read.ok());
            EXPECT_EQ(std::string(read.value().begin(), read.value().end()), "12345");
        } else {
            ASSERT_FALSE(read.ok());
            EXPECT_EQ(read.error().kind, c.kind);
            EXPECT_EQ(read.error().message, c.message);
        }
    }
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace quirewell::core
