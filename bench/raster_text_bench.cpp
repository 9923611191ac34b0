// Raster text: pages per second for an A4 page of text (60 lines of 10 pt DejaVu Sans, kerning and ligatures
// on) painted through the raster text entries at 72, 150 and 300 dpi, beside mutool draw and pdftoppm
// rasterising the engine's PDF of the same page at the same resolution (each run of an outside tool is one
// process: start-up and PNG writing are in its figure, not in ours, which stops at the pixel buffer).

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "core/canvas.h"
#include "font/registry.h"
#include "pdf/hashed_output.h"
#include "pdf/pdf_font_registry.h"
#include "pdf/pdf_writer.h"
#include "raster/pixel_buffer.h"
#include "raster/text_commands.h"

namespace {

namespace core = quirewell::core;
namespace font = quirewell::font;
namespace pdf = quirewell::pdf;
namespace raster = quirewell::raster;
using core::Pt;

constexpr const char* kFont = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
// Whole points, so the page can be given exactly both to the canvas and, multiplied by 1000, to
// the pixel conversion.
constexpr int kWidth = 595, kHeight = 842, kLines = 60;

struct TextPage {
    std::shared_ptr<font::FontRegistry> fonts;
    std::string family;
    core::Document document;
    std::string pdf_path;  // removed with the page, when the program ends
    ~TextPage() {
        // The error_code form of remove reports failure without throwing, which matters in a
        // destructor. The path is empty if building the page stopped before a file name was
        // chosen.
        std::error_code ec;
        if (!pdf_path.empty()) std::filesystem::remove(pdf_path, ec);
    }
};

const TextPage* text_page() {
    // The page is built on the first call and shared by all benchmarks in this program. A null
    // result is kept too, so a failed set-up isn't tried again, and callers must test for it.
    static const std::unique_ptr<TextPage> page = []() -> std::unique_ptr<TextPage> {
        if (!std::filesystem::exists(kFont)) return nullptr;
        auto p = std::make_unique<TextPage>();
        p->fonts = std::make_shared<font::FontRegistry>();
        p->fonts->register_font_file(kFont, font::FontOrigin::ConfiguredFile);
        if (p->fonts->fonts().empty()) return nullptr;
        // The name is taken from the registry, so the canvas here and the raster context later ask
        // for the font by the same name.
        p->family = p->fonts->fonts().front().name;
        core::Canvas canvas(Pt::from_int(kWidth), Pt::from_int(kHeight));
        canvas.mark_page_size(Pt::from_int(kWidth), Pt::from_int(kHeight));
        canvas.set_font_name(p->family);
        canvas.set_font_size(Pt::from_int(10));
        for (int line = 0; line < kLines; ++line) {
            // Baselines run from 60 to 60 + 12 * 59 = 768, inside the 842-point page. The words
            // supply kerning pairs and ligature candidates.
            canvas.draw_string(Pt::from_int(40), Pt::from_int(60 + 12 * line),
                               "Line " + std::to_string(line) +
                                   ": The office affords a quiet view; AV To Wa kerning pairs and fi fl ligatures.");
        }
        p->document = std::move(canvas).finish();
        pdf::PdfDocumentOptions options;
        options.embed_registered_fonts = true;
        pdf::HashedOutput output;
        std::shared_ptr<const font::FontRegistry> shared = p->fonts;
        if (!pdf::write_pdf_bytes(p->document, pdf::registry_font_source(shared), options, {}, output).ok()) {
            return nullptr;
        }
        // The process id keeps two runs at the same time from overwriting or deleting each other's
        // PDF.
        p->pdf_path =
            (std::filesystem::temp_directory_path() / ("qw_raster_text_bench_" + std::to_string(::getpid()) + ".pdf"))
                .string();
        std::FILE* f = std::fopen(p->pdf_path.c_str(), "wb");
        if (f == nullptr) return nullptr;
        std::fwrite(output.bytes.data(), 1, output.bytes.size(), f);
        // Closing flushes the buffered bytes, which must be on file before another process opens
        // it.
        std::fclose(f);
        return p;
    }();
    return page.get();
}

void BM_RasterTextPage(benchmark::State& state) {
    const TextPage* page = text_page();
    if (page == nullptr) return state.SkipWithError("DejaVu Sans is not installed");
    const auto dpi = std::uint32_t(state.range(0));
    const float scale = float(dpi) / 72.0f;
    const std::uint32_t w = raster::pt_milli_to_pixels(kWidth * 1000, dpi).value();
    const std::uint32_t h = raster::pt_milli_to_pixels(kHeight * 1000, dpi).value();
    raster::RasterTextContext context;
    context.fonts = page->fonts.get();
    context.page_height = float(kHeight);
    // Scales points to pixels and turns the y axis over, so y = 842 lands on pixel row 0 and y = 0
    // on the bottom edge. At 150 dpi the scale is about 2.083.
    context.device = raster::RasterMatrix{scale, 0, 0, -scale, 0, float(kHeight) * scale};
    // The loop below acts on DrawString commands alone, so font commands recorded in the page have
    // no effect here. Name and size must therefore repeat what text_page set on the canvas.
    context.font_name = page->family;
    context.font_size = Pt::from_int(10);
    context.fill = raster::RasterPaint{raster::Solid{raster::RasterColor{0, 0, 0, 1}}};
    core::CommandList scratch;
    const core::CommandList& commands = core::read_page_commands(page->document.pages.front(), scratch);
    for (auto _ : state) {
        // A new white buffer is made in every iteration, so its allocation and clearing count
        // towards the page. It dies at the end of the iteration, so the context's target is
        // pointed at the new one each time.
        auto pixels = raster::make_pixel_buffer(w, h, raster::PixelFill::OpaqueWhite);
        context.target = &pixels.value();
        for (const core::DrawCommand& command : commands) {
            if (const auto* s = command.get_if<core::cmd::DrawString>()) {
                benchmark::DoNotOptimize(raster::draw_raster_string(*s, context).ok());
            }
        }
        benchmark::DoNotOptimize(pixels.value().data.data());
    }
    state.SetItemsProcessed(std::int64_t(state.iterations()));  // pages
}

void run_tool(benchmark::State& state, const std::string& command) {
    const TextPage* page = text_page();
    if (page == nullptr) return state.SkipWithError("DejaVu Sans is not installed");
    // The redirection is added at the end, so the command should be a single one for it to silence
    // the whole tool.
    const std::string line = command + " 2>/dev/null";
    for (auto _ : state) {
        // The shell returns the tool's exit status, so a missing program and a failed run both
        // come back as non-zero and end the benchmark.
        if (std::system(line.c_str()) != 0) return state.SkipWithError("the tool is not installed or failed");
    }
    state.SetItemsProcessed(std::int64_t(state.iterations()));
}

void BM_MutoolTextPage(benchmark::State& state) {
    const TextPage* page = text_page();
    if (page == nullptr) return state.SkipWithError("DejaVu Sans is not installed");
    // The format is named because /dev/null has no extension to infer it from.
    run_tool(state, "mutool draw -q -r " + std::to_string(state.range(0)) + " -o /dev/null -F png " + page->pdf_path);
}

void BM_PdftoppmTextPage(benchmark::State& state) {
    const TextPage* page = text_page();
    if (page == nullptr) return state.SkipWithError("DejaVu Sans is not installed");
    // Without an output name pdftoppm writes the image to standard output, which is discarded
    // here.
    run_tool(state, "pdftoppm -r " + std::to_string(state.range(0)) + " -png " + page->pdf_path + " > /dev/null");
}

BENCHMARK(BM_RasterTextPage)->Arg(72)->Arg(150)->Arg(300)->Unit(benchmark::kMillisecond)->UseRealTime();
// Wall time is essential for the outside tools: this process mostly waits for its child, so its
// own CPU time would say almost nothing about the cost.
BENCHMARK(BM_MutoolTextPage)->Arg(72)->Arg(150)->Arg(300)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PdftoppmTextPage)->Arg(72)->Arg(150)->Arg(300)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
