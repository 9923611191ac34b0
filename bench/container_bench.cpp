// Block container: measuring and splitting a container of 1,000 child boxes (each a block with 6 pt margins that
// collapse with its neighbours, holding a 20 pt spacer) across 50 frames, as pagination does it: wrap the rest,
// split it at the frame height, carry the rest on. Reports frames per second and the layout cache hit rate over
// every container involved (the top-level fragments and the children, whose clones share their caches).

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "flowable/container_flowable.h"
#include "flowable/spacer.h"

namespace {

namespace core = quirewell::core;
namespace flowable = quirewell::flowable;

constexpr int kChildren = 1000;
constexpr int kFrames = 50;

struct Input {
    std::unique_ptr<flowable::ContainerFlowable> root;
    std::vector<flowable::SharedLayoutCache> caches;
};

Input make_input() {
    Input input;
    std::vector<flowable::FlowablePtr> children;
    for (int i = 0; i < kChildren; ++i) {
        std::vector<flowable::FlowablePtr> inner;
        inner.push_back(std::make_unique<flowable::Spacer>(core::Pt::from_int(20), flowable::BreakProperties{}));
        flowable::ContainerFlowable child(std::move(inner), core::Pt::from_int(12), core::Pt::from_int(12));
        child.margin[0] = core::CssLength::absolute(core::Pt::from_int(6));
        child.margin[2] = core::CssLength::absolute(core::Pt::from_int(6));
        input.caches.push_back(child.layout_cache);
        children.push_back(std::make_unique<flowable::ContainerFlowable>(std::move(child)));
    }
    input.root = std::make_unique<flowable::ContainerFlowable>(std::move(children), core::Pt::from_int(12),
                                                               core::Pt::from_int(12));
    input.caches.push_back(input.root->layout_cache);
    return input;
}

void BM_ContainerSplitIntoFrames(benchmark::State& state) {
    const core::Pt width = core::Pt::from_int(400);
    // The walk counts each child's whole margin box (6 + 20 + 6 pt): 20 children and the top margin per frame.
    const core::Pt frame = core::Pt::from_int(650);
    std::uint64_t hits = 0;
    std::uint64_t misses = 0;
    std::int64_t frames = 0;
    for (auto _ : state) {
        state.PauseTiming();
        Input input = make_input();
        state.ResumeTiming();
        flowable::FlowablePtr rest = input.root->clone_box();
        int used = 0;
        while (rest && used < kFrames * 2) {
            ++used;
            const core::Size size = rest->wrap(width, frame);
            if (size.height <= frame) break;
            flowable::SplitResult parts = rest->split(width, frame);
            if (!parts) break;
            benchmark::DoNotOptimize(parts->fits->wrap(width, frame));
            input.caches.push_back(static_cast<const flowable::ContainerFlowable&>(*parts->fits).layout_cache);
            rest = std::move(parts->rest);
            input.caches.push_back(static_cast<const flowable::ContainerFlowable&>(*rest).layout_cache);
        }
        frames += used;
        state.PauseTiming();
        for (const auto& cache : input.caches) {
            hits += cache->hits();
            misses += cache->misses();
        }
        state.ResumeTiming();
    }
    state.counters["frames_per_second"] = benchmark::Counter(double(frames), benchmark::Counter::kIsRate);
    state.counters["frames_per_run"] = double(frames) / double(state.iterations());
    state.counters["cache_hit_rate"] = double(hits) / double(hits + misses);
    state.SetItemsProcessed(std::int64_t(state.iterations()) * kChildren);
}
BENCHMARK(BM_ContainerSplitIntoFrames)->Unit(benchmark::kMillisecond);

}  // namespace
