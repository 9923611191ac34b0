/*
 * Checks that writing a PDF in pieces gives the same bytes, the same position and the same SHA-256
 * as writing it at once. Each test appends through one function, which extends the byte buffer,
 * advances the caller's position and, when a hash state is present, feeds it the same slice.
 * Results are compared with a single append, with the one-shot digest or with a run that has
 * hashing off. The position belongs to the caller and may start above zero.
 */
#include "pdf/hashed_output.h"

#include <gtest/gtest.h>

#include <string_view>

namespace quirewell::pdf {
namespace {

std::span<const std::uint8_t> span_of(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

constexpr std::string_view kTrailer = "xref\n0 1\n0000000000 65535 f \ntrailer\n<< /Size 1 >>\nstartxref\n9\n%%EOF\n";

TEST(HashedOutput, SplitAppendsMatchOneAppendAndTheOneShotDigest) {
    HashedOutput whole{audit_contract::sha256_new(), {}};
    std::size_t whole_position = 9;
    ASSERT_TRUE(pdf_sink_write_hashed(whole, span_of(kTrailer), whole_position).ok());

    HashedOutput split{audit_contract::sha256_new(), {}};
    std::size_t split_position = 9;
    // The trailer has 69 bytes. Cut 63 leaves the hash one byte short of a 64-byte block, so the
    // second append has to complete it; 0 and the full size make one half empty.
    for (std::size_t cut : {std::size_t{0}, std::size_t{5}, std::size_t{63}, kTrailer.size()}) {
        SCOPED_TRACE(cut);
        split = HashedOutput{audit_contract::sha256_new(), {}};
        split_position = 9;
        ASSERT_TRUE(pdf_sink_write_hashed(split, span_of(kTrailer.substr(0, cut)), split_position).ok());
        ASSERT_TRUE(pdf_sink_write_hashed(split, span_of(kTrailer.substr(cut)), split_position).ok());
        EXPECT_EQ(split.bytes, whole.bytes);
        EXPECT_EQ(split_position, whole_position);
        // Finalizing works on copies, so the running states, above all that of `whole`, stay
        // usable for the next cut.
        auto split_state = *split.sha256;
        auto whole_state = *whole.sha256;
        EXPECT_EQ(audit_contract::sha256_finalize(split_state), audit_contract::sha256_finalize(whole_state));
    }
    EXPECT_EQ(whole_position, 9 + kTrailer.size());
    auto state = *whole.sha256;
    EXPECT_EQ(audit_contract::sha256_finalize(state), audit_contract::sha256_digest(span_of(kTrailer)));
}

TEST(HashedOutput, EmptySliceChangesNothing) {
    HashedOutput output{audit_contract::sha256_new(), {}};
    std::size_t position = 0;
    ASSERT_TRUE(pdf_sink_write_hashed(output, span_of("%PDF-1.7\n"), position).ok());
    const auto bytes_before = output.bytes;
    const auto digest_before = output.sha256->h;
    const auto length_before = output.sha256->total_length;
    ASSERT_TRUE(pdf_sink_write_hashed(output, {}, position).ok());
    EXPECT_EQ(output.bytes, bytes_before);
    EXPECT_EQ(output.sha256->h, digest_before);
    EXPECT_EQ(output.sha256->total_length, length_before);
    EXPECT_EQ(position, 9u);
}

TEST(HashedOutput, HashingOffWritesTheSameBytes) {
    HashedOutput hashed{audit_contract::sha256_new(), {}};
    HashedOutput plain;
    std::size_t hashed_position = 0;
    std::size_t plain_position = 0;
    ASSERT_TRUE(pdf_sink_write_hashed(hashed, span_of(kTrailer), hashed_position).ok());
    ASSERT_TRUE(pdf_sink_write_hashed(plain, span_of(kTrailer), plain_position).ok());
    EXPECT_EQ(hashed.bytes, plain.bytes);
    EXPECT_EQ(hashed_position, plain_position);
    EXPECT_FALSE(plain.sha256.has_value());
}

}  // namespace
}  // namespace quirewell::pdf
