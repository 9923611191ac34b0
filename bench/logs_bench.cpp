// Cost of the engine's logs as the render stages see it: one "perf.span" record with the log on (formatting,
// the lock, the totals and a buffered write to a real file) and off (the engine has no log, so only the handle is
// tested), one "perf.counts" record and one prepared debug line; then lines per second with 1 and 8 threads
// writing spans to one log at once.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>

#include "engine/engine_state.h"
#include "engine/logs.h"

namespace {

using namespace quirewell::engine;
namespace fs = std::filesystem;

fs::path bench_path(const std::string& name) {
    return fs::temp_directory_path() / ("qw_bench_" + std::to_string(::getpid()) + "_" + name);
}

void remove_with_hot_log(const fs::path& path) {
    fs::remove(path);
    fs::remove(PerfLog::hot_log_path(path.string()));
}

std::shared_ptr<PerfLog> open_bench_perf_log(const fs::path& path) {
    auto log = open_perf_log(path.string());
    return log.ok() ? log.value() : nullptr;
}

// The stage's call site: the engine may or may not have a perf log.
void report_span(const std::shared_ptr<PerfLog>& log, double ms) {
    if (log) log->write_span("layout.table.wrap", 3, ms);
}

void BM_PerfSpanLogOn(benchmark::State& state) {
    const fs::path path = bench_path("span.log");
    {
        auto log = open_bench_perf_log(path);
        if (!log) return state.SkipWithError("cannot create the log");
        double ms = 0.0;
        for (auto _ : state) report_span(log, ms += 0.125);
        state.SetItemsProcessed(state.iterations());
    }
    remove_with_hot_log(path);
}
BENCHMARK(BM_PerfSpanLogOn);

void BM_PerfSpanLogOff(benchmark::State& state) {
    std::shared_ptr<PerfLog> log;
    double ms = 0.0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(log);
        report_span(log, ms += 0.125);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PerfSpanLogOff);

void BM_PerfCountsLogOn(benchmark::State& state) {
    const fs::path path = bench_path("counts.log");
    {
        auto log = open_bench_perf_log(path);
        if (!log) return state.SkipWithError("cannot create the log");
        std::uint64_t pages = 0;
        for (auto _ : state) {
            ++pages;
            log->write_counts("doc", 0, {{"pages", pages}, {"commands", pages * 40}, {"template_bindings", 0}});
        }
        state.SetItemsProcessed(state.iterations());
    }
    remove_with_hot_log(path);
}
BENCHMARK(BM_PerfCountsLogOn);

void BM_DebugLineAndCount(benchmark::State& state) {
    const fs::path path = bench_path("debug.log");
    {
        auto log = DebugLog::create(path.string());
        if (!log) return state.SkipWithError("cannot create the log");
        const std::string line = R"({"type":"jit.known_loss","doc_id":0,"code":"FONT_FALLBACK_USED","detail":"Helvetica"})";
        for (auto _ : state) {
            log.value()->write_line(line);
            log.value()->add_count("css.rules.kept", 1);
        }
        state.SetItemsProcessed(state.iterations());
    }
    fs::remove(path);
}
BENCHMARK(BM_DebugLineAndCount);

// Several threads share one log, as the renders of a batch do.
std::shared_ptr<PerfLog> g_shared_log;
const fs::path g_shared_path = bench_path("shared.log");

void open_shared(const benchmark::State&) { g_shared_log = open_bench_perf_log(g_shared_path); }
void close_shared(const benchmark::State&) {
    g_shared_log.reset();
    remove_with_hot_log(g_shared_path);
}

void BM_PerfSpanWriters(benchmark::State& state) {
    if (!g_shared_log) return state.SkipWithError("cannot create the log");
    const std::string name = "stage." + std::to_string(state.thread_index() % 4);
    double ms = 0.0;
    for (auto _ : state) g_shared_log->write_span(name, std::uint32_t(state.thread_index()), ms += 0.125);
    state.SetItemsProcessed(state.iterations());  // summed over the threads: lines per second for the whole log
}
BENCHMARK(BM_PerfSpanWriters)->Setup(open_shared)->Teardown(close_shared)->Threads(1)->Threads(8)->UseRealTime();

}  // namespace
