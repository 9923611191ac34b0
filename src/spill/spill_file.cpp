/*
 * Parks a document on disk and brings it back. Writing takes a number from the store, creates the
 * file, and runs the encoder through a SpillWriter into a descriptor-backed sink; the store's
 * totals grow only after the close has succeeded. Reading loads the whole file into memory, closes
 * it, and then decodes. Failures travel as results, and a failed write removes its partial file.
 */
#include "spill/spill_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "spill/spill_codec.h"

namespace quirewell::spill {
namespace {

class FdSink final : public SpillSink {
public:
    // The descriptor is borrowed: the sink never closes it, so write_spill_file does.
    explicit FdSink(int fd) : fd_(fd) {}
    core::Result<void, SpillError> write(std::span<const std::uint8_t> bytes) override {
        std::size_t done = 0;
        // A write may take only part of the buffer: if 4 of 10 bytes go out, the next turn offers
        // the remaining 6 from offset 4.
        while (done < bytes.size()) {
            const ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
            if (n < 0) {
                if (errno == EINTR) continue;
                return SpillError::from_errno(errno);
            }
            if (n == 0) return SpillError{SpillErrorKind::WriteZero, "failed to write whole buffer"};
            done += static_cast<std::size_t>(n);
        }
        return {};
    }

private:
    int fd_;
};

// The whole content of the open regular file `fd`; the descriptor stays open.
core::Result<std::vector<std::uint8_t>, SpillError> read_all(int fd) {
    struct stat info {};
    if (::fstat(fd, &info) != 0) return SpillError::from_errno(errno);
    if (!S_ISREG(info.st_mode)) return SpillError::invalid_data("spill file is not a regular file");
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(info.st_size));
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::read(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return SpillError::from_errno(errno);
        }
        if (n == 0) break;  // the file shrank: decode what is there, which then ends early
        done += static_cast<std::size_t>(n);
    }
    // Drops the zero-filled tail when fewer bytes arrived than fstat announced.
    bytes.resize(done);
    return bytes;
}

// Takes over the descriptor and closes it whether or not the read succeeded; decoding needs only
// the bytes in memory.
core::Result<core::Document, SpillError> read_and_close(int fd) {
    auto bytes = read_all(fd);
    ::close(fd);
    if (!bytes.ok()) return std::move(bytes).error();
    return spill_decode_document(bytes.value());
}

}  // namespace

std::string spill_file_name(std::uint64_t n) { return "quirewell_spill_" + std::to_string(n) + ".bin"; }

core::Result<SpillFile, SpillError> write_spill_file(SpillStore& store, const core::Document& document) {
    const std::uint64_t n = store.next_id.fetch_add(1);
    const std::string name = spill_file_name(n);
    QW_TRY_ASSIGN(const int fd, store.directory.create_file(name));
    FdSink sink(fd);
    SpillWriter out(sink);
    auto written = spill_encode_document(out, document);
    if (written.ok()) written = out.finish();
    struct stat info {};
    // Measured while the descriptor is still open; a failing fstat counts the file as 0 bytes but
    // does not fail the write.
    const std::uint64_t size = written.ok() && ::fstat(fd, &info) == 0 ? static_cast<std::uint64_t>(info.st_size) : 0;
    // The close comes first in the condition so that it runs even after an earlier error, which it
    // must not replace.
    if (::close(fd) != 0 && written.ok()) written = SpillError::from_errno(errno);
    if (!written.ok()) {
        (void)store.directory.remove_file(name);
        return std::move(written).error();
    }
    store.files.fetch_add(1);
    store.bytes.fetch_add(size);
    return SpillFile{n, store.directory.file_path(name)};
}

core::Result<core::Document, SpillError> read_spill_file(SpillStore& store, const SpillFile& file) {
    const std::string name = spill_file_name(file.id);
    QW_TRY_ASSIGN(const int fd, store.directory.open_file(name));
    QW_TRY_ASSIGN(auto document, read_and_close(fd));
    QW_TRY(store.directory.remove_file(name));
    return document;
}

core::Result<core::Document, SpillError> read_spill_file_at(std::string_view path) {
    // The copy supplies the terminating null that open needs and a string_view does not promise.
    const int fd = ::open(std::string(path).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return SpillError::from_errno(errno);
    return read_and_close(fd);
}

}  // namespace quirewell::spill
