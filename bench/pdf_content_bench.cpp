// Page content emitter throughput: one page of 2,000 commands (paths, rectangles, colours, opacity, gradients,
// forms) emitted again and again into one writer (resources are written once, later pages reuse them), and
// composite-font text shown with text shaping on (shaped once per document, then copied from the cache) and off
// (character by character through the cmap).
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include "core/canvas.h"
#include "pdf/page_content.h"
#include "pdf/pdf_font_registry.h"
#include "pdf/pdf_writer.h"

namespace {

using namespace quirewell;
namespace cmd = core::cmd;

core::Pt pt(double v) { return core::pt_from_f64(v); }

// Builds one DefineForm and then ten commands for each of 200 cells, 2,001 in all. The form comes
// first because the DrawForm commands refer to it by the name "tile".
core::CommandList drawing_page() {
    core::CommandList commands;
    commands.push_back(cmd::DefineForm{"tile", pt(20), pt(20), {cmd::DrawRect{{}, {}, pt(20), pt(10)}}});
    for (int i = 0; i < 200; ++i) {
        // Twenty columns 28 pt apart and ten rows 80 pt apart. The last cell, i = 199, is at x =
        // 20 + 19 * 28 = 552 and y = 20 + 9 * 80 = 740; its form ends at 572 and 810, still inside
        // a 595 by 842 pt page.
        const double x = 20 + (i % 20) * 28, y = 20 + (i / 20) * 80;
        commands.push_back(cmd::SetFillColor{core::Color{float(i % 7) / 7, 0.3f, 0.6f}});
        // The fill opacity alternates between 0.5 and 1, so it changes at every cell while only
        // two values occur.
        commands.push_back(cmd::SetOpacity{0.5f + float(i % 2) * 0.5f, 1});
        commands.push_back(cmd::MoveTo{pt(x), pt(y)});
        commands.push_back(cmd::LineTo{pt(x + 20), pt(y)});
        commands.push_back(cmd::CurveTo{pt(x + 20), pt(y + 10), pt(x + 10), pt(y + 20), pt(x), pt(y + 20)});
        commands.push_back(cmd::ClosePath{});
        commands.push_back(cmd::Fill{});
        commands.push_back(cmd::DrawRect{pt(x), pt(y + 30), pt(20), pt(10)});
        // The axis depends on the column only, so there are 20 different gradients and each is
        // used again in all ten rows.
        commands.push_back(cmd::ShadingFill{core::Shading{core::Shading::Axial{
            float(x), 0, float(x + 20), 0, {{0, core::Color{1, 0, 0}, 1}, {1, core::Color{0, 0, 1}, 1}}}}});
        commands.push_back(cmd::DrawForm{pt(x), pt(y + 50), pt(20), pt(20), "tile"});
    }
    return commands;
}

// The sink is made from the caller's output object. Both callers declare that object before the
// writer, so it is destroyed after the writer; keep that order.
pdf::PdfWriter new_writer(pdf::HashedOutput& out, std::shared_ptr<const pdf::PdfFontSource> fonts,
                          pdf::PdfDocumentOptions options) {
    auto writer = pdf::PdfWriter::create({pt(595), pt(842)}, std::move(fonts), std::move(options), {},
                                         pdf::PdfSink::memory(out));
    return std::move(writer.value());
}

void BM_EmitDrawingPage(benchmark::State& state) {
    const core::CommandList commands = drawing_page();
    pdf::HashedOutput out;
    pdf::PdfWriter writer = new_writer(out, nullptr, {});
    std::int64_t bytes = 0;
    for (auto _ : state) {
        auto content = pdf::emit_page_content(writer, commands, pt(842), true, 0);
        if (!content.ok()) state.SkipWithError(content.error().message.c_str());
        // Counts the content returned for the page, not what the writer puts into its output, so
        // bytes per second is about page content alone.
        bytes += std::int64_t(content.value().size());
        benchmark::DoNotOptimize(content.value().data());
    }
    state.SetBytesProcessed(bytes);
    // Uses the real length of the list, so the DefineForm counts as a command and the figure stays
    // right when drawing_page changes.
    state.counters["commands/s"] =
        benchmark::Counter(double(state.iterations()) * double(commands.size()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_EmitDrawingPage)->Unit(benchmark::kMillisecond);

void BM_EmitCompositeText(benchmark::State& state) {
    const char* path = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
    // Checked before the font is loaded, so a machine without it reports a skipped benchmark and
    // returns before the timed loop.
    if (!std::filesystem::exists(path)) {
        state.SkipWithError("fonts-dejavu-core is not installed");
        return;
    }
    auto fonts = pdf::font_source_from_files({path});
    pdf::PdfDocumentOptions options;
    options.embed_registered_fonts = true;
    // The argument picks the mode: 0 without shaping, 1 with it. All else in the two runs is the
    // same, so they can be compared directly.
    options.text_shaping = state.range(0) != 0;
    pdf::HashedOutput out;
    // One writer serves all iterations, so what it keeps from the first page is there for the
    // later ones.
    pdf::PdfWriter writer = new_writer(out, fonts.value().source, options);
    // A page of 50 lines drawn from 10 distinct texts, as running headers and table labels repeat.
    core::CommandList commands = {cmd::SetFontName{fonts.value().families.front()}};
    for (int i = 0; i < 50; ++i) {
        // i % 10 gives ten different labels, each drawn five times, at y from 40 to 775 pt. The
        // words hold pairs that fonts often kern, such as AV and Te, and the ffi that may form a
        // ligature, so shaping has something to do.
        commands.push_back(cmd::DrawString{pt(40), pt(40 + i * 15),
                                           "Label " + std::to_string(i % 10) + ": AVATAR office Wavy Tea"});
    }
    for (auto _ : state) {
        auto content = pdf::emit_page_content(writer, commands, pt(842), true, 0);
        if (!content.ok()) state.SkipWithError(content.error().message.c_str());
        benchmark::DoNotOptimize(content.value().data());
    }
    // Counts the 50 text lines; the font command in front of them is left out.
    state.counters["lines/s"] = benchmark::Counter(double(state.iterations()) * 50, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_EmitCompositeText)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace
