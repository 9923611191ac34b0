// Inline formatting context: a run of 500 atomic boxes and 500 text pieces (fixed seed) laid out at two
// alternating widths. Each iteration measures the context (wrap) and then draws it at the same width, as
// pagination does, so the single-entry cache misses on every wrap (the width changed) and hits on every draw.
// Reports layouts per second (line layouts actually computed) and the cache hit rate.

#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <vector>

#include "core/canvas.h"
#include "flowable/flowable_kind.h"
#include "flowable/inline_block_layout_flowable.h"

namespace {

namespace core = quirewell::core;
namespace flowable = quirewell::flowable;
using flowable::Pt;

// A text piece: its own size, an x-height, a natural width and a letter-spacing, as text kinds answer them.
class BenchText final : public flowable::FlowableKind<BenchText> {
public:
    static constexpr std::string_view kTypeName = "bench::BenchText";
    flowable::Size size;
    flowable::Size wrap(Pt, Pt) const override { return size; }
    flowable::OptionalPt natural_width() const override { return size.width; }
    flowable::OptionalPt x_height(Pt) const override { return core::pt_from_milli(5'000); }
    flowable::OptionalPt last_baseline(Pt) const override { return core::pt_from_milli(9'000); }
    flowable::OptionalPt inline_baseline(Pt) const override { return core::pt_from_milli(9'000); }
    flowable::OptionalPtPair font_ascent_descent(Pt) const override {
        return flowable::PtPair{core::pt_from_milli(9'000), core::pt_from_milli(3'000)};
    }
    flowable::OptionalPt last_line_baseline() const override { return Pt{}; }
};

// An atomic inline box (an image or inline block) of a fixed size.
class BenchBox final : public flowable::FlowableKind<BenchBox> {
public:
    static constexpr std::string_view kTypeName = "bench::BenchBox";
    flowable::Size size;
    bool replaced = false;
    flowable::Size wrap(Pt, Pt) const override { return size; }
    bool is_replaced() const override { return replaced; }
};

std::unique_ptr<flowable::InlineBlockLayoutFlowable> make_run() {
    std::mt19937 random(20261217);
    std::vector<flowable::InlineItem> items;
    using Kind = flowable::InlineVerticalAlign::Kind;
    const Kind aligns[] = {Kind::Baseline, Kind::Middle, Kind::Top, Kind::Bottom, Kind::TextTop};
    for (int i = 0; i < 500; ++i) {
        auto text = std::make_unique<BenchText>();
        text->size = flowable::Size{core::pt_from_milli(10'000 + std::int64_t(random() % 60'000)),
                                    core::pt_from_milli(12'000)};
        items.push_back(flowable::InlineItem{std::move(text), {}});
        auto box = std::make_unique<BenchBox>();
        box->size = flowable::Size{core::pt_from_milli(5'000 + std::int64_t(random() % 40'000)),
                                   core::pt_from_milli(4'000 + std::int64_t(random() % 30'000))};
        box->replaced = random() % 2 == 0;
        const Kind kind = aligns[random() % std::size(aligns)];
        items.push_back(flowable::InlineItem{std::move(box), flowable::InlineVerticalAlign::of(kind)});
    }
    return std::make_unique<flowable::InlineBlockLayoutFlowable>(std::move(items), std::nullopt, false, true, false);
}

void BM_InlineRunAlternatingWidths(benchmark::State& state) {
    const auto run = make_run();
    const Pt widths[] = {core::pt_from_milli(300'000), core::pt_from_milli(451'500)};
    std::size_t turn = 0;
    for (auto _ : state) {
        const Pt width = widths[turn++ % 2];
        benchmark::DoNotOptimize(run->wrap(width, flowable::kUnboundedHeight));
        core::Canvas canvas(core::pt_from_milli(600'000), core::pt_from_milli(800'000));
        run->draw(canvas, Pt{}, Pt{}, width, flowable::kUnboundedHeight);
        benchmark::DoNotOptimize(canvas.commands().size());
    }
    const flowable::InlineLayoutCacheStats stats = run->layout_cache().stats();
    state.counters["layouts/s"] = benchmark::Counter(double(stats.misses), benchmark::Counter::kIsRate);
    state.counters["cache_hit_rate"] = double(stats.hits) / double(stats.hits + stats.misses);
    state.SetItemsProcessed(std::int64_t(state.iterations()) * 1000);
}
BENCHMARK(BM_InlineRunAlternatingWidths);

}  // namespace
