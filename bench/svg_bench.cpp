// SVG compile throughput: parse and compile (parse_svg_document through load_svg_image) of a generated 1 MB
// drawing with the mix real drawings have (style-sheet classes, gradients, transformed groups, paths with every
// command, basic shapes, text, use of symbols, clip paths and markers), with a fixed seed. Reported as bytes/s
// and nodes/s. With QW_SVG_BENCH_OUT set, the drawing is also written to that path, so bench/svg_compare.py can
// hand the same bytes to WeasyPrint.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

#include "core/pt.h"
#include "svg/svg_compile.h"

namespace {

// Generates a large SVG text from one seeded random generator, caches it, and measures how fast it
// compiles. The style sheet and definitions come first, then groups of shapes that refer to them
// by class and id, until the requested size is reached. All random choices draw from the same
// sequence, so adding, removing or reordering a draw changes the drawing from there on and makes
// earlier timings hard to compare. The benchmark fetches the cached text before its loop, so
// generation is not timed.
std::string make_drawing(std::size_t size) {
    std::mt19937 rng(1234);
    // Both ends are included: num(-9, 9) takes a remainder of 19, giving 0 to 18, and shifts it to
    // -9 to 9. hi must not be below lo, since hi = lo - 1 would divide by zero.
    const auto num = [&](int lo, int hi) { return std::to_string(lo + int(rng() % unsigned(hi - lo + 1))); };
    // The fraction is not zero-padded, so 5 and 7 give "5.7", and the result can pass hi: dec(0,
    // 50) reaches 50.99.
    const auto dec = [&](int lo, int hi) { return num(lo, hi) + "." + num(0, 99); };
    std::string out = "<svg xmlns='http://www.w3.org/2000/svg' xmlns:xlink='http://www.w3.org/1999/xlink' "
                      "width='1000' height='1000' viewBox='0 0 1000 1000'>\n<style>";
    // Defines c0 to c19 and k0 to k19, matching the num(0, 19) picks below. The fill number runs
    // from 100000 to 100703, so it stays six digits long and is a valid hex colour.
    for (int i = 0; i < 20; ++i) {
        out += ".c" + std::to_string(i) + " { fill: #" + std::to_string(100000 + i * 37) + "; stroke-width: " +
               num(1, 4) + " } g.k" + std::to_string(i) + " rect { opacity: 0." + num(3, 9) + " }\n";
    }
    out += "</style>\n<defs>";
    for (int i = 0; i < 20; ++i) {
        const std::string id = std::to_string(i);
        // Odd numbers open a linear gradient and even ones a radial gradient; the closing tag
        // below repeats the same test, and the two must agree for the markup to stay well formed.
        out += i % 2 ? "<linearGradient id='g" + id + "' x2='" + num(0, 100) + "%'>"
                     : "<radialGradient id='g" + id + "' r='0." + num(2, 9) + "'>";
        out += "<stop offset='0' stop-color='#" + std::to_string(200000 + i) + "'/><stop offset='1' stop-color='blue'/>";
        out += i % 2 ? "</linearGradient>" : "</radialGradient>";
    }
    out += "<symbol id='s' viewBox='0 0 10 10'><circle cx='5' cy='5' r='4'/><path d='M2 5 L8 5'/></symbol>"
           "<clipPath id='clip'><rect x='0' y='0' width='500' height='500'/></clipPath>"
           "<marker id='m' markerWidth='4' markerHeight='4' refX='2' refY='2' orient='auto'><path d='M0 0 L4 2 L0 4 "
           "z'/></marker></defs>\n";
    // The size is tested between groups, so a group is always finished and the text ends somewhat
    // above the requested size.
    while (out.size() < size) {
        out += "<g class='k" + num(0, 19) + "' transform='translate(" + dec(0, 900) + " " + dec(0, 900) + ") rotate(" +
               num(0, 359) + ")'>";
        std::string d = "M" + dec(0, 50) + " " + dec(0, 50);
        for (int k = 0; k < 6; ++k) {
            // Uppercase commands jump to absolute points while q, h and v move from the current
            // point, so a run of relative steps can drift outside the 0 to 50 range.
            switch (rng() % 5) {
                case 0: d += " L" + dec(0, 50) + " " + dec(0, 50); break;
                case 1: d += " C" + dec(0, 50) + " " + dec(0, 50) + " " + dec(0, 50) + " " + dec(0, 50) + " " + dec(0, 50) + " " + dec(0, 50); break;
                case 2: d += " q" + dec(-9, 9) + "," + dec(-9, 9) + " " + dec(-9, 9) + "," + dec(-9, 9); break;
                case 3: d += " A" + dec(5, 20) + " " + dec(5, 20) + " " + num(0, 90) + " 0 1 " + dec(0, 50) + " " + dec(0, 50); break;
                default: d += " h" + dec(-9, 9) + " v" + dec(-9, 9); break;
            }
        }
        out += "<path d='" + d + " z' class='c" + num(0, 19) + "' stroke='black'" +
               (rng() % 4 == 0 ? std::string(" marker-end='url(#m)'") : std::string()) + "/>";
        out += "<rect x='" + dec(0, 40) + "' y='" + dec(0, 40) + "' width='" + dec(1, 30) + "' height='" + dec(1, 30) +
               "' fill='url(#g" + num(0, 19) + ")'" + (rng() % 8 == 0 ? " clip-path='url(#clip)'" : "") + "/>";
        out += "<circle cx='" + dec(0, 40) + "' cy='" + dec(0, 40) + "' r='" + dec(1, 9) + "' style='fill: rgb(" +
               num(0, 255) + "," + num(0, 255) + "," + num(0, 255) + "); fill-opacity: 0.5'/>";
        out += "<polygon points='" + dec(0, 9) + "," + dec(0, 9) + " " + dec(0, 9) + "," + dec(0, 9) + " " + dec(0, 9) +
               "," + dec(0, 9) + "'/>";
        if (rng() % 3 == 0) out += "<text x='" + dec(0, 40) + "' y='" + dec(0, 40) + "' font-size='" + num(6, 14) +
                                   "'>Label <tspan font-weight='bold'>" + num(0, 9999) + "</tspan></text>";
        if (rng() % 3 == 0) out += "<use xlink:href='#s' x='" + dec(0, 40) + "' width='" + num(5, 20) + "' height='" +
                                   num(5, 20) + "' fill='red'/>";
        out += "</g>\n";
    }
    out += "</svg>\n";
    return out;
}

const std::string& drawing() {
    static const std::string text = [] {
        std::string t = make_drawing(std::size_t(1) << 20);
        // Runs inside the static's initialiser, so the file is written at most once per process.
        // If it cannot be opened, the benchmark carries on without it.
        if (const char* path = std::getenv("QW_SVG_BENCH_OUT")) {
            // Binary mode keeps newlines untranslated, so the file holds exactly the bytes that
            // are compiled here.
            if (std::FILE* f = std::fopen(path, "wb")) {
                std::fwrite(t.data(), 1, t.size(), f);
                std::fclose(f);
            }
        }
        return t;
    }();
    return text;
}

void BM_CompileSvg1MB(benchmark::State& state) {
    const std::string& source = drawing();
    std::size_t nodes = 0;
    for (auto _ : state) {
        const auto prepared = quirewell::svg::load_svg_image(source, quirewell::core::Pt::from_int(500),
                                                             quirewell::core::Pt::from_int(500), nullptr,
                                                             quirewell::svg::RasterFallback::Off);
        // Counts the entries of the outermost list; children nested in groups are not added.
        nodes = prepared->nodes.size();
        benchmark::DoNotOptimize(prepared.get());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(source.size()));
    state.counters["top_level_nodes"] = double(nodes);
    // This flag multiplies the value by the iteration count and divides by the elapsed time, so
    // the count for a single compile is passed: 3,000 nodes over 200 iterations in 4 seconds would
    // show as 150,000 per second.
    state.counters["nodes_per_s"] =
        benchmark::Counter(double(nodes), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_CompileSvg1MB)->Unit(benchmark::kMillisecond);

}  // namespace
