/*
 * Carries written bytes to a byte vector or, through a buffer, to a stream. Streamed bytes wait in
 * the buffer until a write no longer fits, then go out through the drain loop, which repeats
 * partial writes. Position and digest advance when bytes are taken in, not when they reach the
 * stream, so a streaming caller must flush at the end.
 */
#include "pdf/pdf_sink.h"

#include <cerrno>
#include <cstring>
#include <string>

namespace quirewell::pdf {

core::Result<std::size_t> FileByteStream::write(std::span<const std::uint8_t> bytes) {
    while (true) {
        // Cleared first, so a stale errno is not taken for this call's failure.
        errno = 0;
        const std::size_t written = std::fwrite(bytes.data(), 1, bytes.size(), file_);
        if (written > 0 || bytes.empty()) return written;
        if (errno == EINTR) {
            std::clearerr(file_);
            continue;
        }
        if (errno != 0) return core::Error::value(std::strerror(errno));
        return std::size_t{0};
    }
}

static_assert(sizeof(std::size_t) == 8, "byte positions are 64-bit");

PdfSink PdfSink::memory(HashedOutput& output) {
    PdfSink sink;
    sink.memory_ = &output;
    sink.memory_->sha256.reset();
    return sink;
}

void PdfSink::start_hashing() {
    if (memory_ != nullptr) {
        memory_->sha256 = audit_contract::sha256_new();
    } else {
        hash_ = audit_contract::sha256_new();
    }
}

bool PdfSink::hashing() const { return memory_ != nullptr ? memory_->sha256.has_value() : hash_.has_value(); }

PdfSink PdfSink::stream(PdfByteStream& stream, std::size_t buffer_size) {
    PdfSink sink;
    sink.stream_ = &stream;
    sink.buffer_capacity_ = buffer_size == 0 ? 1 : buffer_size;
    sink.buffer_.reserve(sink.buffer_capacity_);
    return sink;
}

std::optional<audit_contract::Sha256State> PdfSink::take_hash() {
    auto& place = memory_ != nullptr ? memory_->sha256 : hash_;
    auto state = std::move(place);
    // A moved-from optional still holds a value; without the reset, hashing() would stay true.
    place.reset();
    return state;
}

core::Result<void> PdfSink::drain(std::span<const std::uint8_t> bytes) {
    while (!bytes.empty()) {
        QW_TRY_ASSIGN(const std::size_t accepted, stream_->write(bytes));
        if (accepted == 0) return core::Error::value("failed to write whole buffer");
        // The min keeps subspan in range should a stream report more than it was given.
        bytes = bytes.subspan(std::min(accepted, bytes.size()));
    }
    return {};
}

core::Result<void> PdfSink::write(std::span<const std::uint8_t> bytes) {
    if (memory_ != nullptr) return pdf_sink_write_hashed(*memory_, bytes, position_);
    // Strict, so the buffer never fills completely: with capacity 8 and 5 bytes held, 2 more are
    // buffered, but 3 cause a flush and go straight to the stream.
    if (bytes.size() < buffer_capacity_ - buffer_.size()) {
        buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
    } else {
        QW_TRY(flush());
        QW_TRY(drain(bytes));
    }
    if (hash_) audit_contract::sha256_update(*hash_, bytes);
    position_ += bytes.size();
    return {};
}

core::Result<void> PdfSink::flush() {
    if (stream_ == nullptr || buffer_.empty()) return {};
    auto result = drain(buffer_);
    // Emptied even after a failure, so a later flush cannot resend bytes the stream already took.
    buffer_.clear();
    return result;
}

core::Result<void> PdfSink::write_object(std::vector<std::uint64_t>& offsets, std::uint32_t number,
                                         std::span<const std::uint8_t> body) {
    if (number < offsets.size()) offsets[number] = position_;
    QW_TRY(write(std::to_string(number) + " 0 obj\n"));
    QW_TRY(write(body));
    return write(std::string_view("\nendobj\n"));
}

}  // namespace quirewell::pdf
