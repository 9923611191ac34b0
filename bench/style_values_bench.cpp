// Throughput of the value parsers on a fixed mix of declaration values: colours in every syntax, gradients,
// transform lists and filter lists, as a stylesheet's painting properties would hand them over.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/pt.h"
#include "style/color.h"
#include "style/filter_value.h"
#include "style/image_value.h"
#include "style/transform_value.h"

namespace {

namespace st = quirewell::style;

// Measures the string parsers for painting values, with colours in one benchmark and images,
// transforms and filters in another. The colour list is a function-local static, built on the
// first call and handed out by reference, so later calls reuse it. Both benchmarks prepare their
// strings before the timed loop and pass the results to DoNotOptimize, which keeps the parsing
// from being optimised away.
const std::vector<std::string>& colours() {
    static const std::vector<std::string> values = [] {
        std::vector<std::string> out;
        const char* base[] = {"#336699", "#fff", "rebeccapurple", "transparent", "rgb(12 34 56 / 50%)",
                              "rgba(12, 34, 56, 0.5)", "hsl(210deg 40% 50%)", "hwb(120 10% 20%)",
                              "lab(52 40 -20)", "oklch(0.7 0.12 250)", "color(display-p3 0.2 0.4 0.6)",
                              "color-mix(in oklab, red 30%, blue)", "rgb(from #336699 calc(r / 2) g b)"};
        // Repeating the whole set, rather than each spelling 1,000 times in a row, makes
        // neighbouring parses take different syntaxes. The 13 spellings give 13,000 values.
        for (int i = 0; i < 1000; ++i)
            for (const char* b : base) out.emplace_back(b);
        return out;
    }();
    return values;
}

void BM_ParseColours(benchmark::State& state) {
    const auto& values = colours();
    // Adds up one pass over the list outside the timed loop; the total is multiplied by the
    // iteration count at the end.
    std::int64_t bytes = 0;
    for (const auto& v : values) bytes += std::int64_t(v.size());
    for (auto _ : state)
        for (const auto& v : values) benchmark::DoNotOptimize(st::parse_css_color(v));
    state.SetItemsProcessed(state.iterations() * std::int64_t(values.size()));
    state.SetBytesProcessed(state.iterations() * bytes);
}
BENCHMARK(BM_ParseColours);

void BM_ParseImagesTransformsFilters(benchmark::State& state) {
    // The bare 30% between two coloured stops is a colour hint, so the hint syntax is parsed along
    // with ordinary stops.
    const std::string gradient = "linear-gradient(to right, #336699 10%, 30%, rgba(0, 0, 0, 0.5) 60%, white)";
    const std::string conic = "repeating-conic-gradient(from 45deg at 10px 20px, red 0 25%, blue 25% 50%)";
    const std::string transform = "translate(10px, 5%) rotate(45deg) scale(1.5, 2) matrix(1, 0, 0, 1, 10, 20)";
    const std::string filter = "blur(2px) drop-shadow(2px 3px 4px rgba(0,0,0,.4)) grayscale(50%) hue-rotate(90deg)";
    const quirewell::core::Pt font = quirewell::core::Pt::from_int(12);
    for (auto _ : state) {
        benchmark::DoNotOptimize(st::parse_image_function(gradient));
        benchmark::DoNotOptimize(st::parse_image_function(conic));
        benchmark::DoNotOptimize(st::parse_transform_list(transform));
        benchmark::DoNotOptimize(st::parse_filter_list(filter, font, font));
    }
    // Four parser calls are made per pass, so the item rate is an average over four quite
    // different values. Adding a call means changing this factor.
    state.SetItemsProcessed(state.iterations() * 4);
}
BENCHMARK(BM_ParseImagesTransformsFilters);

}  // namespace
