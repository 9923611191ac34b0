// Inflate and deflate throughput of the engine's zlib codec, next to zlib itself on the same data.
// Inputs are generated with a fixed seed: word-like text (compresses about 3:1) and noisy binary records.

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "core/codec_paths.h"
#include "flate/inflate.h"
#include "flate/limits.h"
#include "flate/zlib_compress.h"

#ifdef QW_HAVE_ZLIB
#include <zlib.h>
#endif

#include "flate_inputs.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
namespace fn = quirewell::flate;

using quirewell::bench::make_binary;
using quirewell::bench::make_text;

// Both 8 MiB inputs are built on the first call, whichever kind is asked for, and live until the
// program ends, so callers may hold the reference. Kind 0 is text and any other value gives the
// binary records. Callers fetch their input before the timed loop, which keeps generation out of
// the figures.
const Bytes& input(int kind) {
    static const Bytes text = make_text(8 << 20);
    static const Bytes binary = make_binary(8 << 20);
    return kind == 0 ? text : binary;
}

const char* label(int kind) { return kind == 0 ? "text-8MiB" : "binary-8MiB"; }

void BM_Deflate_Quirewell(benchmark::State& state) {
    const Bytes& data = input(int(state.range(0)));
    std::size_t out_size = 0;
    for (auto _ : state) {
        auto out = fn::zlib_compress(data);
        out_size = out.size();
        benchmark::DoNotOptimize(out);
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(data.size()));
    // The ratio is cut to four characters, not rounded: 3.127 becomes "3.127000" and then "3.12".
    // It uses the size left by the last iteration.
    state.SetLabel(std::string(label(int(state.range(0)))) + " ratio " +
                   std::to_string(double(data.size()) / double(out_size)).substr(0, 4));
}
// Rates are taken from wall time because zlib_compress can spread its work over worker threads,
// whose processor time the calling thread's clock would miss.
BENCHMARK(BM_Deflate_Quirewell)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Inflate_Quirewell(benchmark::State& state) {
    const Bytes& data = input(int(state.range(0)));
    // Compressed once ahead of the loop, so only the inflating is timed.
    const Bytes stream = fn::zlib_compress(data);
    for (auto _ : state) {
        auto out = fn::zlib_inflate(stream, data.size());
        if (!out.ok()) state.SkipWithError("inflate failed");
        benchmark::DoNotOptimize(out);
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(data.size()));
    state.SetLabel(std::string(label(int(state.range(0)))) + " own stream");
}
BENCHMARK(BM_Inflate_Quirewell)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

#ifdef QW_HAVE_ZLIB
// compressBound gives the worst-case size for the input, so the buffer has room even for data that
// does not shrink. compress2 takes `size` as the capacity and overwrites it with the length
// written. Allocating and zero-filling the buffer is part of what BM_Deflate_Zlib times.
Bytes zlib_compress_level(const Bytes& data, int level) {
    uLongf size = compressBound(uLong(data.size()));
    Bytes out(size);
    compress2(out.data(), &size, data.data(), uLong(data.size()), level);
    // Cuts the unused tail: callers take out.size() as the compressed length for the ratio and
    // pass the whole vector on as the stream.
    out.resize(size);
    return out;
}

void BM_Deflate_Zlib(benchmark::State& state) {
    const Bytes& data = input(int(state.range(0)));
    const int level = int(state.range(1));
    std::size_t out_size = 0;
    for (auto _ : state) {
        auto out = zlib_compress_level(data, level);
        out_size = out.size();
        benchmark::DoNotOptimize(out);
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(data.size()));
    state.SetLabel(std::string(label(int(state.range(0)))) + " level " + std::to_string(level) + " ratio " +
                   std::to_string(double(data.size()) / double(out_size)).substr(0, 4));
}
// Each pair is input kind, then zlib level: {1, 6} is the binary input at level 6.
BENCHMARK(BM_Deflate_Zlib)->Args({0, 1})->Args({0, 6})->Args({1, 1})->Args({1, 6})->Unit(benchmark::kMillisecond);

// Inflating zlib's own level-6 stream (dynamic Huffman blocks), with both decoders.
void BM_Inflate_Zlib(benchmark::State& state) {
    const Bytes& data = input(int(state.range(0)));
    const Bytes stream = zlib_compress_level(data, 6);
    // One output buffer serves every iteration, so its allocation is not in zlib's time.
    Bytes out(data.size());
    for (auto _ : state) {
        // Must be set again for each call, since uncompress reads it as the capacity and replaces
        // it with the decoded length.
        uLongf size = uLongf(out.size());
        uncompress(out.data(), &size, stream.data(), uLong(stream.size()));
        benchmark::DoNotOptimize(out);
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(data.size()));
    state.SetLabel(std::string(label(int(state.range(0)))) + " zlib level-6 stream");
}
BENCHMARK(BM_Inflate_Zlib)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// Builds the same level-6 stream as BM_Inflate_Zlib, so the two results can be compared directly.
void BM_Inflate_Quirewell_ZlibStream(benchmark::State& state) {
    const Bytes& data = input(int(state.range(0)));
    const Bytes stream = zlib_compress_level(data, 6);
    for (auto _ : state) {
        auto out = fn::zlib_inflate(stream, data.size());
        if (!out.ok()) state.SkipWithError("inflate failed");
        benchmark::DoNotOptimize(out);
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(data.size()));
    state.SetLabel(std::string(label(int(state.range(0)))) + " zlib level-6 stream");
}
BENCHMARK(BM_Inflate_Quirewell_ZlibStream)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
#endif

