/*
 * Compares different ways of decoding and checksumming the same bytes: fast against portable code
 * paths, and streaming against whole-output inflate. `on_path` switches a setting that the codec
 * functions share, runs a callback and then selects the fast paths, so later code runs on those.
 * The generators are seeded, so a failing size or round can be repeated. `CollectSink` gathers the
 * streamed pieces for comparison with the original data.
 */
#include "flate/inflate.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "core/codec_paths.h"
#include "flate/zlib_compress.h"

namespace fn = quirewell::flate;
using quirewell::core::CodecPaths;

namespace {

using Bytes = std::vector<std::uint8_t>;

// Runs `body` once on the fast paths and once on the portable ones, and restores the fast paths.
template <typename Body>
auto on_path(CodecPaths paths, Body body) {
    // One call runs `body` once, on the path given; comparing both paths takes two calls.
    quirewell::core::force_codec_paths(paths);
    auto result = body();
    quirewell::core::force_codec_paths(CodecPaths::Fast);
    return result;
}

Bytes mixed_data(std::size_t size, unsigned seed) {
    std::mt19937 rng(seed);
    Bytes out(size);
    for (std::size_t i = 0; i < size; ++i) {
        // Blocks of 4096 bytes rotate through noise, slow ramps with runs of seven equal bytes,
        // and text of three letters, so one input mixes data that compresses badly and well.
        const std::size_t part = (i / 4096) % 3;
        out[i] = part == 0 ? std::uint8_t(rng()) : part == 1 ? std::uint8_t(i / 7) : std::uint8_t("abcab"[rng() % 5]);
    }
    return out;
}

// Collects what a streaming inflate hands out, and how it came.
struct CollectSink final : fn::InflateSink {
    Bytes bytes;
    std::size_t pieces = 0;
    void write(std::span<const std::uint8_t> piece) override {
        bytes.insert(bytes.end(), piece.begin(), piece.end());
        ++pieces;
    }
};

// Success is reduced to the output size, so equal outcomes don't prove equal bytes.
std::string outcome(const quirewell::core::Result<Bytes, fn::InflateError>& r) {
    return r.ok() ? "ok " + std::to_string(r.value().size()) : r.error().message();
}

TEST(Adler32, FastEqualsPortable) {
    EXPECT_EQ(fn::adler32(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>("Wikipedia"), 9)),
              0x11E60398u);
    std::mt19937 rng(11);
    Bytes data(3 << 20);
    for (auto& v : data) v = std::uint8_t(rng());
    // Only the 3 MiB length reaches this part; the shorter ones end before it.
    std::fill(data.begin() + (1 << 20), data.begin() + (2 << 20), 0xFF);  // the largest sums
    // The lengths straddle 32 and 5552, the longest run of 0xFF bytes that 32-bit Adler sums hold
    // before they must be reduced.
    for (std::size_t length : {0, 1, 31, 32, 33, 5551, 5552, 5553, 5600, 65536, 1 << 20, 3 << 20}) {
        // In the second start value both halves are 65520, the largest remainder modulo 65521.
        for (std::uint32_t start : {1u, 0xFFF0FFF0u}) {
            SCOPED_TRACE("length " + std::to_string(length));
            const std::span<const std::uint8_t> bytes(data.data(), length);
            EXPECT_EQ(on_path(CodecPaths::Fast, [&] { return fn::adler32(bytes, start); }),
                      on_path(CodecPaths::Portable, [&] { return fn::adler32(bytes, start); }));
        }
    }
}

TEST(ZlibInflateTo, StreamsTheSameBytesInPieces) {
    for (std::size_t size : {0, 1, 300, 70000, 262144 + 32768 + 5, 3 << 20}) {
        SCOPED_TRACE("size " + std::to_string(size));
        const Bytes data = mixed_data(size, unsigned(size));
        const Bytes stream = fn::zlib_compress(data);
        // The cast gives both list elements the same type, which the loop needs to deduce the
        // list.
        for (std::size_t limit : {size, std::size_t(1) << 30}) {
            CollectSink sink;
            auto streamed = fn::zlib_inflate_to(stream, limit, sink);
            ASSERT_TRUE(streamed.ok()) << streamed.error().message();
            EXPECT_EQ(streamed.value(), size);
            EXPECT_EQ(sink.bytes, data);
            EXPECT_LE(sink.pieces, size / fn::kInflateStreamPiece + 2);
        }
        // With size 0, `size - 1` would wrap to the largest value and set no limit at all.
        if (size == 0) continue;
        // One byte short of the output: the same refusal as the whole-output inflate.
        CollectSink sink;
        auto over = fn::zlib_inflate_to(stream, size - 1, sink);
        auto whole = fn::zlib_inflate(stream, size - 1);
        ASSERT_FALSE(over.ok());
        ASSERT_FALSE(whole.ok());
        EXPECT_EQ(over.error().message(), whole.error().message());
    }
}

TEST(ZlibInflate, FastAndPortablePathsAgreeOnDamagedStreams) {
    std::mt19937 rng(99);
    const Bytes data = mixed_data(200000, 5);
    const Bytes good = fn::zlib_compress(data);
    for (int round = 0; round < 300; ++round) {
        Bytes stream = good;
        const int flips = round == 0 ? 0 : int(rng() % 4);  // round 0 is the intact stream
        // The index starts at 2 to spare the zlib header, and the XOR value is never 0, so a
        // single flip always changes its byte.
        for (int i = 0; i < flips; ++i) stream[2 + rng() % (stream.size() - 2)] ^= std::uint8_t(1 + rng() % 255);
        if (round % 7 == 3) stream.resize(stream.size() - rng() % 200);
        // Some rounds lower the limit by up to 999 bytes, which mixes limit refusals with damage;
        // round 0 keeps the full size.
        const std::size_t limit = round % 5 == 4 ? data.size() - rng() % 1000 : data.size();
        SCOPED_TRACE("round " + std::to_string(round));
        const std::string fast = on_path(CodecPaths::Fast, [&] { return outcome(fn::zlib_inflate(stream, limit)); });
        const std::string portable =
            on_path(CodecPaths::Portable, [&] { return outcome(fn::zlib_inflate(stream, limit)); });
        ASSERT_EQ(fast, portable);
        CollectSink sink;
        auto streamed = fn::zlib_inflate_to(stream, limit, sink);
        // `on_path` has left the fast paths selected, so the streamed result is held against
        // `fast`. Its value is a byte count, which gives the same text as `outcome`.
        ASSERT_EQ(streamed.ok() ? "ok " + std::to_string(streamed.value()) : streamed.error().message(), fast);
        if (round == 0) {
            ASSERT_EQ(sink.bytes, data);
        }
    }
}

}  // namespace
