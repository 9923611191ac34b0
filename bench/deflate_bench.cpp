// Deflate throughput of the engine's compressor on 50 MB inputs for 1 to 16 workers, to show how far the pieces
// scale when every piece is tokenised and coded on its worker and only the join is serial. zlib's level 1 (one
// thread) is the outside reference on the same data. Inputs are generated with a fixed seed: word-like text
// (about 3:1) and noisy binary records. QW_BENCH_DEFLATE_OUT names a directory that receives the two inputs
// (text-50MB.bin, binary-50MB.bin), so bench/codec_compare.py can give Python's zlib the same bytes.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "flate_native/deflate.h"
#include "flate_native/limits.h"
#include "flate_native/zlib_compress.h"
#include "parallel/parallel.h"

#ifdef QW_HAVE_ZLIB
#include <zlib.h>
#endif

#include "flate_inputs.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
namespace fn = quirewell::flate_native;

constexpr std::size_t kInputSize = 50'000'000;

using quirewell::bench::make_binary;
using quirewell::bench::make_text;

const char* label(int kind) { return kind == 0 ? "text-50MB" : "binary-50MB"; }

Bytes exported(int kind, Bytes bytes) {
    if (const char* dir = std::getenv("QW_BENCH_DEFLATE_OUT"); dir != nullptr) {
        std::ofstream out(std::string(dir) + "/" + label(kind) + ".bin", std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    return bytes;
}

const Bytes& input(int kind) {
    static const Bytes text = exported(0, make_text(kInputSize));
    static const Bytes binary = exported(1, make_binary(kInputSize));
    return kind == 0 ? text : binary;
}

// Arguments: input kind (0 text, 1 binary), worker count.
void BM_Deflate50MB(benchmark::State& state) {
    const Bytes& data = input(int(state.range(0)));
    const std::size_t workers = std::size_t(state.range(1));
    std::size_t out_size = 0;
    for (auto _ : state) {
        auto out = quirewell::parallel::with_worker_count(workers, [&] { return fn::zlib_compress(data); });
        out_size = out.size();
        benchmark::DoNotOptimize(out);
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(data.size()));
    state.SetLabel(std::string(label(int(state.range(0)))) + " workers " + std::to_string(workers) + " ratio " +
                   std::to_string(double(data.size()) / double(out_size)).substr(0, 4));
}
BENCHMARK(BM_Deflate50MB)
    ->ArgsProduct({{0, 1}, {1, 2, 4, 8, 16}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(2.0);

// The serial part alone: joining the pieces' bits into the stream (pieces coded once, outside the timing). Its
// share of the one-worker time bounds the speed-up any number of workers can give, and unlike the worker
// figures it does not depend on how busy the machine's other processors are.
void BM_Deflate50MB_SerialJoin(benchmark::State& state) {
    const Bytes& data = input(int(state.range(0)));
    const std::vector<fn::PieceRange> ranges = fn::split_ranges(data.size(), fn::kTokenPieceSize);
    std::vector<fn::PieceBits> pieces;
    for (std::size_t i = 0; i < ranges.size(); ++i) {
        pieces.push_back(fn::deflate_encode_piece(data, fn::kDefaultEffort, ranges[i].start, ranges[i].end,
                                                  i + 1 == ranges.size()));
    }
    for (auto _ : state) {
        Bytes out;
        out.reserve(2 * data.size() + 66);
        out.push_back(0x78);
        out.push_back(0x01);
        unsigned pending = 0;
        for (const fn::PieceBits& piece : pieces) pending = fn::append_piece_bits(out, pending, piece);
        benchmark::DoNotOptimize(out);
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(data.size()));
    state.SetLabel(label(int(state.range(0))));
}
BENCHMARK(BM_Deflate50MB_SerialJoin)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

#ifdef QW_HAVE_ZLIB
void BM_Deflate50MB_ZlibLevel1(benchmark::State& state) {
    const Bytes& data = input(int(state.range(0)));
    std::size_t out_size = 0;
    for (auto _ : state) {
        uLongf size = compressBound(uLong(data.size()));
        Bytes out(size);
        compress2(out.data(), &size, data.data(), uLong(data.size()), 1);
        out_size = size;
        benchmark::DoNotOptimize(out);
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(data.size()));
    state.SetLabel(std::string(label(int(state.range(0)))) + " zlib level 1 ratio " +
                   std::to_string(double(data.size()) / double(out_size)).substr(0, 4));
}
BENCHMARK(BM_Deflate50MB_ZlibLevel1)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
#endif

}  // namespace
