// Line layout and paragraphs: words per second breaking a 100,000-word text into lines of 300 pt, in a
// registered font (DejaVu Sans, shaped and measured by the font code) and in a standard font (no registry: the
// 0.6 em estimate). Each iteration lays out a fresh paragraph, so the line cache never answers.

#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <random>
#include <string>

#include "core/canvas.h"
#include "flowable/line_layout.h"
#include "flowable/paragraph.h"
#include "font/registry.h"

namespace {

namespace core = quirewell::core;
namespace flowable = quirewell::flowable;
namespace font = quirewell::font;

constexpr int kWords = 100'000;

std::string word_text() {
    static const char* const kVocabulary[] = {"the",   "quick",  "brown",     "fox",  "jumps", "over",
                                              "lazy",  "dog",    "paragraph", "line", "width", "well-known",
                                              "layout", "engine", "text",     "of",   "a",     "breaking"};
    std::mt19937 random(20261217);
    std::string text;
    for (int i = 0; i < kWords; ++i) {
        if (i > 0) text.push_back(' ');
        text += kVocabulary[random() % std::size(kVocabulary)];
    }
    return text;
}

void run(benchmark::State& state, const flowable::SharedFontRegistry& registry, core::TextStyle style) {
    const std::string text = word_text();
    std::size_t lines = 0;
    for (auto _ : state) {
        const auto paragraph = flowable::ParagraphText::make(text, style, registry);
        lines = flowable::layout_paragraph_text(paragraph, core::Pt::from_int(300))->size();
        benchmark::DoNotOptimize(lines);
    }
    state.counters["lines"] = double(lines);
    state.counters["words/s"] = benchmark::Counter(double(kWords), benchmark::Counter::kIsIterationInvariantRate);
}

void BM_LineLayoutRegisteredFont(benchmark::State& state) {
    const char* path = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
    if (!std::filesystem::exists(path)) {
        state.SkipWithError("DejaVu Sans is not installed");
        return;
    }
    auto registry = std::make_shared<font::FontRegistry>();
    registry->register_font_file(path, font::FontOrigin::ConfiguredFile);
    core::TextStyle style;
    style.font_family = core::SharedText(registry->fonts()[0].name);
    run(state, registry, style);
}
BENCHMARK(BM_LineLayoutRegisteredFont)->Unit(benchmark::kMillisecond);

// The same with a fresh registry each iteration: the registry's shared width cache starts empty, so every word
// and every line is shaped once, as in the first render of an engine.
void BM_LineLayoutRegisteredFontColdCache(benchmark::State& state) {
    const char* path = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
    if (!std::filesystem::exists(path)) {
        state.SkipWithError("DejaVu Sans is not installed");
        return;
    }
    const std::string text = word_text();
    std::size_t lines = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto registry = std::make_shared<font::FontRegistry>();
        registry->register_font_file(path, font::FontOrigin::ConfiguredFile);
        core::TextStyle style;
        style.font_family = core::SharedText(registry->fonts()[0].name);
        state.ResumeTiming();
        const auto paragraph = flowable::ParagraphText::make(text, style, registry);
        lines = flowable::layout_paragraph_text(paragraph, core::Pt::from_int(300))->size();
        benchmark::DoNotOptimize(lines);
    }
    state.counters["lines"] = double(lines);
    state.counters["words/s"] = benchmark::Counter(double(kWords), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_LineLayoutRegisteredFontColdCache)->Unit(benchmark::kMillisecond);

void BM_LineLayoutStandardFont(benchmark::State& state) { run(state, nullptr, core::TextStyle{}); }
BENCHMARK(BM_LineLayoutStandardFont)->Unit(benchmark::kMillisecond);

// Paragraphs: wrap and draw of the same text at 300 pt (left aligned and justified), the whole road from the line
// layout to the drawing commands. Each iteration builds a fresh paragraph; draw reuses the lines wrap laid out.
void run_paragraph(benchmark::State& state, const flowable::SharedFontRegistry& registry, const std::string& family,
                   bool justify) {
    const std::string text = word_text();
    const core::Pt width = core::Pt::from_int(300);
    std::size_t commands = 0;
    for (auto _ : state) {
        flowable::Paragraph p = flowable::Paragraph(text).set_font_registry(registry);
        if (!family.empty()) p.content.style.edit().font_family = core::SharedText(family);
        p.text_align = justify ? 3 : 0;
        const core::Size size = p.wrap(width, core::Pt::from_int(1'000'000));
        core::Canvas canvas(core::Pt::from_int(595), core::Pt::from_int(842));
        p.draw(canvas, core::Pt{}, core::Pt{}, width, size.height);
        commands = canvas.commands().size();
        benchmark::DoNotOptimize(commands);
    }
    state.counters["commands"] = double(commands);
    state.counters["words/s"] = benchmark::Counter(double(kWords), benchmark::Counter::kIsIterationInvariantRate);
}

flowable::SharedFontRegistry dejavu(std::string& family) {
    const char* path = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
    if (!std::filesystem::exists(path)) return nullptr;
    auto registry = std::make_shared<font::FontRegistry>();
    registry->register_font_file(path, font::FontOrigin::ConfiguredFile);
    family = registry->fonts()[0].name;
    return registry;
}

void BM_ParagraphWrapDrawRegisteredFont(benchmark::State& state) {
    std::string family;
    const auto registry = dejavu(family);
    if (!registry) {
        state.SkipWithError("DejaVu Sans is not installed");
        return;
    }
    run_paragraph(state, registry, family, state.range(0) != 0);
}
BENCHMARK(BM_ParagraphWrapDrawRegisteredFont)->Arg(0)->Arg(1)->ArgName("justify")->Unit(benchmark::kMillisecond);

void BM_ParagraphWrapDrawStandardFont(benchmark::State& state) {
    run_paragraph(state, nullptr, "", state.range(0) != 0);
}
BENCHMARK(BM_ParagraphWrapDrawStandardFont)->Arg(0)->Arg(1)->ArgName("justify")->Unit(benchmark::kMillisecond);

}  // namespace
