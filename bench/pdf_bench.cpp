// PDF writer throughput: a 1,000-page text document (50 lines of Helvetica per page, compressed content streams)
// written into memory; bytes of output per second and pages per second, with 1 worker and with all of them.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "core/canvas.h"
#include "parallel/parallel.h"
#include "pdf/pdf_writer.h"

namespace {

using namespace quirewell;

constexpr int kPages = 1000;
constexpr int kLines = 50;

core::Document text_document() {
    core::Canvas canvas(core::pt_from_milli(595276), core::pt_from_milli(841890));
    for (int page = 0; page < kPages; ++page) {
        canvas.set_font_name("Helvetica");
        canvas.set_font_size(core::Pt::from_int(11));
        for (int line = 0; line < kLines; ++line) {
            // The y position runs from 60 to 60 + 49 * 14 = 746 pt, inside the 841.89 pt page
            // height. The page and line numbers make every string in the document different.
            canvas.draw_string(core::Pt::from_int(56), core::Pt::from_int(60 + line * 14),
                               "Page " + std::to_string(page + 1) + ", line " + std::to_string(line + 1) +
                                   ": the quick brown fox jumps over the lazy dog, 0123456789.");
        }
        canvas.end_page();
    }
    // The canvas is given up here: into_document is called on an rvalue, so the canvas must not be
    // used after it.
    return std::move(canvas).into_document();
}

// Builds the document once, before the timed loop, so both benchmarks time the writing alone. The
// worker count is set around the write call only and does not affect how the document is made.
void write_document(benchmark::State& state, std::size_t workers) {
    const core::Document document = text_document();
    std::int64_t bytes = 0;
    for (auto _ : state) {
        // A new output for each iteration, so that its size below is the bytes of one run and not
        // a running total.
        pdf::HashedOutput output;
        // Reserves 8 MiB up front, so output up to that size is appended without the buffer
        // growing and being copied.
        output.bytes.reserve(std::size_t{8} << 20);
        auto written = parallel::with_worker_count(
            workers, [&] { return pdf::write_pdf_bytes(document, nullptr, {}, {}, output); });
        if (!written.ok()) state.SkipWithError(written.error().message.c_str());
        bytes += std::int64_t(output.bytes.size());
        benchmark::DoNotOptimize(output.bytes.data());
    }
    state.SetBytesProcessed(bytes);
    // kIsRate divides the total by the measured time, so the total has to be iterations times
    // 1,000 pages.
    state.counters["pages/s"] =
        benchmark::Counter(double(state.iterations()) * kPages, benchmark::Counter::kIsRate);
}

void BM_WriteThousandTextPages_OneWorker(benchmark::State& state) { write_document(state, 1); }
void BM_WriteThousandTextPages_AllWorkers(benchmark::State& state) {
    write_document(state, parallel::worker_thread_count());
}

BENCHMARK(BM_WriteThousandTextPages_OneWorker)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteThousandTextPages_AllWorkers)->Unit(benchmark::kMillisecond);

}  // namespace

