// The value layer of the spill codec: the buffered little-endian writer, the checked reader and the two length
// conversions.

#include "spill/spill_codec.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>

#include "core/utf8.h"

namespace quirewell::spill {
namespace {

constexpr std::size_t kWriteBufferBytes = std::size_t{1} << 16;
constexpr const char* kEofMessage = "failed to fill whole buffer";

// The index of the first byte of `text` that does not start a well-formed UTF-8 sequence, or npos.
std::size_t first_invalid_utf8(std::string_view text) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    std::size_t i = 0;
    while (i < text.size()) {
        // ASCII bytes are complete sequences, so they skip the decoder.
        if (bytes[i] < 0x80) {
            ++i;
            continue;
        }
        std::uint32_t code_point = 0;
        const std::size_t n = core::decode_utf8_scalar(bytes + i, text.size() - i, code_point);
        // The decoder reports a malformed sequence as length 0; returning here also keeps the loop
        // from standing still.
        if (n == 0) return i;
        i += n;
    }
    return std::string_view::npos;
}

}  // namespace

SpillError SpillError::from_errno(int errnum) {
    // Only ENOENT is told apart, which lets callers distinguish a missing file from other system
    // failures.
    return SpillError{errnum == ENOENT ? SpillErrorKind::NotFound : SpillErrorKind::Os, std::strerror(errnum)};
}

std::int64_t spill_length_to_file(core::Pt length) { return core::pt_to_milli(length); }

core::Pt spill_length_from_file(std::int64_t thousandths) { return core::pt_from_milli(thousandths); }

SpillWriter::SpillWriter(SpillSink& sink) : sink_(sink) { buffer_.reserve(kWriteBufferBytes); }

// Every write ends up here. The buffer never grows past 65536 bytes: with 65530 held, 8 more would
// make 65538, so the 65530 are flushed first. A larger single block bypasses the buffer, after
// that flush has kept the byte order.
void SpillWriter::put(const void* data, std::size_t size) {
    if (failed_) return;
    if (buffer_.size() + size > kWriteBufferBytes) flush();
    if (size > kWriteBufferBytes) {
        // The flush above may have just failed, and nothing may reach the sink after an error.
        if (failed_) return;
        auto result = sink_.write({static_cast<const std::uint8_t*>(data), size});
        if (!result.ok()) fail(std::move(result).error());
    } else {
        const auto* p = static_cast<const std::uint8_t*>(data);
        buffer_.insert(buffer_.end(), p, p + size);
    }
    // Includes bytes still buffered, so it can run ahead of what the sink has received.
    written_ += size;
}

void SpillWriter::flush() {
    if (failed_ || buffer_.empty()) return;
    auto result = sink_.write(buffer_);
    buffer_.clear();
    if (!result.ok()) fail(std::move(result).error());
}

// The first error sticks: later ones are dropped and later writes become no-ops, so callers can
// write a whole record and check once in finish().
void SpillWriter::fail(SpillError error) {
    if (failed_) return;
    failed_ = true;
    error_ = std::move(error);
    buffer_.clear();
}

// Must be called last, since the tail of the data may still sit in the buffer and a sink error may
// only show up now.
core::Result<void, SpillError> SpillWriter::finish() {
    flush();
    if (failed_) return error_;
    return {};
}

void SpillWriter::u8(std::uint8_t v) { put(&v, 1); }

void SpillWriter::u16(std::uint16_t v) {
    const std::uint8_t b[2] = {std::uint8_t(v), std::uint8_t(v >> 8)};
    put(b, 2);
}

void SpillWriter::u32(std::uint32_t v) {
    const std::uint8_t b[4] = {std::uint8_t(v), std::uint8_t(v >> 8), std::uint8_t(v >> 16), std::uint8_t(v >> 24)};
    put(b, 4);
}

void SpillWriter::u64(std::uint64_t v) {
    std::uint8_t b[8];
    for (int i = 0; i < 8; ++i) b[i] = std::uint8_t(v >> (8 * i));
    put(b, 8);
}

void SpillWriter::f32(float v) {
    std::uint32_t bits = 0;
    std::memcpy(&bits, &v, sizeof bits);
    u32(bits);
}

// A negative length travels as its two's complement bits, which the reader's cast back to signed
// restores.
void SpillWriter::length(core::Pt v) { u64(static_cast<std::uint64_t>(spill_length_to_file(v))); }

