// Bidirectional line drawing against plain lines: lines per second drawn onto a canvas in DejaVu Sans (or the
// 0.6 em estimate when it is not installed). Plain lines are ASCII and skip the algorithm from their bytes;
// mixed lines hold Hebrew and Arabic words and go through the analysis, the visual runs and one drawing call per
// run. The third case draws mixed lines in a right-to-left paragraph.

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "core/canvas.h"
#include "flowable/bidi_line.h"
#include "flowable/paragraph_paint.h"
#include "font/registry.h"

namespace {

namespace core = quirewell::core;
namespace flowable = quirewell::flowable;
namespace font = quirewell::font;

constexpr const char* kDejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
constexpr int kLines = 200;

std::shared_ptr<font::FontRegistry> registry() {
    if (!std::filesystem::exists(kDejaVu)) return nullptr;
    std::ifstream in(kDejaVu, std::ios::binary);
    auto bytes = std::make_shared<const std::vector<std::uint8_t>>(std::istreambuf_iterator<char>(in),
                                                                    std::istreambuf_iterator<char>());
    auto r = std::make_shared<font::FontRegistry>();
    if (!r->register_font_bytes(bytes, "DejaVuSans.ttf", font::FontOrigin::BundleAsset).ok()) return nullptr;
    return r;
}

std::vector<std::string> lines(bool mixed) {
    const char* latin[] = {"the", "quick", "brown", "fox", "jumps", "over", "lazy", "dog", "2024", "page"};
    const char* other[] = {"\u05E9\u05DC\u05D5\u05DD", "\u05E2\u05D5\u05DC\u05DD", "\u0645\u0631\u062D\u0628\u0627",
                           "\u0628\u0627\u0644\u0639\u0627\u0644\u0645"};
    std::vector<std::string> out;
    for (int i = 0; i < kLines; ++i) {
        std::string line;
        for (int w = 0; w < 9; ++w) {
            if (w) line += ' ';
            line += (mixed && (w + i) % 3 == 0) ? other[(w + i) % 4] : latin[(w * 7 + i) % 10];
        }
        out.push_back(std::move(line));
    }
    return out;
}

void run(benchmark::State& state, bool mixed, core::Direction direction) {
    const auto fonts = registry();
    core::TextStyle style;
    style.direction = direction;
    if (fonts) style.font_family = core::SharedText(fonts->fonts()[0].name);
    const std::vector<std::string> text = lines(mixed);
    const auto paragraph = flowable::ParagraphText::make("", style, fonts);
    for (auto _ : state) {
        core::Canvas canvas(core::Pt::from_int(600), core::Pt::from_int(800));
        for (const std::string& line : text) {
            flowable::analyze_bidi_paragraph(paragraph, canvas, core::Pt::from_int(10), core::Pt::from_int(10), line);
        }
        benchmark::DoNotOptimize(canvas.commands().size());
    }
    state.counters["lines/s"] = benchmark::Counter(double(kLines), benchmark::Counter::kIsIterationInvariantRate);
}

void BM_PlainLines(benchmark::State& state) { run(state, false, core::Direction::Ltr); }
void BM_MixedBidiLines(benchmark::State& state) { run(state, true, core::Direction::Ltr); }
void BM_MixedLinesRightToLeft(benchmark::State& state) { run(state, true, core::Direction::Rtl); }

// The analysis alone (no drawing): runs of a mixed line in visual order.
void BM_BidiRunsOnly(benchmark::State& state) {
    const std::vector<std::string> text = lines(true);
    core::TextStyle style;
    for (auto _ : state) {
        std::size_t runs = 0;
        for (const std::string& line : text) runs += flowable::bidi_line_runs(style, line).size();
        benchmark::DoNotOptimize(runs);
    }
    state.counters["lines/s"] = benchmark::Counter(double(kLines), benchmark::Counter::kIsIterationInvariantRate);
}

}  // namespace

BENCHMARK(BM_PlainLines);
BENCHMARK(BM_MixedBidiLines);
BENCHMARK(BM_MixedLinesRightToLeft);
BENCHMARK(BM_BidiRunsOnly);
