// Footnotes from HTML through the whole render (story, pagination with footnote areas, PDF): calls per second at
// 1,000, 10,000 and 100,000 footnote elements, ten calls in each paragraph, to show that the cost per call stays
// flat as the document grows. bench/paged_bench.cpp measures the page build loop alone.

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "whole_render.h"
#include "engine/engine_state.h"
#include "engine/render_pipeline.h"

namespace {

namespace engine = quirewell::engine;

constexpr const char* kCss =
    "@page { size: A4; margin: 2cm } body { margin: 0; font-size: 11pt; line-height: 15pt } p { margin: 0 0 6pt } "
    ".f { float: footnote }";

std::string document(int calls) {
    std::string paragraph = "<p>";
    for (int i = 0; i < 10; ++i) paragraph += "Words before the call<span class=f>The body of a note</span> after. ";
    paragraph += "</p>";
    std::string html = "<html><body>";
    for (int i = 0; i < calls / 10; ++i) html += paragraph;
    return html + "</body></html>";
}

void BM_FootnoteDocument(benchmark::State& state) {
    const std::string html = document(int(state.range(0)));
    const std::size_t pages = quirewell::bench::render_pdf_each_iteration(state, html, kCss);
    if (pages == 0) return;
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_FootnoteDocument)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
