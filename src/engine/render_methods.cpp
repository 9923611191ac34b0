#include "engine/render_methods.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <span>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "audit_contract/sha256.h"
#include "engine/engine_state.h"
#include "engine/logs.h"
#include "pdf/pdf_font_registry.h"
#include "pdf/pdf_sink.h"
#include "pdf/pdf_writer.h"

namespace quirewell::engine {

namespace {

constexpr std::size_t kFileBufferBytes = 1'048'576;

struct FileCloser {
    void operator()(std::FILE* f) const {
        if (f != nullptr) std::fclose(f);
    }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

// Where the PDF goes: the file, and the temporary path renamed over `final_path` at the end (both empty when the
// target is written directly).
struct OutputFile {
    FilePtr file;
    std::string temporary;
    std::string final_path;
};

std::string directory_of(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string base_name_of(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

core::Result<OutputFile, EngineError> open_directly(const std::string& path) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return io_error_from_errno(errno);
    return OutputFile{FilePtr(f), {}, {}};
}

core::Result<OutputFile, EngineError> open_output(const std::string& path) {
    std::string replaced = path;
    struct stat link {};
    if (::lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
        // Renaming over the link would replace the link itself; the file it names is the one to replace.
        std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr), &std::free);
        if (resolved == nullptr) return open_directly(path);  // a dangling link: writing creates its file
        replaced = resolved.get();
    }
    struct stat target {};
    const bool exists = ::stat(replaced.c_str(), &target) == 0;
    // A FIFO or a device cannot be replaced by a rename: write it directly.
    if (exists && !S_ISREG(target.st_mode)) return open_directly(path);
    static std::atomic<std::uint64_t> counter{0};
    std::random_device random;
    const std::string prefix = directory_of(replaced) + "/." + base_name_of(replaced) + ".";
    for (int attempt = 0; attempt < 16; ++attempt) {
        const std::string candidate = prefix + std::to_string(::getpid()) + "-" + std::to_string(counter++) + "-" +
                                      std::to_string(random()) + ".tmp";
        const int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            // A writable file in a directory that takes no new files can still be rewritten in place.
            if (exists && (errno == EACCES || errno == EPERM)) return open_directly(path);
            return io_error_from_errno(errno);
        }
        if (exists) ::fchmod(fd, target.st_mode & 07777);  // the replaced file keeps its permissions
        std::FILE* f = ::fdopen(fd, "wb");
        if (f == nullptr) {
            const int err = errno;
            ::close(fd);
            ::unlink(candidate.c_str());
            return io_error_from_errno(err);
        }
        return OutputFile{FilePtr(f), candidate, std::move(replaced)};
    }
    return io_error_from_errno(EEXIST);
}

// Hashes the bytes on their way into the file, for a target that cannot be read back afterwards.
class HashingByteStream final : public pdf::PdfByteStream {
public:
    explicit HashingByteStream(pdf::PdfByteStream& inner) : inner_(inner), state_(audit_contract::sha256_new()) {}
    core::Result<std::size_t> write(std::span<const std::uint8_t> bytes) override {
        auto written = inner_.write(bytes);
        if (written.ok()) audit_contract::sha256_update(state_, bytes.first(std::min(written.value(), bytes.size())));
        return written;
    }
    std::string hex() { return audit_contract::sha256_hex(audit_contract::sha256_finalize(state_)); }

private:
    pdf::PdfByteStream& inner_;
    audit_contract::Sha256State state_;
};

// Closes the file and, on failure, removes the temporary file.
EngineError abandon(OutputFile& out, EngineError error) {
    out.file.reset();
    if (!out.temporary.empty()) ::unlink(out.temporary.c_str());
    return error;
}

}  // namespace

core::Result<std::vector<std::uint8_t>, EngineError> render_pdf(const EngineState& engine, std::string_view html,
                                                                std::string_view css) {
    return render_to_buffer(engine, html, css);
}

core::Result<FileRender, EngineError> render_pdf_to_file(const EngineState& engine, std::string_view html,
                                                         std::string_view css, const std::string& output_path,
                                                         StreamDigest digest, const StoryBuilder& stories) {
    std::vector<char> buffer(kFileBufferBytes);  // outlives the file that writes through it
    auto opened = open_output(output_path);
    if (!opened.ok()) return std::move(opened.error());
    OutputFile out = std::move(opened.value());
    std::setvbuf(out.file.get(), buffer.data(), _IOFBF, buffer.size());

    auto styles = prepare_styles(engine, css, 0);
    if (!styles.ok()) return abandon(out, std::move(styles.error()));
    auto rendered = run_render_pipeline(engine, 0, HtmlSource(html), styles.value(), nullptr, stories);
    if (!rendered.ok()) return abandon(out, std::move(rendered.error()));

    pdf::FileByteStream file_stream(out.file.get());
    std::optional<HashingByteStream> hashing;
    if (digest == StreamDigest::Yes && out.temporary.empty()) hashing.emplace(file_stream);
    pdf::PdfByteStream& stream = hashing ? static_cast<pdf::PdfByteStream&>(*hashing) : file_stream;
    auto written = write_pdf_stream_for_engine(engine, rendered.value().document, stream);
    if (!written.ok()) return abandon(out, std::move(written.error()));
    write_debug_summary(engine, "render_to_writer");

    if (std::fflush(out.file.get()) != 0) return abandon(out, io_error_from_errno(errno));
    std::FILE* raw = out.file.release();
    if (std::fclose(raw) != 0) {
        const int err = errno;
        if (!out.temporary.empty()) ::unlink(out.temporary.c_str());
        return io_error_from_errno(err);
    }
    if (!out.temporary.empty() && ::rename(out.temporary.c_str(), out.final_path.c_str()) != 0) {
        const int err = errno;
        ::unlink(out.temporary.c_str());
        return io_error_from_errno(err);
    }
    FileRender result;
    result.bytes = written.value();
    if (hashing) result.written_sha256 = hashing->hex();
    return result;
}

}  // namespace quirewell::engine
