#pragma once

// The whole-render loop the document benchmarks share: an engine with text measurement on, then per iteration
// the pages laid out and the PDF written. Sets the "pages" counter.

#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "engine/engine_state.h"
#include "engine/render_pipeline.h"

namespace quirewell::bench {

// Renders `html` with `css` once per iteration of `state`; returns the page count of the last render, or 0 after
// reporting an error through SkipWithError.
inline std::size_t render_pdf_each_iteration(benchmark::State& state, std::string_view html, std::string_view css) {
    engine::EngineOptions options;
    options.text_measure_switch = true;
    auto built = engine::build_engine(std::move(options));
    if (!built.ok()) {
        state.SkipWithError("engine");
        return 0;
    }
    std::size_t pages = 0;
    for (auto _ : state) {
        auto document_pages = engine::render_document_pages(*built.value(), html, css);
        if (!document_pages.ok()) {
            state.SkipWithError("render");
            return 0;
        }
        pages = document_pages.value().pages.size();
        std::vector<std::uint8_t> bytes;
        auto written = engine::write_document_pdf(*built.value(), document_pages.value(), bytes);
        benchmark::DoNotOptimize(written);
        benchmark::DoNotOptimize(bytes);
    }
    state.counters["pages"] = double(pages);
    return pages;
}

}  // namespace quirewell::bench
