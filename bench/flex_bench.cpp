// Flex layout without text: wrap and draw of a 1,000-item wrapping row and of a 50 x 50 grid of 1fr tracks, and
// a wrap that alternates between two available widths (every call misses the one-entry cache and lays out the
// container again). Items are fixed-size boxes, so the figures show the flex passes themselves: line partition,
// grow and shrink, fitting, the cache and the placement walk. bench/flex_compare.py renders the same layouts end
// to end beside WeasyPrint.

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "core/canvas.h"
#include "flowable/flex_flowable.h"

namespace {

namespace fl = quirewell::flowable;
using quirewell::core::CssLength;
using quirewell::core::Pt;

// A fixed-size box: its natural width and height, drawn as nothing.
class Box final : public fl::FlowableKind<Box> {
public:
    static constexpr std::string_view kTypeName = "bench::Box";
    Pt width;
    Pt height;
    fl::Size wrap(Pt avail_w, Pt) const override { return {width, height}; }
    fl::Size wrap_item_with_extent(Pt w, Pt, Pt) const override { return {w, height}; }
    fl::OptionalPt natural_width() const override { return width; }
};

fl::FlexItem box(double w, double h, float grow) {
    auto b = std::make_unique<Box>();
    b->width = quirewell::core::pt_from_f64(w);
    b->height = quirewell::core::pt_from_f64(h);
    fl::FlexItem item;
    item.child = fl::FlowableBox(std::move(b));
    item.grow = grow;
    item.shrink = 1.0f;
    return item;
}

fl::FlexFlowable wrapping_row() {
    std::vector<fl::FlexItem> items;
    for (int i = 0; i < 1000; ++i) items.push_back(box(40 + (i % 3) * 35, 18, i % 2 ? 1.0f : 0.0f));
    return fl::FlexFlowable(std::move(items), false, fl::JustifyContent::SpaceBetween, fl::AlignItems::Center,
                            fl::AlignContent::FlexStart, CssLength::absolute(Pt::from_int(3)), true, Pt::from_int(10),
                            Pt::from_int(10));
}

fl::FlexFlowable grid_50() {
    std::vector<fl::FlexItem> items;
    for (int i = 0; i < 2500; ++i) {
        fl::FlexItem item = box(0, 9, 1.0f);
        item.basis = CssLength::absolute(Pt{});
        items.push_back(std::move(item));
    }
    fl::FlexFlowable grid(std::move(items), false, fl::JustifyContent::FlexStart, fl::AlignItems::Stretch,
                          fl::AlignContent::FlexStart, CssLength::absolute(Pt::from_int(1)), true, Pt::from_int(10),
                          Pt::from_int(10));
    grid.column_count = 50;
    fl::GridTrack fr;
    fr.max.kind = fl::GridBreadth::Kind::Fr;
    fr.max.fr = 1.0f;
    grid.column_tracks.assign(50, fr);
    grid.reset_cache();
    return grid;
}

void wrap_and_draw(benchmark::State& state, fl::FlexFlowable& flex, std::int64_t items) {
    for (auto _ : state) {
        flex.reset_cache();  // each iteration lays out afresh, as a first wrap does
        const fl::Size size = flex.wrap(Pt::from_int(560), fl::kUnboundedHeight);
        quirewell::core::Canvas canvas(Pt::from_int(600), Pt::from_int(800));
        flex.draw(canvas, Pt{}, Pt{}, size.width, size.height);
        benchmark::DoNotOptimize(canvas.commands().size());
    }
    state.SetItemsProcessed(state.iterations() * items);
}

void BM_FlexWrappingRow1000(benchmark::State& state) {
    fl::FlexFlowable flex = wrapping_row();
    wrap_and_draw(state, flex, 1000);
}
BENCHMARK(BM_FlexWrappingRow1000);

void BM_FlexGrid50x50(benchmark::State& state) {
    fl::FlexFlowable grid = grid_50();
    wrap_and_draw(state, grid, 2500);
}
BENCHMARK(BM_FlexGrid50x50);

// Two widths in turn: the one-entry cache misses on every call.
void BM_FlexAlternateWidthThrash(benchmark::State& state) {
    const fl::FlexFlowable flex = wrapping_row();
    bool wide = false;
    for (auto _ : state) {
        wide = !wide;
        benchmark::DoNotOptimize(flex.wrap(Pt::from_int(wide ? 560 : 430), fl::kUnboundedHeight));
    }
    state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_FlexAlternateWidthThrash);

}  // namespace

