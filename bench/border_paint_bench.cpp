// Border painting of 10,000 boxes of mixed styles (every style, square and rounded, uniform and per-side, opaque
// and translucent, with outlines on every third box), recorded onto one canvas per run. Reports boxes per second
// (the time per box is its inverse) and the commands recorded per box. bench/border_compare.py times the same
// kind of document through the whole render beside WeasyPrint.

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "core/canvas.h"
#include "paint/border_paint.h"

namespace paint = quirewell::paint;
namespace core = quirewell::core;
using core::Pt;

namespace {

struct Box {
    core::Rect rect;
    paint::BoxBorders borders;
    paint::CornerRadii radii;
    Pt outline;
    paint::BorderStyle outline_style = paint::BorderStyle::Solid;
};

std::vector<Box> mixed_boxes(int count) {
    std::mt19937 rnd(39);
    auto pick = [&rnd](int n) { return int(rnd() % unsigned(n)); };
    const core::Color palette[] = {{0.8f, 0.1f, 0.2f}, {0.1f, 0.5f, 0.2f}, {0.2f, 0.3f, 0.8f}, {0.3f, 0.3f, 0.3f}};
    std::vector<Box> boxes;
    boxes.reserve(std::size_t(count));
    for (int i = 0; i < count; ++i) {
        Box b;
        b.rect = {Pt::from_int(20), Pt::from_int(20 + (i % 40) * 18), Pt::from_int(150 + pick(200)),
                  Pt::from_int(12 + pick(60))};
        const bool uniform = pick(3) != 0;
        const paint::BorderStyle style = paint::BorderStyle(pick(8));
        const Pt width = core::pt_from_milli(750 * (1 + pick(8)));
        for (std::size_t s = 0; s < 4; ++s) {
            b.borders.styles[s] = uniform ? style : paint::BorderStyle(pick(8));
            b.borders.colors[s] = palette[uniform ? 0 : pick(4)];
            b.borders.alphas[s] = i % 7 == 0 ? 0.5f : 1.0f;
        }
        b.borders.widths = uniform ? paint::even_sides(width)
                                   : paint::SideWidths{width, core::pt_from_milli(750 * pick(6)), width,
                                                    core::pt_from_milli(750 * (1 + pick(4)))};
        const Pt r = pick(2) ? Pt::from_int(pick(20)) : Pt{};
        b.radii = {r, r, r, r, r, r, r, r};
        if (i % 3 == 0) {
            b.outline = Pt::from_int(1 + pick(4));
            b.outline_style = paint::BorderStyle(pick(8));
        }
        boxes.push_back(b);
    }
    return boxes;
}

void BM_PaintMixedBorders(benchmark::State& state) {
    const std::vector<Box> boxes = mixed_boxes(int(state.range(0)));
    std::size_t commands = 0;
    for (auto _ : state) {
        core::Canvas canvas(Pt::from_int(600), Pt::from_int(800));
        for (const Box& b : boxes) {
            paint::paint_container_borders(canvas, b.rect, b.borders, b.radii);
            if (b.outline > Pt{})
                paint::paint_outline(canvas, b.rect, b.outline, Pt::from_int(2), b.outline_style, {0, 0, 0.6f}, b.radii);
        }
        commands = canvas.commands().size();
        benchmark::DoNotOptimize(canvas.commands().size());
    }
    state.SetItemsProcessed(std::int64_t(state.iterations()) * state.range(0));
    state.counters["commands_per_box"] = double(commands) / double(state.range(0));
}
BENCHMARK(BM_PaintMixedBorders)->Arg(10'000)->Unit(benchmark::kMillisecond);

}  // namespace
