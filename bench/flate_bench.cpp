// Inflate and deflate throughput of the engine's zlib codec, next to zlib itself on the same data.
// Inputs are generated with a fixed seed: word-like text (compresses about 3:1) and noisy binary records.

#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

#include "flate_native/inflate.h"
#include "flate_native/zlib_compress.h"

#ifdef QW_HAVE_ZLIB
#include <zlib.h>
#endif

#include "flate_inputs.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
namespace fn = quirewell::flate_native;

using quirewell::bench::make_binary;
using quirewell::bench::make_text;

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
    state.SetLabel(std::string(label(int(state.range(0)))) + " ratio " +
                   std::to_string(double(data.size()) / double(out_size)).substr(0, 4));
}
BENCHMARK(BM_Deflate_Quirewell)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Inflate_Quirewell(benchmark::State& state) {
    const Bytes& data = input(int(state.range(0)));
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
Bytes zlib_compress_level(const Bytes& data, int level) {
    uLongf size = compressBound(uLong(data.size()));
    Bytes out(size);
    compress2(out.data(), &size, data.data(), uLong(data.size()), level);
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
BENCHMARK(BM_Deflate_Zlib)->Args({0, 1})->Args({0, 6})->Args({1, 1})->Args({1, 6})->Unit(benchmark::kMillisecond);

// Inflating zlib's own level-6 stream (dynamic Huffman blocks), with both decoders.
void BM_Inflate_Zlib(benchmark::State& state) {
    const Bytes& data = input(int(state.range(0)));
    const Bytes stream = zlib_compress_level(data, 6);
    Bytes out(data.size());
    for (auto _ : state) {
        uLongf size = uLongf(out.size());
        uncompress(out.data(), &size, stream.data(), uLong(stream.size()));
        benchmark::DoNotOptimize(out);
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(data.size()));
    state.SetLabel(std::string(label(int(state.range(0)))) + " zlib level-6 stream");
}
BENCHMARK(BM_Inflate_Zlib)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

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

}  // namespace
