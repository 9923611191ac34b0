// Editing a read document and writing it back as a classic PDF file.

#include "pdf_reader/pdf_document.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <deque>
#include <set>

#include "flate/zlib_compress.h"
#include "pdf_reader/limits.h"
#include "pdf_reader/serializer.h"

namespace quirewell::pdf_reader {

namespace {

void append(std::vector<std::uint8_t>& out, std::string_view text) { out.insert(out.end(), text.begin(), text.end()); }

// Fills with zeros on the left: 37 at width 10 gives "0000000037". A value already wider than that
// is returned whole, never cut.
std::string padded(std::uint64_t value, std::size_t width) {
    std::string digits = std::to_string(value);
    if (digits.size() < width) digits.insert(0, width - digits.size(), '0');
    return digits;
}

// Stays at the largest value instead of wrapping to 0, which would make a number past the end look
// like the start of the range.
std::uint32_t saturating_next(std::uint32_t n) { return n == UINT32_MAX ? n : n + 1; }

PdfError io_error(const std::string& what, int error) { return PdfError::io(what + ": " + std::strerror(error)); }

// Writes all of `bytes` to `fd`; false (with errno set) on failure.
bool write_all(int fd, std::span<const std::uint8_t> bytes) {
    // One write may take only part of the data, so the loop goes on from where it stopped. A call
    // interrupted by a signal is simply repeated.
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        done += std::size_t(n);
    }
    return true;
}

}  // namespace

// Stores the object under an unused number with generation 0 and returns that number. The usual
// path relies on max_object_number being no lower than any number in use; otherwise the assignment
// below could replace an object.
std::uint32_t PdfDocument::add_object(PdfObject object) {
    std::uint32_t number = saturating_next(max_object_number);
    if (max_object_number == UINT32_MAX) {
        // Every number above the largest is taken; reuse the lowest free one rather than replace an object.
        number = 1;
        // The map is ordered by number, so one pass finds the first gap: with 1, 2 and 4 taken,
        // the candidate goes from 1 to 3, and 4 ends the search.
        for (const auto& [id, existing] : objects) {
            if (id.number > number) break;
            if (id.number == number) number = saturating_next(number);
        }
    } else {
        max_object_number = number;
    }
    objects[PdfObjectId{number, 0}] = std::move(object);
    return number;
}

std::uint32_t PdfDocument::add_dictionary(PdfDictionary dictionary) { return add_object(PdfObject(std::move(dictionary))); }

// Keeps what can be reached from the trailer, walking references breadth first. Any object held
// only by number outside the document must be referenced before this runs, or it is erased.
void PdfDocument::prune_unreachable_objects() {
    std::deque<PdfObjectId> queue;
    collect_object_references(PdfObject(trailer), queue);
    std::set<PdfObjectId> visited;
    while (!queue.empty()) {
        const PdfObjectId id = queue.front();
        queue.pop_front();
        // An object may be queued many times, and references may form cycles; expanding each id
        // once makes the walk end.
        if (!visited.insert(id).second) continue;
        auto it = objects.find(id);
        if (it != objects.end()) collect_object_references(it->second, queue);
    }
    // A trailer without references would otherwise cause every object to be erased, so nothing is
    // pruned then.
    if (visited.empty()) return;
    for (auto it = objects.begin(); it != objects.end();) {
        if (visited.count(it->first) == 0) {
            it = objects.erase(it);
        } else {
            ++it;
        }
    }
    max_object_number = objects.empty() ? 0 : objects.rbegin()->first.number;
}

