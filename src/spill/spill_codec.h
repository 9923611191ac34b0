#pragma once

// The spill codec: one document's page size and pages of drawing commands as bytes, and back. The format lives
// for one pipeline run inside one process: no magic number, no version, no checksum; writer and reader are this
// code. Every integer is little-endian without padding:
//
//   file       page width, page height (lengths), page count (u32), then per page a command count (u32) and that
//              many command records
//   record     one tag byte (1 to 56, see spill_codec.cpp) and the command's fields
//   length     a Pt as a signed 64-bit count of thousandths of a point (exact: every Pt is whole thousandths)
//   string     u32 byte length, then UTF-8 bytes; option: presence byte, then the value; list: u32 count, then
//              the elements
//
// Reading trusts nothing: every count and length is checked against the bytes still unread before anything is
// reserved for it (a list of n elements of at least k bytes each needs n × k bytes), form bodies nest at most
// kMaxSpillFormDepth deep (the writer refuses deeper documents, which then stay in memory), and every failure is
// an InvalidData or UnexpectedEof error; nothing partly decoded is returned.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/document.h"
#include "core/draw_command.h"
#include "core/pt.h"
#include "core/result.h"
#include "spill/limits.h"
#include "spill/spill_error.h"

namespace quirewell::spill {

// A Pt as stored: thousandths of a point, halves away from zero (exact in 128-bit arithmetic).
std::int64_t spill_length_to_file(core::Pt length);
// Thousandths of a point back to the nearest Pt, halves away from zero, saturated to the range of Pt.
core::Pt spill_length_from_file(std::int64_t thousandths);

// Where encoded bytes go. The writer buffers; `write` receives whole buffers.
class SpillSink {
public:
    virtual ~SpillSink() = default;
    virtual core::Result<void, SpillError> write(std::span<const std::uint8_t> bytes) = 0;
};

// The encoding side: buffered little-endian value writers over a sink. The first failure is kept and every later
// write does nothing; finish() flushes and returns it. Images shown several times in one file are written once.
class SpillWriter {
public:
    explicit SpillWriter(SpillSink& sink);
    SpillWriter(const SpillWriter&) = delete;
    SpillWriter& operator=(const SpillWriter&) = delete;

    void u8(std::uint8_t v);
    void flag(bool v) { u8(v ? 1 : 0); }
    void u16(std::uint16_t v);
    void u32(std::uint32_t v);
    void u64(std::uint64_t v);
    void i32(std::int32_t v) { u32(static_cast<std::uint32_t>(v)); }
    void f32(float v);
    void length(core::Pt v);
    void string(std::string_view text);
    // A list or string length: fails (Unspillable) when it does not fit in 32 bits.
    void count(std::size_t n);
    void bytes(std::span<const std::uint8_t> data);
    void fail(SpillError error);

    bool failed() const { return failed_; }
    const SpillError& error() const { return error_; }  // the first failure (meaningful when failed())
    std::uint64_t written() const { return written_; }
    // Flushes what is buffered; the first error, or success.
    core::Result<void, SpillError> finish();

    // Codec state: the depth of the form being written, and the images, shared form bodies and shared marker
    // heads already written to this file (each is written once and referred to by its number after that).
    std::size_t form_depth = 0;
    std::unordered_map<const void*, std::uint32_t> image_index;
    std::unordered_map<const void*, std::uint32_t> shared_body_index;
    std::unordered_map<const void*, std::uint32_t> shared_head_index;

private:
    void put(const void* data, std::size_t size);
    void flush();

    SpillSink& sink_;
    std::vector<std::uint8_t> buffer_;
    std::uint64_t written_ = 0;
    bool failed_ = false;
    SpillError error_;
};

// The decoding side: checked little-endian value readers over the bytes of one file.
class SpillReader {
public:
    explicit SpillReader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

    std::size_t remaining() const { return bytes_.size() - pos_; }
    std::size_t position() const { return pos_; }

    core::Result<std::uint8_t, SpillError> u8();
    core::Result<bool, SpillError> flag();
    core::Result<std::uint16_t, SpillError> u16();
    core::Result<std::uint32_t, SpillError> u32();
    core::Result<std::uint64_t, SpillError> u64();
    core::Result<float, SpillError> f32();
    core::Result<core::Pt, SpillError> length();
    // A string: its length checked against the bytes left, its bytes checked to be UTF-8.
    core::Result<std::string, SpillError> string();
    // A list count whose elements take at least `min_element_bytes` each: fails with UnexpectedEof when the bytes
    // left cannot hold them, before anything is reserved.
    core::Result<std::uint32_t, SpillError> count(std::size_t min_element_bytes);
    core::Result<std::span<const std::uint8_t>, SpillError> bytes(std::size_t n);

    // Codec state: the depth of the form being read, and the images, shared form bodies and shared marker heads
    // read so far from this file, by number.
    std::size_t form_depth = 0;
    std::vector<core::ImageHandle> images;
    std::vector<std::shared_ptr<const core::CommandList>> shared_bodies;
    std::vector<std::shared_ptr<const std::string>> shared_heads;

private:
    core::Result<std::span<const std::uint8_t>, SpillError> take(std::size_t n);

    std::span<const std::uint8_t> bytes_;
    std::size_t pos_ = 0;
};

// Writes one command record (forms with their bodies). Errors: Unspillable for what the format cannot carry,
// else the sink's error.
core::Result<void, SpillError> spill_encode_command(SpillWriter& out, const core::DrawCommand& command);
// Reads one command record (forms with their bodies).
core::Result<core::DrawCommand, SpillError> spill_decode_node(SpillReader& in);

// The whole file of a document: header and page blocks (packed pages are read one command at a time).
core::Result<void, SpillError> spill_encode_document(SpillWriter& out, const core::Document& document);
// The document of a whole file; bytes after the last page block are ignored.
core::Result<core::Document, SpillError> spill_decode_document(std::span<const std::uint8_t> bytes);

// The same in memory, for tools, tests and the fuzzer.
core::Result<std::vector<std::uint8_t>, SpillError> encode_spill_bytes(const core::Document& document);

}  // namespace quirewell::spill
