// Paragraphs: words per second measuring (wrap) and drawing a 100,000-word paragraph at 300 pt, in a registered
// font (DejaVu Sans, shaped and measured by the font code) and in a standard font (the 0.6 em estimate). Each
// iteration builds a fresh paragraph, so neither cache answers from an earlier iteration; draw reuses the lines
// wrap laid out, as a page does.

#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <random>
#include <string>

#include "core/canvas.h"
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

void run(benchmark::State& state, const flowable::SharedFontRegistry& registry, const std::string& family,
         bool justify) {
    const std::string text = word_text();
    const core::Pt width = core::Pt::from_int(300);
    std::size_t commands = 0;
    for (auto _ : state) {
        flowable::Paragraph p = flowable::Paragraph(text).set_font_registry(registry);
        if (!family.empty()) p.content.style.font_family = core::SharedText(family);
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
    run(state, registry, family, state.range(0) != 0);
}
BENCHMARK(BM_ParagraphWrapDrawRegisteredFont)->Arg(0)->Arg(1)->ArgName("justify")->Unit(benchmark::kMillisecond);

void BM_ParagraphWrapDrawStandardFont(benchmark::State& state) { run(state, nullptr, "", state.range(0) != 0); }
BENCHMARK(BM_ParagraphWrapDrawStandardFont)->Arg(0)->Arg(1)->ArgName("justify")->Unit(benchmark::kMillisecond);

}  // namespace
