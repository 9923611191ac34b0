/*
 * Checks that a sink over a byte stream and a sink in memory produce the same bytes, object
 * offsets and hash, and that a stream which stops accepting bytes becomes an error. The stream
 * double takes only a few bytes per call, so the sink has to repeat its writes until a buffer is
 * through. Hashing starts before the first write, and the hash is taken after the flush.
 */
#include "pdf/pdf_sink.h"

#include <gtest/gtest.h>

#include <string>

namespace quirewell::pdf {
namespace {

// Accepts at most `chunk` bytes per call; after `fail_after` bytes it accepts nothing.
class ChoppyStream final : public PdfByteStream {
public:
    ChoppyStream(std::size_t chunk, std::size_t fail_after) : chunk_(chunk), fail_after_(fail_after) {}
    core::Result<std::size_t> write(std::span<const std::uint8_t> bytes) override {
        // The inner min keeps the unsigned subtraction from wrapping. With a limit of 10 and 8
        // bytes received the room is 2, then 0; a full stream reports a successful write of 0
        // bytes, not an error.
        const std::size_t room = fail_after_ - std::min(fail_after_, received.size());
        const std::size_t n = std::min({chunk_, bytes.size(), room});
        received.append(bytes.begin(), bytes.begin() + std::ptrdiff_t(n));
        return n;
    }
    std::string received;

private:
    std::size_t chunk_, fail_after_;
};

TEST(PdfSink, StreamAndMemoryGiveTheSameBytesAndOffsets) {
    HashedOutput memory_out;
    PdfSink memory = PdfSink::memory(memory_out);
    ChoppyStream stream(3, SIZE_MAX);
    PdfSink streaming = PdfSink::stream(stream, 8);
    std::vector<std::uint64_t> a(3, 0), b(3, 0);
    memory.start_hashing();
    streaming.start_hashing();
    for (PdfSink* sink : {&memory, &streaming}) {
        auto& offsets = sink == &memory ? a : b;
        ASSERT_TRUE(sink->write(std::string_view("%PDF-1.7\n")).ok());
        ASSERT_TRUE(sink->write_object(offsets, 1, "<< /A 1 >>").ok());
        ASSERT_TRUE(sink->write_object(offsets, 2, "").ok());
        ASSERT_TRUE(sink->write_object(offsets, 9, "null").ok());  // outside the table: written, not recorded
        ASSERT_TRUE(sink->flush().ok());
    }
    EXPECT_EQ(std::string(memory_out.bytes.begin(), memory_out.bytes.end()), stream.received);
    EXPECT_EQ(a, b);
    // The header is 9 bytes long, so object 1 starts at 9; its own 26 bytes put object 2 at 35.
    EXPECT_EQ(a[1], 9u);
    EXPECT_EQ(stream.received.substr(a[2]), "2 0 obj\n\nendobj\n9 0 obj\nnull\nendobj\n");
    auto ha = memory.take_hash(), hb = streaming.take_hash();
    ASSERT_TRUE(ha && hb);
    EXPECT_EQ(audit_contract::sha256_finalize(*ha), audit_contract::sha256_finalize(*hb));
    EXPECT_FALSE(memory.hashing());
}

TEST(PdfSink, AStreamThatAcceptsNothingFails) {
    ChoppyStream stream(4, 10);
    PdfSink sink = PdfSink::stream(stream, 4);
    std::vector<std::uint64_t> offsets(2, 0);
    auto result = sink.write_object(offsets, 1, "a body that will not fit");
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().message, "failed to write whole buffer");
}

}  // namespace
}  // namespace quirewell::pdf
