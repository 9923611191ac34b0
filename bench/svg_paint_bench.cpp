// Painting a compiled SVG of about 1 MB of source onto a canvas (the SVG flowable's direct road) and recording it
// as a form body (its form road). The document is generated with a fixed seed: shapes, paths with curves,
// strokes with dashes, gradients, clipped and nested groups, the mix of a chart or a map. Compilation is done once
// outside the timed loop (its cost is the compiler's benchmark); throughput is source bytes per second.

#include <benchmark/benchmark.h>

#include <random>
#include <string>

#include "core/canvas.h"
#include "svg/svg_compile.h"
#include "svg/svg_painter.h"

namespace {

namespace svg = quirewell::svg;
using quirewell::core::Pt;

std::string make_document(std::size_t target_bytes) {
    std::mt19937 rng(37);
    const auto n = [&](int limit) { return std::to_string(int(rng() % unsigned(limit))); };
    std::string out =
        "<svg xmlns='http://www.w3.org/2000/svg' width='800' height='600' viewBox='0 0 800 600'><defs>"
        "<linearGradient id='g'><stop offset='0' stop-color='#336699'/><stop offset='1' stop-color='#99ccff'/>"
        "</linearGradient><clipPath id='c'><rect x='50' y='50' width='700' height='500'/></clipPath></defs>";
    int group = 0;
    while (out.size() < target_bytes) {
        out += "<g transform='translate(" + n(40) + " " + n(40) + ")'" + (group++ % 3 == 0 ? " clip-path='url(#c)'" : "") +
               ">";
        for (int i = 0; i < 20; ++i) {
            switch (rng() % 4) {
                case 0:
                    out += "<rect x='" + n(760) + "' y='" + n(560) + "' width='" + n(60) + "' height='" + n(60) +
                           "' fill='url(#g)'/>";
                    break;
                case 1:
                    out += "<circle cx='" + n(800) + "' cy='" + n(600) + "' r='" + n(30) +
                           "' fill='#c83' stroke='#222' stroke-width='1.5'/>";
                    break;
                case 2:
                    out += "<path d='M" + n(800) + " " + n(600) + " C" + n(800) + " " + n(600) + " " + n(800) + " " +
                           n(600) + " " + n(800) + " " + n(600) + " L" + n(800) + " " + n(600) +
                           " Z' fill='none' stroke='#246' stroke-dasharray='4 2'/>";
                    break;
                default:
                    out += "<polyline points='" + n(800) + "," + n(600) + " " + n(800) + "," + n(600) + " " + n(800) +
                           "," + n(600) + "' fill='none' stroke='#0a0'/>";
                    break;
            }
        }
        out += "</g>";
    }
    return out + "</svg>";
}

const std::string& document() {
    static const std::string text = make_document(std::size_t(1) << 20);
    return text;
}

void BM_PaintSvgDocument(benchmark::State& state) {
    const svg::SharedPreparedSvg prepared =
        svg::load_svg_image(document(), Pt::from_int(600), Pt::from_int(450), nullptr, svg::RasterFallback::Off);
    for (auto _ : state) {
        quirewell::core::Canvas canvas(Pt::from_int(600), Pt::from_int(450));
        svg::paint_svg_document(prepared->nodes, canvas, Pt::from_int(20), Pt::from_int(30));
        benchmark::DoNotOptimize(canvas.commands().size());
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(document().size()));
    state.counters["nodes"] = double(prepared->nodes.size());
}
BENCHMARK(BM_PaintSvgDocument)->Unit(benchmark::kMillisecond);

void BM_RecordSvgForm(benchmark::State& state) {
    const svg::SharedPreparedSvg prepared =
        svg::load_svg_image(document(), Pt::from_int(600), Pt::from_int(450), nullptr, svg::RasterFallback::Off);
    for (auto _ : state) {
        const auto commands = svg::record_svg_document(*prepared, false);
        benchmark::DoNotOptimize(commands.data());
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(document().size()));
}
BENCHMARK(BM_RecordSvgForm)->Unit(benchmark::kMillisecond);

}  // namespace
