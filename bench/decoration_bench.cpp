// Text decorations: skip-ink over a long underlined text at 24 px (18 pt) in DejaVu Sans, where every run is shaped
// again and every glyph outline is crossed with the underline's band; and the whole first pass of
// draw_text_decorations (geometry, gaps, clip path, line) over the same text. Fixed text from a fixed seed;
// reports bytes of text per second and gaps per second.

#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <random>
#include <string>

#include "core/canvas.h"
#include "flowable/layout_text_fonts.h"
#include "paint/skip_ink.h"
#include "paint/text_decoration.h"
#include "font/registry.h"

namespace {

namespace core = quirewell::core;
namespace flowable = quirewell::flowable;
namespace paint = quirewell::paint;
namespace font = quirewell::font;

constexpr const char* kDejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

std::string long_text() {
    static const char* const words[] = {"gypsy", "jumping", "quickly", "over", "the", "lazy", "dog", "typography",
                                        "page", "query", "glyph", "rhythm", "paper", "ink", "margin", "justify"};
    std::mt19937 random(20261218);
    std::string text;
    while (text.size() < 4000) {
        if (!text.empty()) text += ' ';
        text += words[random() % 16];
    }
    return text;
}

struct Fixture {
    std::shared_ptr<font::FontRegistry> registry = std::make_shared<font::FontRegistry>();
    core::TextStyle style;
    std::string text = long_text();
    flowable::LayoutTextFonts fonts{registry.get()};
    Fixture() {
        registry->register_font_file(kDejaVu, font::FontOrigin::ConfiguredFile);
        if (!registry->fonts().empty()) style.font_family = core::SharedText(registry->fonts()[0].name);
        style.font_size = core::pt_from_milli(18000);
        style.from_computed_style = true;
        style.text_decoration_underline = true;
    }
};

void BM_SkipInkGaps(benchmark::State& state) {
    static const Fixture f;
    if (f.registry->fonts().empty()) {
        state.SkipWithError("DejaVu Sans is not installed");
        return;
    }
    const paint::DecorationGeometry g = paint::decoration_geometry(f.style, nullptr, core::Pt{});
    const core::Pt u = g.underline_y - f.style.font_size;
    std::size_t gaps = 0;
    for (auto _ : state) {
        auto found = paint::collect_underline_gaps(f.style, f.fonts, f.text, core::Pt::from_int(100000), u,
                                                      g.underline_thickness);
        gaps += found.size();
        benchmark::DoNotOptimize(found);
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(f.text.size()));
    state.counters["gaps/s"] = benchmark::Counter(double(gaps), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SkipInkGaps);

void BM_UnderlinePass(benchmark::State& state) {
    static const Fixture f;
    if (f.registry->fonts().empty()) {
        state.SkipWithError("DejaVu Sans is not installed");
        return;
    }
    for (auto _ : state) {
        core::Canvas canvas(core::Pt::from_int(600), core::Pt::from_int(800));
        paint::draw_text_decorations(canvas, f.style, &f.fonts, core::Pt::from_int(10),
                                        core::Pt::from_int(100), core::Pt::from_int(100000), f.text,
                                        paint::DecorationPhase::BeforeText);
        benchmark::DoNotOptimize(canvas.commands().size());
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(f.text.size()));
}
BENCHMARK(BM_UnderlinePass);

}  // namespace
