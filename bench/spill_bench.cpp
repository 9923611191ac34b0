// Spill files of a rendered document: a 20-page invoice (a table of 600 rows set in DejaVu Sans when it is
// installed) encoded to bytes, decoded from them, and parked in and read back from a spill file of a private
// spill directory under the system temporary directory. Bytes per second are of the spill file; the
// "file_bytes" and "pages" counters give its size and the document's page count, and the last case compares
// with writing the same pages as a PDF.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/document.h"
#include "engine/engine_state.h"
#include "engine/render_pipeline.h"
#include "spill/spill_codec.h"
#include "spill/spill_directory.h"
#include "spill/spill_file.h"

namespace {

namespace core = quirewell::core;
namespace engine = quirewell::engine;
namespace spill = quirewell::spill;

constexpr const char* kFonts = "/usr/share/fonts/truetype/dejavu";
constexpr const char* kCss =
    "html { font-family: 'DejaVu Sans'; font-size: 10pt } table { border-collapse: collapse; width: 100% }"
    "td, th { border: 1px solid #999; padding: 2px 4px } tr:nth-child(even) { background: #eef }";

std::string invoice_html() {
    std::string html = "<!DOCTYPE html><html lang='en'><head><title>Invoice</title></head><body><h1>Invoice 1042</h1>"
                       "<table><thead><tr><th>Item</th><th>Description</th><th>Qty</th><th>Price</th></tr></thead>"
                       "<tbody>";
    for (int row = 0; row < 600; ++row) {
        html += "<tr><td>" + std::to_string(1000 + row) + "</td><td>Widget of the " + std::to_string(row % 17) +
                "th kind, naïve café finish</td><td>" + std::to_string(row % 9 + 1) + "</td><td>€ " +
                std::to_string(row * 3 % 200) + ".50</td></tr>";
    }
    return html + "</tbody></table></body></html>";
}

struct Rendered {
    std::unique_ptr<engine::EngineState> engine;
    core::Document document;
};

// The invoice laid out once, its pages packed as the batch pipeline holds them.
const Rendered* rendered() {
    static const std::unique_ptr<Rendered> made = [] {
        engine::EngineOptions options;
        options.text_measure_switch = true;
        options.font_dirs.emplace_back(kFonts);
        options.pdf.embed_registered_fonts = true;
        auto built = engine::build_engine(std::move(options));
        if (!built.ok()) return std::unique_ptr<Rendered>();
        auto pages = engine::render_document_pages(*built.value(), invoice_html(), kCss);
        if (!pages.ok()) return std::unique_ptr<Rendered>();
        auto out = std::make_unique<Rendered>();
        out->engine = std::move(built).value();
        out->document = std::move(pages).value();
        for (core::Page& page : out->document.pages) core::pack_page(page);
        return out;
    }();
    return made.get();
}

void counters(benchmark::State& state, std::size_t file_bytes, std::size_t pages) {
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(file_bytes));
    state.counters["file_bytes"] = double(file_bytes);
    state.counters["pages"] = double(pages);
}

void BM_SpillEncode(benchmark::State& state) {
    const Rendered* doc = rendered();
    if (doc == nullptr) return state.SkipWithError("render");
    std::size_t size = 0;
    for (auto _ : state) {
        auto bytes = spill::encode_spill_bytes(doc->document);
        if (!bytes.ok()) return state.SkipWithError("encode");
        size = bytes.value().size();
        benchmark::DoNotOptimize(bytes);
    }
    counters(state, size, doc->document.pages.size());
}
BENCHMARK(BM_SpillEncode)->Unit(benchmark::kMillisecond);

void BM_SpillDecode(benchmark::State& state) {
    const Rendered* doc = rendered();
    if (doc == nullptr) return state.SkipWithError("render");
    auto bytes = spill::encode_spill_bytes(doc->document);
    if (!bytes.ok()) return state.SkipWithError("encode");
    for (auto _ : state) {
        auto back = spill::spill_decode_document(bytes.value());
        if (!back.ok()) return state.SkipWithError("decode");
        benchmark::DoNotOptimize(back);
    }
    counters(state, bytes.value().size(), doc->document.pages.size());
}
BENCHMARK(BM_SpillDecode)->Unit(benchmark::kMillisecond);

void BM_SpillFileParkAndReadBack(benchmark::State& state) {
    const Rendered* doc = rendered();
    if (doc == nullptr) return state.SkipWithError("render");
    auto dir = spill::SpillDirectory::create(spill::spill_parent_directory(std::nullopt, std::nullopt));
    if (!dir.ok()) return state.SkipWithError("spill directory");
    spill::SpillStore store(std::move(dir).value());
    for (auto _ : state) {
        auto file = spill::write_spill_file(store, doc->document);
        if (!file.ok()) return state.SkipWithError("write");
        auto back = spill::read_spill_file(store, file.value());
        if (!back.ok()) return state.SkipWithError("read");
        benchmark::DoNotOptimize(back);
    }
    counters(state, std::size_t(store.bytes.load() / std::max<std::uint64_t>(store.files.load(), 1)),
             doc->document.pages.size());
}
BENCHMARK(BM_SpillFileParkAndReadBack)->Unit(benchmark::kMillisecond);

// The same pages written as a PDF: what a parked document costs beside what it costs to write it out.
void BM_SamePagesAsPdf(benchmark::State& state) {
    const Rendered* doc = rendered();
    if (doc == nullptr) return state.SkipWithError("render");
    std::size_t size = 0;
    for (auto _ : state) {
        std::vector<std::uint8_t> pdf;
        auto written = engine::write_document_pdf(*doc->engine, doc->document, pdf);
        if (!written.ok()) return state.SkipWithError("pdf");
        size = pdf.size();
        benchmark::DoNotOptimize(pdf);
    }
    counters(state, size, doc->document.pages.size());
}
BENCHMARK(BM_SamePagesAsPdf)->Unit(benchmark::kMillisecond);

}  // namespace