// ---- Inflating literal-heavy and match-heavy streams -------------------------------------------------------
// zlib level-6 streams of 16 MiB: bytes from a skewed distribution (nearly all literals) and text from a small
// vocabulary (nearly all matches). bench/png_compare.py writes them into the folder named by
// QW_BENCH_INFLATE_DIR so Python's zlib inflates the same bytes; without it they are made here.

constexpr const char* kStreamNames[] = {"literal-heavy", "match-heavy"};

Bytes make_stream_input(int kind) {
    constexpr std::size_t kSize = 16 << 20;
    std::mt19937 rng(kind == 0 ? 31 : 32);
    Bytes out;
    // The spare 16 bytes cover the overshoot of the word loop: a word has at most 9 letters plus a
    // separator, so the last one ends no further than kSize + 9 and nothing is reallocated.
    out.reserve(kSize + 16);
    if (kind == 0) {
        std::vector<double> weights(256);
        // Byte 0 has weight 1, byte 1 about 0.44 and byte 255 about 0.0013. Each byte is drawn
        // independently, so the gain comes from short codes for the common values and hardly from
        // repeated strings.
        for (int i = 0; i < 256; ++i) weights[std::size_t(i)] = 1.0 / std::pow(1.0 + i, 1.2);
        std::discrete_distribution<int> pick(weights.begin(), weights.end());
        while (out.size() < kSize) out.push_back(std::uint8_t(pick(rng)));
    } else {
        // Words have 2 to 9 letters, about 6.5 bytes with the separator. Deflate's 32 KiB window
        // then holds some 5,000 words, so each of the 300 recurs about 17 times within reach of a
        // match.
        std::vector<std::string> words(300);
        for (auto& w : words) {
            const std::size_t n = 2 + rng() % 8;
            for (std::size_t i = 0; i < n; ++i) w.push_back(char('a' + rng() % 26));
        }
        while (out.size() < kSize) {
            const std::string& w = words[rng() % words.size()];
            out.insert(out.end(), w.begin(), w.end());
            out.push_back(rng() % 100 < 8 ? '\n' : ' ');
        }
    }
    out.resize(kSize);
    return out;
}

// Both streams are prepared once, on the first call, and the folder variable is read only then.
// Each pass of the loop appends exactly one stream, which keeps the index equal to the kind and to
// the position in kStreamNames.
const Bytes& stream_file(int kind) {
    static const std::vector<Bytes> streams = [] {
        std::vector<Bytes> out;
        const char* dir = std::getenv("QW_BENCH_INFLATE_DIR");
        for (int k = 0; k < 2; ++k) {
            if (dir != nullptr) {
                // The file is taken as it is, already compressed. One that cannot be opened leaves
                // an empty stream at its index.
                std::ifstream in(std::string(dir) + "/" + kStreamNames[k] + ".zlib", std::ios::binary);
                out.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
                continue;
            }
            const Bytes data = make_stream_input(k);
#ifdef QW_HAVE_ZLIB
            uLongf size = compressBound(uLong(data.size()));
            Bytes z(size);
            compress2(z.data(), &size, data.data(), uLong(data.size()), 6);
            z.resize(size);
            out.push_back(std::move(z));
#else
            // Without zlib the engine's own compressor makes the stream, so these figures are not
            // comparable with those of a build that has zlib.
            out.push_back(fn::zlib_compress(data));
#endif
        }
        return out;
    }();
    return streams[std::size_t(kind)];
}

void inflate_stream(benchmark::State& state, quirewell::core::CodecPaths paths) {
    const int kind = int(state.range(0));
    const Bytes& stream = stream_file(kind);
    // The choice of codec path outlives this call. It is made after stream_file, so a stream
    // compressed here on first use is not affected by it.
    quirewell::core::force_codec_paths(paths);
    std::size_t size = 0;
    for (auto _ : state) {
        auto out = fn::zlib_inflate(stream, fn::kPdfInflateLimit);
        if (!out.ok()) {
            state.SkipWithError(out.error().message().c_str());
            // Leaves the loop rather than the function, so the Fast path is still restored below
            // for the benchmarks that follow.
            break;
        }
        // Throughput counts decoded bytes, and the length comes from the result because a stream
        // read from the folder need not decode to 16 MiB.
        size = out.value().size();
        benchmark::DoNotOptimize(out);
    }
    quirewell::core::force_codec_paths(quirewell::core::CodecPaths::Fast);
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(size));
    state.SetLabel(kStreamNames[kind]);
}

void BM_InflateStream_Quirewell(benchmark::State& state) { inflate_stream(state, quirewell::core::CodecPaths::Fast); }
void BM_InflateStream_QuirewellPortable(benchmark::State& state) {
    inflate_stream(state, quirewell::core::CodecPaths::Portable);
}
BENCHMARK(BM_InflateStream_Quirewell)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InflateStream_QuirewellPortable)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

#ifdef QW_HAVE_ZLIB
void BM_InflateStream_Zlib(benchmark::State& state) {
    const Bytes& stream = stream_file(int(state.range(0)));
    // Equals kSize in make_stream_input and has to change with it: uncompress needs room for the
    // whole decoded stream, and the throughput below is computed from this size.
    Bytes out(16 << 20);
    for (auto _ : state) {
        uLongf size = uLongf(out.size());
        uncompress(out.data(), &size, stream.data(), uLong(stream.size()));
        benchmark::DoNotOptimize(out);
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(out.size()));
    state.SetLabel(kStreamNames[state.range(0)]);
}
BENCHMARK(BM_InflateStream_Zlib)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
#endif

}  // namespace
