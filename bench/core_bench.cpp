// Recording throughput of the canvas: 1,000,000 drawing commands per iteration in a typical mix (paths with state
// changes that are mostly redundant, text, markers), then the text form of a page, and Pt arithmetic.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "core/canvas.h"
#include "core/css_length.h"

namespace {

using namespace quirewell::core;

// A target for recorded commands, not for drawing calls: record_page_mix() keeps drawing until the
// canvas holds this many. The recording benchmarks therefore report what the canvas really stored,
// while the text benchmark records a smaller page once and times only its conversion.
constexpr std::int64_t kCommands = 1'000'000;

// Repeats one small group of drawing calls until the canvas holds at least the given number of
// commands. The count is checked only between groups, so the last group can run past it.
void record_page_mix(Canvas& canvas, std::int64_t commands) {
    std::int64_t i = 0;
    while (std::int64_t(canvas.commands().size()) < commands) {
        // x moves in steps of 0.25 pt and returns to 0 after 2,000 passes; y stays below 700 pt.
        // With the 10 pt added below, the shapes stay inside the 595 by 842 pt page.
        const Pt x = pt_from_milli(i * 250 % 500'000);
        const Pt y = pt_from_milli(i * 130 % 700'000);
        canvas.set_fill_color(Color{0, 0, (i % 4 == 0) ? 1.0f : 0.0f});  // recorded one time in four or so
        canvas.move_to(x, y);
        canvas.line_to(pt_add(x, Pt::from_int(10)), y);
        canvas.line_to(pt_add(x, Pt::from_int(10)), pt_add(y, Pt::from_int(10)));
        canvas.close_path();
        canvas.fill();
        canvas.draw_string(x, y, "Invoice line");
        if (i % 64 == 0) canvas.mark_bbox(Rect{x, y, Pt::from_int(10), Pt::from_int(10)});
        ++i;
    }
}

void BM_RecordMillionCommands(benchmark::State& state) {
    std::int64_t total = 0;
    for (auto _ : state) {
        Canvas canvas(Pt::from_int(595), Pt::from_int(842));
        record_page_mix(canvas, kCommands);
        // Read before finish(), which takes the canvas as an rvalue and may leave it without its
        // commands.
        total += std::int64_t(canvas.commands().size());
        Document doc = std::move(canvas).finish();
        benchmark::DoNotOptimize(doc.pages.data());
    }
    state.SetItemsProcessed(total);
    state.counters["commands"] = double(total) / double(state.iterations());
}
BENCHMARK(BM_RecordMillionCommands)->Unit(benchmark::kMillisecond);

// The same with the command list reserved up front: the cost of recording alone, without list growth.
void BM_RecordMillionCommandsReserved(benchmark::State& state) {
    std::int64_t total = 0;
    for (auto _ : state) {
        Canvas canvas(Pt::from_int(595), Pt::from_int(842));
        // The extra 16 slots leave room for the last group of calls, which can overrun the target.
        canvas.commands().reserve(std::size_t(kCommands) + 16);
        record_page_mix(canvas, kCommands);
        total += std::int64_t(canvas.commands().size());
        benchmark::DoNotOptimize(canvas.commands().size());
    }
    state.SetItemsProcessed(total);
}
BENCHMARK(BM_RecordMillionCommandsReserved)->Unit(benchmark::kMillisecond);

void BM_RecordUnderTransform(benchmark::State& state) {
    std::int64_t total = 0;
    for (auto _ : state) {
        Canvas canvas(Pt::from_int(595), Pt::from_int(842));
        Matrix4 perspective;
        perspective.at(3, 0) = 0.0005;
        // Set once before the loop, so every rectangle below is recorded under the perspective
        // matrix.
        canvas.set_transform(perspective);
        for (std::int64_t i = 0; i < kCommands / 6; ++i) {
            // With 166,666 rectangles neither remainder ever wraps: x and y both run from 0 to
            // 166.665 pt in steps of 0.001 pt.
            canvas.fill_rect(pt_from_milli(i % 500'000), pt_from_milli(i % 700'000), Pt::from_int(5), Pt::from_int(5));
        }
        total += std::int64_t(canvas.commands().size());
        benchmark::DoNotOptimize(canvas.commands().size());
    }
    state.SetItemsProcessed(total);
}
BENCHMARK(BM_RecordUnderTransform)->Unit(benchmark::kMillisecond);

void BM_TextFormOfPage(benchmark::State& state) {
    Canvas canvas(Pt::from_int(595), Pt::from_int(842));
    record_page_mix(canvas, 10'000);
    const CommandList commands = canvas.commands().list();
    std::size_t bytes = 0;
    for (auto _ : state) {
        std::string text;
        // The string starts empty in each iteration, so its growth is part of the measured time.
        append_text_form(text, commands);
        bytes += text.size();
        benchmark::DoNotOptimize(text.data());
    }
    // bytes already sums all iterations, whereas the item count on the next line has to be
    // multiplied by them.
    state.SetBytesProcessed(std::int64_t(bytes));
    state.SetItemsProcessed(std::int64_t(state.iterations()) * std::int64_t(commands.size()));
}
BENCHMARK(BM_TextFormOfPage)->Unit(benchmark::kMicrosecond);

void BM_ResolveCalcLength(benchmark::State& state) {
    const CssLength length = CssLength::Calc{CalcLength{Pt::from_int(1), 0.25f, 2.0f, 3.0f}};
    std::int64_t i = 0;
    for (auto _ : state) {
        // The length to resolve against changes on each call, from 0 up to 999.999 pt, so the work
        // cannot be folded into one constant result.
        const Pt r = resolve_length(length, pt_from_milli(i++ % 1'000'000), Pt::from_int(10), Pt::from_int(12));
        benchmark::DoNotOptimize(r);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ResolveCalcLength);

}  // namespace
