// Deflate throughput of the engine's compressor on 50 MB inputs for 1 to 16 workers, to show how far the pieces
// scale when every piece is tokenised, coded and placed at its bit offset on its worker. zlib's level 1 (one
// thread) is the outside reference on the same data. Inputs are generated with a fixed seed: word-like text
// (about 3:1) and noisy binary records. QW_BENCH_DEFLATE_OUT names a directory that receives the two inputs
// (text-50MB.bin, binary-50MB.bin), so bench/codec_compare.py can give Python's zlib the same bytes.

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <string>
#include <vector>

#include "flate/deflate.h"
#include "flate/limits.h"
#include "flate/zlib_compress.h"
#include "parallel/parallel.h"

#ifdef QW_HAVE_ZLIB
#include <zlib.h>
#endif

#include "flate_inputs.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
namespace fn = quirewell::flate;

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

// The whole process's processor time (user and system, all threads) in milliseconds, and its minor page faults.
struct ProcessUsage {
    double cpu_ms = 0;
    double minor_faults = 0;
    static ProcessUsage now() {
        rusage u{};
        getrusage(RUSAGE_SELF, &u);
        const auto ms = [](const timeval& t) { return double(t.tv_sec) * 1e3 + double(t.tv_usec) / 1e3; };
        return ProcessUsage{ms(u.ru_utime) + ms(u.ru_stime), double(u.ru_minflt)};
    }
};

// Arguments: input kind (0 text, 1 binary), worker count. Besides the wall time, the counters give the processor
// time of all threads and the minor page faults per call, and `busy`, the processor time over the wall time: the
// number of workers that were actually running on average. On a shared machine the wall time of 8 workers depends
// on what else runs (busy well below 8 means the workers waited for processors), but processor time that grows
// with the worker count (page faults, threads waiting for memory) is work the parallel form adds, whatever the load.
void BM_Deflate50MB(benchmark::State& state) {
    const Bytes& data = input(int(state.range(0)));
    const std::size_t workers = std::size_t(state.range(1));
    std::size_t out_size = 0;
    const ProcessUsage before = ProcessUsage::now();
    double wall_ms = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        auto out = quirewell::parallel::with_worker_count(workers, [&] { return fn::zlib_compress(data); });
        wall_ms += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        out_size = out.size();
        benchmark::DoNotOptimize(out);
    }
    const ProcessUsage after = ProcessUsage::now();
    const double calls = double(state.iterations());
    state.counters["cpu_ms"] = (after.cpu_ms - before.cpu_ms) / calls;
    state.counters["busy"] = (after.cpu_ms - before.cpu_ms) / wall_ms;
    state.counters["faults"] = (after.minor_faults - before.minor_faults) / calls;
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(data.size()));
    state.SetLabel(std::string(label(int(state.range(0)))) + " workers " + std::to_string(workers) + " ratio " +
                   std::to_string(double(data.size()) / double(out_size)).substr(0, 4));
}
BENCHMARK(BM_Deflate50MB)
    ->ArgsProduct({{0, 1}, {1, 2, 4, 8, 16}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(2.0);

// Each phase of the compressor on this one thread, in the thread's processor time (page faults included, time
// spent waiting for a processor left out): coding every piece with its Adler-32 sums, the serial step (the
// running sum of piece lengths, the output buffer and the joined checksum) and placing every piece at its bit
// offset. Coding and placing spread over the workers; the serial step's share of the one-thread total bounds the
// speed-up any number of workers can give (Amdahl), and unlike the worker figures it does not depend on how busy
// the machine's other processors are. The loop repeats the serial step and the placing, so its output buffer is
// reused memory; `cold_serial_ms` is the first call's, on fresh pages. Counters are milliseconds per call.
void BM_Deflate50MB_Phases(benchmark::State& state) {
    const auto now_ms = [] {
        timespec t{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
    };
    const Bytes& data = input(int(state.range(0)));
    const std::vector<fn::PieceRange> ranges = fn::split_ranges(data.size(), fn::kTokenPieceSize);
    std::vector<fn::PieceBits> pieces;
    std::vector<fn::AdlerPieceSum> sums;
    const double coding = now_ms();
    for (std::size_t i = 0; i < ranges.size(); ++i) {
        pieces.push_back(fn::deflate_encode_piece(data, fn::kDefaultEffort, ranges[i].start, ranges[i].end,
                                                  i + 1 == ranges.size()));
        sums.push_back(fn::adler32_piece(data, ranges[i]));
    }
    const double code_ms = now_ms() - coding;
    double serial_ms = 0, place_ms = 0, cold_serial_ms = -1;
    for (auto _ : state) {
        const double t0 = now_ms();
        benchmark::DoNotOptimize(fn::combine_adler32(sums));
        std::vector<std::uint64_t> offsets(pieces.size() + 1);
        offsets[0] = 16;
        for (std::size_t i = 0; i < pieces.size(); ++i) offsets[i + 1] = offsets[i] + pieces[i].bit_length;
        Bytes out;
        out.reserve(std::size_t((offsets.back() + 7) / 8) + 4);
        out.resize(std::size_t((offsets.back() + 7) / 8));
        const double t1 = now_ms();
        for (std::size_t i = 0; i < pieces.size(); ++i) {
            fn::place_piece_bits(out, offsets[i], pieces[i], i + 1 < pieces.size() ? &pieces[i + 1] : nullptr);
        }
        const double t2 = now_ms();
        if (cold_serial_ms < 0) cold_serial_ms = t1 - t0;
        serial_ms += t1 - t0;
        place_ms += t2 - t1;
        benchmark::DoNotOptimize(out);
    }
    const double calls = double(state.iterations());
    serial_ms /= calls;
    place_ms /= calls;
    const double total = code_ms + serial_ms + place_ms;
    state.counters["code_ms"] = code_ms;
    state.counters["serial_ms"] = serial_ms;
    state.counters["cold_serial_ms"] = cold_serial_ms;
    state.counters["place_ms"] = place_ms;
    state.counters["serial_share"] = serial_ms / total;
    state.SetLabel(label(int(state.range(0))));
}
BENCHMARK(BM_Deflate50MB_Phases)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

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