// Gives the objects consecutive numbers in their present order, all with generation 0, and
// rewrites references in the objects and the trailer to match. Numbers kept by a caller are stale
// afterwards.
void PdfDocument::renumber_objects(std::uint32_t first) {
    // Numbers stop at 2^32 - 1; when the run would pass it, it starts lower so that no two objects collide.
    const std::uint64_t count = objects.size();
    // With three objects and first at 4294967295, the run starts at 4294967293 and ends exactly on
    // the limit.
    if (count > 0 && std::uint64_t(first) + count - 1 > UINT32_MAX) first = std::uint32_t(UINT32_MAX - (count - 1));
    std::map<PdfObjectId, PdfObjectId> assignment;
    std::uint32_t next = first;
    // The whole assignment is made before any object is touched, since an object may refer to one
    // that comes later.
    for (const auto& [id, object] : objects) {
        assignment.emplace(id, PdfObjectId{next, 0});
        next = saturating_next(next);
    }
    // A second map is needed because old and new numbers overlap: moving 1 to 2 in place would hit
    // the old 2. New ids rise in the old order, so each insertion belongs at the end.
    PdfObjectMap renumbered;
    for (auto& [id, object] : objects) {
        remap_object_references(object, assignment, UnmappedReference::Null);
        renumbered.emplace_hint(renumbered.end(), assignment.at(id), std::move(object));
    }
    for (auto& [key, value] : trailer) remap_object_references(value, assignment, UnmappedReference::Null);
    objects = std::move(renumbered);
    if (count == 0) {
        // With no objects, the next add_object hands out first itself, or 1 when first is 0.
        max_object_number = first == 0 ? 0 : first - 1;
    } else {
        max_object_number = std::uint32_t(first + (count - 1));
    }
}

void PdfDocument::compress_streams() {
    for (auto& [id, object] : objects) {
        PdfStream* stream = object.if_stream();
        // A stream that already names a filter holds encoded data, so compressing it here would
        // make its dictionary wrong. The data and the Filter entry below change together, and only
        // when the result is smaller.
        if (stream == nullptr || stream->dict.contains("Filter") || stream->data.empty()) continue;
        std::vector<std::uint8_t> compressed = flate::zlib_compress(stream->data, kSaveCompressionEffort);
        if (compressed.size() < stream->data.size()) {
            stream->data = std::move(compressed);
            stream->dict.set_name("Filter", "FlateDecode");
        }
    }
}

// Builds the whole file in memory: header, objects, cross-reference table, trailer. It also
// changes the document, since the trailer loses the keys below and gains a new Size; the erased
// keys do not come back if a later step fails.
PdfResult<std::vector<std::uint8_t>> PdfDocument::serialize() {
    max_object_number = objects.empty() ? 0 : objects.rbegin()->first.number;
    // Prev and XRefStm are offsets into the file that was read and mean nothing in the new one.
    // The others describe a cross-reference stream, while a plain table is written here.
    for (const std::string_view key : {"Prev", "XRefStm", "Type", "W", "Index", "Length", "Filter", "DecodeParms", "F",
                                       "FFilter", "FDecodeParms", "DL"})
        trailer.erase(key);

    // A file without a Root catalog opens nowhere, so writing one would report success for a useless file.
    const PdfObject* root = trailer.get("Root");
    if (root == nullptr || !root->is(PdfKind::Reference))
        return PdfError::parse("cannot save a PDF without /Root: the trailer has no catalog reference");
    if (auto catalog = resolve(*root); !catalog.ok() || catalog.value()->if_dictionary() == nullptr)
        return PdfError::parse("cannot save a PDF without /Root: the trailer's Root does not name a dictionary");

    std::vector<std::uint8_t> out;
    // Offsets are counted from the start of this buffer, so the header has to go in first. The
    // four high bytes mark the file as binary for tools that might treat it as text.
    append(out, "%PDF-" + version + "\n%\xE2\xE3\xCF\xD3\n");
    struct Entry {
        std::uint32_t number;
        std::uint16_t generation;
        std::size_t offset;
    };
    std::vector<Entry> entries;
    entries.reserve(objects.size());
    for (const auto& [id, object] : objects) {
        // The map keeps generations of one number side by side, so comparing with the last entry
        // is enough to find a duplicate.
        if (!entries.empty() && entries.back().number == id.number)
            return PdfError::parse("multiple generations of object " + std::to_string(id.number) +
                                   " cannot be written in one xref section");
        // The offset is taken before the "obj" line is appended, because the table must point at
        // the object's number.
        entries.push_back(Entry{id.number, id.generation, out.size()});
        append(out, std::to_string(id.number) + " " + std::to_string(id.generation) + " obj\n");
        auto written = serialize_pdf_object(out, object, 0);
        if (!written.ok()) return std::move(written).error();
        append(out, "\nendobj\n");
    }

    const std::size_t xref_offset = out.size();
    append(out, "xref\n0 1\n0000000000 65535 f \n");
    std::size_t i = entries.empty() || entries.front().number != 0 ? 0 : 1;  // object 0 gets no entry
    while (i < entries.size()) {
        std::size_t run_end = i + 1;
        // Consecutive numbers share one subsection: objects 1, 2, 3 and 7 give the headings "1 3"
        // and "7 1".
        while (run_end < entries.size() && entries[run_end].number == saturating_next(entries[run_end - 1].number))
            ++run_end;
        append(out, std::to_string(entries[i].number) + " " + std::to_string(run_end - i) + "\n");
        // Each entry must be exactly 20 bytes, and the space before the newline is part of that
        // count.
        for (; i < run_end; ++i)
            append(out, padded(entries[i].offset, 10) + " " + padded(entries[i].generation, 5) + " n \n");
    }
    // Size is one more than the highest number, so 8 when the last object is 7. It is set just
    // before the trailer is written and stays in the document.
    trailer.set("Size", PdfObject::integer(std::int64_t(saturating_next(max_object_number))));
    append(out, "trailer\n");
    auto written = serialize_pdf_dictionary(out, trailer, 0);
    if (!written.ok()) return std::move(written).error();
    append(out, "\nstartxref\n" + std::to_string(xref_offset) + "\n%%EOF\n");
    return out;
}

