// Overhead of the chunk map: thread start, chunking and ordered reassembly, per call and per job, against the same
// loop run sequentially. Jobs are tiny so the figures are the map's own cost.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <numeric>
#include <vector>

#include "parallel/parallel.h"

namespace {

using namespace quirewell::parallel;

// Holds the values 1 to n, so item i is i + 1. The callers build it before their timed loops, so
// filling it is not part of the figures.
std::vector<std::uint64_t> make_items(std::size_t n) {
    std::vector<std::uint64_t> items(n);
    std::iota(items.begin(), items.end(), 1);
    return items;
}

// One multiplication and one addition, which wrap modulo 2^64. Adding the index ties each result
// to its place in the input.
std::uint64_t tiny_job(std::size_t index, const std::uint64_t& v) { return v * 2654435761u + index; }

void BM_ChunkMapTinyJobs(benchmark::State& state) {
    const auto items = make_items(std::size_t(state.range(0)));
    const std::size_t workers = std::size_t(state.range(1));
    for (auto _ : state) {
        // The map is called inside the lambda so that it runs under the requested worker count;
        // the result comes back through with_worker_count.
        auto out = with_worker_count(workers, [&] { return parallel_chunk_map(items, tiny_job); });
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(std::int64_t(state.iterations()) * state.range(0));
    state.counters["workers"] = double(workers);
}
// The product gives 16 runs. Wall time is the measure because the CPU time taken by default is
// that of the benchmark thread alone and would miss work done on others.
BENCHMARK(BM_ChunkMapTinyJobs)
    ->ArgsProduct({{1, 64, 4096, 262144}, {1, 2, 4, 8}})
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond);

// A job with some work (about a microsecond), where the map should scale.
std::uint64_t busy_job(std::size_t, const std::uint64_t& v) {
    std::uint64_t x = v;
    // Each step needs the x of the step before, so the 400 steps run one after another.
    for (int i = 0; i < 400; ++i) x = x * 6364136223846793005u + 1442695040888963407u;
    return x;
}

void BM_ChunkMapBusyJobs(benchmark::State& state) {
    const auto items = make_items(65536);
    const std::size_t workers = std::size_t(state.range(0));
    for (auto _ : state) {
        auto out = with_worker_count(workers, [&] { return parallel_chunk_map(items, busy_job); });
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(std::int64_t(state.iterations()) * 65536);
}
BENCHMARK(BM_ChunkMapBusyJobs)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_RangeFoldSum(benchmark::State& state) {
    const auto items = make_items(1 << 20);
    const std::size_t workers = std::size_t(state.range(0));
    for (auto _ : state) {
        // The first lambda makes an accumulator that starts at zero and the second adds one item
        // to it. What comes back is a sequence of sums, and nothing here adds them to a total. The
        // whole total, 549,756,338,176 for 1 to 2^20, needs the 64-bit accumulator.
        auto sums = with_worker_count(workers, [&] {
            return parallel_range_fold(items, [] { return std::uint64_t(0); },
                                       [](std::uint64_t& acc, const std::uint64_t& v) { acc += v; });
        });
        benchmark::DoNotOptimize(sums.data());
    }
    state.SetItemsProcessed(std::int64_t(state.iterations()) * (1 << 20));
}
BENCHMARK(BM_RangeFoldSum)->Arg(1)->Arg(4)->UseRealTime()->Unit(benchmark::kMicrosecond);

}  // namespace
