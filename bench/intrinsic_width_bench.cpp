// Shrink-to-fit widths: a chain of fit-content boxes nested 10 and 40 levels deep around a 170 pt block, wrapped
// fresh (new layout caches) each iteration. Every level asks its child for both content widths, so without the
// per-width memo the cost doubles with every level; with it the cost grows with the square of the depth at most
// (each level lays out at its own containing width, which reaches the levels below it once).

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "flowable/container_flowable.h"
#include "flowable/spacer.h"

namespace {

namespace core = quirewell::core;
namespace flowable = quirewell::flowable;

std::unique_ptr<flowable::ContainerFlowable> make_chain(int depth) {
    const core::Pt em = core::Pt::from_int(12);
    std::vector<flowable::FlowablePtr> leaf_children;
    leaf_children.push_back(std::make_unique<flowable::Spacer>(core::Pt::from_int(9), flowable::BreakProperties{}));
    auto box = std::make_unique<flowable::ContainerFlowable>(std::move(leaf_children), em, em);
    box->width = core::CssLength::absolute(core::Pt::from_int(170));
    for (int level = 0; level < depth; ++level) {
        std::vector<flowable::FlowablePtr> children;
        children.push_back(std::move(box));
        box = std::make_unique<flowable::ContainerFlowable>(std::move(children), em, em);
        box->width = core::CssLength::FitContent{};
        box->padding[1] = core::CssLength::absolute(core::Pt::from_int(3));
        box->padding[3] = core::CssLength::absolute(core::Pt::from_int(3));
    }
    return box;
}

void BM_NestedFitContentWrap(benchmark::State& state) {
    const int depth = int(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        auto chain = make_chain(depth);
        state.ResumeTiming();
        const flowable::Size size = chain->wrap(core::Pt::from_int(500), flowable::kIndefiniteHeight);
        benchmark::DoNotOptimize(size);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_NestedFitContentWrap)->Arg(10)->Arg(40)->Unit(benchmark::kMicrosecond);

}  // namespace