// Serializing comes first, so a document that cannot be written leaves the disk untouched.
PdfResult<void> PdfDocument::save(const std::string& path) {
    auto bytes = serialize();
    if (!bytes.ok()) return std::move(bytes).error();
    const std::vector<std::uint8_t>& data = bytes.value();

    struct stat target {};
    const bool exists = ::stat(path.c_str(), &target) == 0;
    if (exists && !S_ISREG(target.st_mode)) {
        // A device or a pipe cannot be replaced by a rename; write to it directly.
        const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
        if (fd < 0) return io_error(path, errno);
        const bool ok = write_all(fd, data);
        // errno is copied at once because close may overwrite it.
        const int error = errno;
        ::close(fd);
        if (!ok) return io_error(path, error);
        return {};
    }

    // A new file beside the target, created exclusively so nothing else is overwritten, then renamed over it:
    // the old file stays intact until the new one is complete.
    static std::atomic<std::uint64_t> counter{0};
    int fd = -1;
    std::string temporary;
    // The process id separates processes and the counter separates calls within one. Only a name
    // that already exists leads to another try; any other error is final.
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temporary = path + ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(counter.fetch_add(1));
        fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST) return io_error(path, errno);
    }
    if (fd < 0) return io_error(path, EEXIST);
    // The new file takes over the old one's permission bits, the mask removing the file type:
    // 0100640 becomes 0640. A failure is ignored, and a path that did not exist keeps 0666 less
    // the umask.
    if (exists) (void)::fchmod(fd, target.st_mode & 07777);
    bool ok = write_all(fd, data);
    int error = errno;
    // close can report a write error that was delayed until then, so it counts as a failed save.
    // An earlier error takes precedence.
    if (::close(fd) != 0 && ok) {
        ok = false;
        error = errno;
    }
    // The temporary file lies in the target's directory, so the rename stays on one file system
    // and replaces the name in a single step.
    if (ok && ::rename(temporary.c_str(), path.c_str()) != 0) {
        ok = false;
        error = errno;
    }
    if (!ok) {
        ::unlink(temporary.c_str());
        return io_error(path, error);
    }
    return {};
}

}  // namespace quirewell::pdf_reader
