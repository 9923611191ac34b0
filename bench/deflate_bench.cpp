// Deflate throughput of the engine's compressor on 50 MB inputs for 1 to 16 workers, to show how far the pieces
// scale when every piece is tokenised and coded on its worker and only the join is serial. zlib's level 1 (one
// thread) is the outside reference on the same data. Inputs are generated with a fixed seed: word-like text
// (about 3:1) and noisy binary records. bench/codec_compare.py runs this next to Python's zlib.

#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

#include "flate_native/zlib_compress.h"
#include "parallel/parallel.h"

#ifdef QW_HAVE_ZLIB
#include <zlib.h>
#endif

namespace {

using Bytes = std::vector<std::uint8_t>;
namespace fn = quirewell::flate_native;

constexpr std::size_t kInputSize = 50'000'000;

Bytes make_text(std::size_t size) {
    static const char* kWords[] = {"invoice", "total", "the",  "of",     "amount", "page", "report", "quarter",
                                   "net",     "tax",   "due",  "client", "<td>",   "</td>", "<tr>",  "</tr>",
                                   "class=",  "\"row\"", "2026", "EUR",   "item",   "and",  "for",    "a"};
    std::mt19937 rng(1234);
    Bytes out;
    out.reserve(size + 16);
    while (out.size() < size) {
        const char* w = kWords[rng() % (sizeof kWords / sizeof *kWords)];
        out.insert(out.end(), w, w + std::char_traits<char>::length(w));
        out.push_back(rng() % 11 == 0 ? '\n' : ' ');
        if (rng() % 7 == 0) {
            const std::string n = std::to_string(rng() % 100000);
            out.insert(out.end(), n.begin(), n.end());
        }
    }
    out.resize(size);
    return out;
}

Bytes make_binary(std::size_t size) {
    std::mt19937 rng(99);
    Bytes out(size);
    for (std::size_t i = 0; i < size; ++i) out[i] = std::uint8_t((i % 64 < 48) ? (i * 7 / 64) : rng());
    return out;
}

const Bytes& input(int kind) {
    static const Bytes text = make_text(kInputSize);
    static const Bytes binary = make_binary(kInputSize);
    return kind == 0 ? text : binary;
}

const char* label(int kind) { return kind == 0 ? "text-50MB" : "binary-50MB"; }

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