void SpillWriter::count(std::size_t n) {
    if (n > std::numeric_limits<std::uint32_t>::max()) {
        fail(SpillError::unspillable("spill list longer than 4294967295 entries"));
        return;
    }
    u32(static_cast<std::uint32_t>(n));
}

// The text is checked before its count is written, so a rejected string leaves no count without
// bytes behind it. If count() fails, the put() after it does nothing.
void SpillWriter::string(std::string_view text) {
    if (failed_) return;
    if (first_invalid_utf8(text) != std::string_view::npos) {
        fail(SpillError::unspillable("spill string is not UTF-8"));
        return;
    }
    count(text.size());
    put(text.data(), text.size());
}

// Writes no count; the reader has to know the size from elsewhere.
void SpillWriter::bytes(std::span<const std::uint8_t> data) { put(data.data(), data.size()); }

// Comparing with remaining() avoids a sum that could overflow, and a failed take leaves the
// position unchanged. The result is a view into the input, so it must not outlive those bytes.
core::Result<std::span<const std::uint8_t>, SpillError> SpillReader::take(std::size_t n) {
    if (n > remaining()) return SpillError{SpillErrorKind::UnexpectedEof, kEofMessage};
    auto out = bytes_.subspan(pos_, n);
    pos_ += n;
    return out;
}

core::Result<std::uint8_t, SpillError> SpillReader::u8() {
    QW_TRY_ASSIGN(auto b, take(1));
    return b[0];
}

core::Result<bool, SpillError> SpillReader::flag() {
    QW_TRY_ASSIGN(auto b, take(1));
    // Any non-zero byte reads as true.
    return b[0] != 0;
}

core::Result<std::uint16_t, SpillError> SpillReader::u16() {
    QW_TRY_ASSIGN(auto b, take(2));
    return std::uint16_t(b[0] | b[1] << 8);
}

core::Result<std::uint32_t, SpillError> SpillReader::u32() {
    QW_TRY_ASSIGN(auto b, take(4));
    // Widening before the shifts matters: a top byte of 0x80 or more shifted by 24 as a signed int
    // would not fit.
    return std::uint32_t(b[0]) | std::uint32_t(b[1]) << 8 | std::uint32_t(b[2]) << 16 | std::uint32_t(b[3]) << 24;
}

core::Result<std::uint64_t, SpillError> SpillReader::u64() {
    QW_TRY_ASSIGN(auto b, take(8));
    std::uint64_t v = 0;
    // Starts at the last byte, the most significant one, and shifts it up as the lower ones
    // follow.
    for (int i = 7; i >= 0; --i) v = v << 8 | b[std::size_t(i)];
    return v;
}

core::Result<float, SpillError> SpillReader::f32() {
    QW_TRY_ASSIGN(const std::uint32_t bits, u32());
    float v = 0;
    std::memcpy(&v, &bits, sizeof v);
    return v;
}

core::Result<core::Pt, SpillError> SpillReader::length() {
    QW_TRY_ASSIGN(const std::uint64_t v, u64());
    return spill_length_from_file(static_cast<std::int64_t>(v));
}

// Rejects an impossible count before the caller loops or allocates for it: 5 elements of at least
// 8 bytes need 40, so 39 bytes left is an error. The product is taken in 64 bits because a 32-bit
// one could wrap and pass.
core::Result<std::uint32_t, SpillError> SpillReader::count(std::size_t min_element_bytes) {
    QW_TRY_ASSIGN(const std::uint32_t n, u32());
    if (std::uint64_t(n) * min_element_bytes > remaining()) {
        return SpillError::invalid_data("spill count " + std::to_string(n) + " exceeds the " +
                                        std::to_string(remaining()) + " bytes left");
    }
    return n;
}

core::Result<std::string, SpillError> SpillReader::string() {
    QW_TRY_ASSIGN(const std::uint32_t n, count(1));
    QW_TRY_ASSIGN(auto b, take(n));
    std::string text(reinterpret_cast<const char*>(b.data()), b.size());
    const std::size_t bad = first_invalid_utf8(text);
    if (bad != std::string_view::npos) {
        // The index counts bytes from the start of this string, not of the input: "ab" followed by
        // 0xFF reports 2.
        return SpillError::invalid_data("invalid utf-8 sequence from index " + std::to_string(bad));
    }
    return text;
}

core::Result<std::span<const std::uint8_t>, SpillError> SpillReader::bytes(std::size_t n) { return take(n); }

}  // namespace quirewell::spill
