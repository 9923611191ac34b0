#pragma once

// The byte sink of the PDF writer: every byte of a file goes through it. It appends to the destination (the
// caller's byte vector, or a stream written through a buffer), keeps the 64-bit position of the next byte (the
// offset recorded for each object) and, when hashing is on, feeds every byte to a running SHA-256 in order.
// The memory and the streaming destination run the same writer code and receive the same bytes.

#include <cstdint>
#include <cstdio>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "audit_contract/sha256.h"
#include "core/result.h"
#include "pdf/hashed_output.h"

namespace quirewell::pdf {

// A byte stream the streaming sink writes to. `write` accepts some of the bytes (the count, 0 meaning it
// accepts nothing more) or fails with the stream's message; it is retried for the rest.
class PdfByteStream {
public:
    virtual ~PdfByteStream() = default;
    virtual core::Result<std::size_t> write(std::span<const std::uint8_t> bytes) = 0;
};

// A PdfByteStream over an open C file (borrowed; the caller flushes and closes it). Interrupted writes retry.
class FileByteStream final : public PdfByteStream {
public:
    explicit FileByteStream(std::FILE* file) : file_(file) {}
    core::Result<std::size_t> write(std::span<const std::uint8_t> bytes) override;

private:
    std::FILE* file_;
};

class PdfSink {
public:
    // Appends to `output` (borrowed for the sink's life) through pdf_sink_write_hashed, so its digest (when
    // hashing is on) and the position stay in step with its bytes; the position counts from 0 whatever the
    // output held before.
    static PdfSink memory(HashedOutput& output);
    // Writes through a buffer of `buffer_size` bytes to `stream` (borrowed); flush() empties the buffer.
    static PdfSink stream(PdfByteStream& stream, std::size_t buffer_size = std::size_t{1} << 20);

    PdfSink(PdfSink&&) = default;
    PdfSink& operator=(PdfSink&&) = default;

    // Starts the running digest (from the next byte on).
    void start_hashing();
    // Takes the digest state out and turns hashing off; nothing when hashing was off.
    std::optional<audit_contract::Sha256State> take_hash();

    // Appends the bytes; a stream error is returned unchanged and leaves the position as it was.
    core::Result<void> write(std::span<const std::uint8_t> bytes);
    core::Result<void> write(std::string_view text) {
        return write({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
    }
    // Frames "{number} 0 obj\n{body}\nendobj\n", first recording the position in offsets[number] when the number
    // lies inside the table.
    core::Result<void> write_object(std::vector<std::uint64_t>& offsets, std::uint32_t number,
                                    std::span<const std::uint8_t> body);
    core::Result<void> write_object(std::vector<std::uint64_t>& offsets, std::uint32_t number, std::string_view body) {
        return write_object(offsets, number, {reinterpret_cast<const std::uint8_t*>(body.data()), body.size()});
    }
    // Writes the buffered bytes of a streaming sink to its stream; nothing for the memory sink.
    core::Result<void> flush();

    std::uint64_t position() const { return position_; }
    bool hashing() const;

private:
    PdfSink() = default;
    core::Result<void> drain(std::span<const std::uint8_t> bytes);

    HashedOutput* memory_ = nullptr;
    PdfByteStream* stream_ = nullptr;
    std::vector<std::uint8_t> buffer_;
    std::size_t buffer_capacity_ = 0;
    std::optional<audit_contract::Sha256State> hash_;  // the streaming sink's digest; the memory one is in memory_
    std::size_t position_ = 0;                         // 64 bits: offsets past 4 GiB stay exact
};

}  // namespace quirewell::pdf
