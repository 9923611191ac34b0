// Fonts: registering the system font directories, and measuring a 100,000-word text word by word the way line
// layout does (the shared width cache in front of the fast table and the shaper), with the cache hit rate.
// The same words shaped one by one without any cache give the cost the cache saves.

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "font/measure.h"
#include "font/registry.h"
#include "shaping/shape.h"

namespace {

namespace font = quirewell::font;

const char* kDejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

std::vector<std::string> font_directories(const std::string& root) {
    std::vector<std::string> dirs{root};
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(root, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        std::error_code type_ec;
        if (it->is_directory(type_ec)) dirs.push_back(it->path().string());
    }
    return dirs;
}

void BM_RegisterSystemFonts(benchmark::State& state) {
    const std::vector<std::string> dirs = font_directories("/usr/share/fonts");
    std::size_t fonts = 0, bytes = 0;
    for (auto _ : state) {
        font::FontRegistry registry;
        for (const std::string& dir : dirs) registry.register_font_directory(dir, font::FontOrigin::DirectoryScan);
        fonts = registry.fonts().size();
        bytes = 0;
        for (const auto& f : registry.fonts()) bytes += f.data->size();
        benchmark::DoNotOptimize(registry.fonts().data());
    }
    state.counters["fonts"] = double(fonts);
    state.counters["fonts/s"] = benchmark::Counter(double(fonts), benchmark::Counter::kIsIterationInvariantRate);
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(bytes));
}
BENCHMARK(BM_RegisterSystemFonts)->Unit(benchmark::kMillisecond);

// 100,000 words drawn with a fixed seed from a vocabulary of Latin (some outside Latin-1), Greek and Cyrillic
// words, so the fast table, the shaper and the cache all take part.
std::vector<std::string> make_words() {
    static const char* kVocabulary[] = {
        "the", "invoice", "total", "office", "affirm", "waffle", "AVATAR", "To", "quarterly", "report",
        "na\u00efve", "caf\u00e9", "\u0101rama", "\u0160koda", "\u0142\u00f3d\u017a", "\u03a9\u03bc\u03ad\u03b3\u03b1",
        "\u03bb\u03cc\u03b3\u03bf\u03c2", "\u0416\u0438\u0437\u043d\u044c", "\u0413\u043e\u0434", "2026",
        "payment", "due", "net", "amount", "VAT", "fjord", "flow", "fifty", "efficient", "\u2014"};
    std::mt19937 rng(7);
    std::vector<std::string> words;
    words.reserve(100000);
    // A long tail of numbered words keeps some of the text unseen, as in real documents.
    for (int i = 0; i < 100000; ++i) {
        if (rng() % 10 == 0) words.push_back("item" + std::to_string(rng() % 20000));
        else words.push_back(kVocabulary[rng() % (sizeof kVocabulary / sizeof *kVocabulary)]);
    }
    return words;
}

bool have_dejavu(benchmark::State& state) {
    if (std::filesystem::exists(kDejaVu)) return true;
    state.SkipWithError("fonts-dejavu-core is not installed");
    return false;
}

std::shared_ptr<const std::vector<std::uint8_t>> dejavu_bytes() {
    std::ifstream in(kDejaVu, std::ios::binary);
    return std::make_shared<const std::vector<std::uint8_t>>(std::istreambuf_iterator<char>(in),
                                                              std::istreambuf_iterator<char>());
}

void BM_MeasureWords(benchmark::State& state) {
    if (!have_dejavu(state)) return;
    const auto words = make_words();
    const auto bytes = dejavu_bytes();
    const quirewell::core::Pt size = quirewell::core::pt_from_milli(11000);
    std::int64_t hits = 0, lookups = 0;
    for (auto _ : state) {
        state.PauseTiming();
        font::FontRegistry registry;  // a fresh, empty width cache per pass
        (void)registry.register_font_bytes(bytes, "DejaVuSans.ttf", font::FontOrigin::BundleAsset);
        hits = 0;
        lookups = 0;
        state.ResumeTiming();
        std::int64_t total = 0;
        for (const std::string& w : words) {
            if (state.range(0) != 0) {  // count hits (costs one extra lock per word, so only on request)
                bool hit = false;
                registry.with_width_cache([&](font::SharedWidthCache& cache) {
                    hit = cache.contains(font::WidthKey{size.thousandths(), w, 0, {}});
                });
                hits += hit;
                ++lookups;
            }
            total += font::measure_text_width(registry, "DejaVu Sans", size, w).raw();
        }
        benchmark::DoNotOptimize(total);
    }
    if (lookups > 0) state.counters["cache_hit_rate"] = double(hits) / double(lookups);
    state.counters["words/s"] = benchmark::Counter(double(words.size()), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_MeasureWords)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_ShapeWordsUncached(benchmark::State& state) {
    if (!have_dejavu(state)) return;
    const auto words = make_words();
    const auto bytes = dejavu_bytes();
    for (auto _ : state) {
        std::int64_t total = 0;
        for (const std::string& w : words) {
            auto shaped = quirewell::shaping::shape_text(*bytes, 0, w);
            if (shaped) total += std::int64_t(shaped->glyphs.size());
        }
        benchmark::DoNotOptimize(total);
    }
    state.counters["words/s"] = benchmark::Counter(double(words.size()), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_ShapeWordsUncached)->Unit(benchmark::kMillisecond);

}  // namespace

namespace {

// One run of 200,000 ligatures ("fi" repeated): substitutions edit the buffer next to the glyph being processed,
// so the cost must grow linearly with the run.
void BM_ShapeLongLigatureRun(benchmark::State& state) {
    if (!have_dejavu(state)) return;
    const auto bytes = dejavu_bytes();
    std::string text;
    for (int i = 0; i < 200000; ++i) text += "fi";
    for (auto _ : state) {
        auto shaped = quirewell::shaping::shape_text(*bytes, 0, text);
        benchmark::DoNotOptimize(shaped);
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(text.size()));
}
BENCHMARK(BM_ShapeLongLigatureRun)->Unit(benchmark::kMillisecond);

}  // namespace
