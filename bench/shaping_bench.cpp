// The shaper on 100 KB of Latin, Arabic and Devanagari text, line by line as a paragraph's lines are drawn.
// The lines are the corpus sentences of tests/fixtures/shaping/corpus.tsv for the script, repeated in order up
// to 100 KB; bench/shaping_compare.py shapes the same lines with hb-shape and gives the CPU-time ratio.

#include <benchmark/benchmark.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "shaping/shape.h"

namespace {

struct Script {
    const char* name;  // the corpus's script column
    const char* font;  // font file; the corpus rows of this font are used
};
constexpr Script kScripts[] = {
    {"latin", "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"},
    {"arabic", "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"},
    {"devanagari", "/usr/share/fonts/truetype/lohit-devanagari/Lohit-Devanagari.ttf"},
};
constexpr std::size_t kTextBytes = 100 * 1024;

std::vector<std::uint8_t> read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<std::uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The script's corpus sentences (of any font), repeated in order until they hold kTextBytes.
std::vector<std::string> bench_lines(const std::string& script) {
    std::ifstream in(std::string(QW_SOURCE_DIR) + "/tests/fixtures/shaping/corpus.tsv");
    std::vector<std::string> sentences;
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] == '#') continue;
        const std::size_t a = line.find('\t'), b = line.find('\t', a + 1);
        if (a == std::string::npos || b == std::string::npos || line.substr(0, a) != script) continue;
        sentences.push_back(line.substr(b + 1));
    }
    std::vector<std::string> lines;
    std::size_t bytes = 0;
    for (std::size_t i = 0; !sentences.empty() && bytes < kTextBytes; ++i) {
        lines.push_back(sentences[i % sentences.size()]);
        bytes += lines.back().size() + 1;
    }
    return lines;
}

void BM_ShapeLines(benchmark::State& state) {
    const Script& script = kScripts[state.range(0)];
    state.SetLabel(script.name);
    const std::vector<std::uint8_t> font = read_file(script.font);
    if (font.empty()) {
        state.SkipWithError("font not installed");
        return;
    }
    const std::vector<std::string> lines = bench_lines(script.name);
    std::size_t bytes = 0, glyphs = 0;
    for (const std::string& line : lines) bytes += line.size() + 1;
    for (auto _ : state) {
        glyphs = 0;
        for (const std::string& line : lines) {
            auto shaped = quirewell::shaping::shape_text(font, 0, line);
            if (!shaped) {
                state.SkipWithError("a line could not be shaped");
                return;
            }
            glyphs += shaped->glyphs.size();
            benchmark::DoNotOptimize(shaped);
        }
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(bytes));
    state.counters["lines"] = double(lines.size());
    state.counters["glyphs"] = double(glyphs);
}
BENCHMARK(BM_ShapeLines)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

}  // namespace
