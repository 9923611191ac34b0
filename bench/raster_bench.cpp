// Page images: pages per second of render_pages_to_png at 72, 150 and 300 dpi for an A4 page of text (DejaVu
// Sans from the installed fonts, 50 lines), of vector drawing (rounded boxes, curves, dashed strokes, gradients,
// opacity) and of images (a 400 x 300 PNG and a JPEG, drawn scaled eight times). With QW_RASTER_BENCH_OUT set to a
// directory, each page is also written there as <kind>.pdf, which bench/raster_compare.py hands to pdftoppm and
// mutool at the same resolutions, and as <kind>-<dpi>.png, the engine's own image (to compare outputs across
// changes with cmp). CPU time is the whole process's, worker threads included, beside the wall time.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "core/base64.h"
#include "core/canvas.h"
#include "font/registry.h"
#include "image/png_writer.h"
#include "pdf/hashed_output.h"
#include "pdf/pdf_font_registry.h"
#include "pdf/pdf_writer.h"
#include "raster/page_images.h"

namespace {

using namespace quirewell;
using core::Pt;

// Every coordinate and size in the page builders passes through here, so they can be written as
// plain doubles in points, 72 to the inch.
Pt pt(double v) { return core::pt_from_f64(v); }

// 210 x 297 mm in points: 210 / 25.4 * 72 = 595.276. At 300 dpi that is about 2480 x 3508 pixels.
constexpr double kA4Width = 595.276, kA4Height = 841.89;
const char* kDejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

core::Document text_page() {
    core::Canvas canvas(pt(kA4Width), pt(kA4Height));
    canvas.set_font_name("DejaVu Sans");
    canvas.set_font_size(pt(10));
    for (int line = 0; line < 50; ++line) {
        // Baselines run from 60 down to 60 + 49 * 14.5 = 770.5, so all 50 lines stay on the page.
        // The line number makes each string different.
        canvas.draw_string(pt(48), pt(60 + line * 14.5),
                           "Line " + std::to_string(line + 1) +
                               ": the quick brown fox jumps over the lazy dog, pack my box with five dozen jugs.");
    }
    return std::move(canvas).finish();
}

core::Document vector_page() {
    core::Canvas canvas(pt(kA4Width), pt(kA4Height));
    for (int i = 0; i < 120; ++i) {
        // Ten columns and twelve rows: shape 119 sits at x = 516, y = 744, so its 44-point width
        // ends at 560.
        const double x = 30 + (i % 10) * 54, y = 40 + (i / 10) * 64, r = 8;
        // The two cycles have lengths 5 and 7, so a fill colour comes back only after 35 shapes.
        canvas.set_fill_color(core::Color{float(i % 5) / 5, 0.4f, 1.0f - float(i % 7) / 7});
        canvas.set_opacity(i % 3 == 0 ? 0.6f : 1.0f, 1.0f);
        canvas.move_to(pt(x + r), pt(y));
        canvas.line_to(pt(x + 44 - r), pt(y));
        // Both control points sit on the corner itself, which gives a tighter corner than a
        // circular arc. With r = 8 the middle of the curve is 1 point from each edge, where an arc
        // would be about 2.3.
        canvas.curve_to(pt(x + 44), pt(y), pt(x + 44), pt(y), pt(x + 44), pt(y + r));
        canvas.line_to(pt(x + 44), pt(y + 40 - r));
        canvas.curve_to(pt(x + 44), pt(y + 40), pt(x + 44), pt(y + 40), pt(x + 44 - r), pt(y + 40));
        canvas.line_to(pt(x + r), pt(y + 40));
        canvas.curve_to(pt(x), pt(y + 40), pt(x), pt(y + 40), pt(x), pt(y + 40 - r));
        canvas.line_to(pt(x), pt(y + r));
        canvas.curve_to(pt(x), pt(y), pt(x), pt(y), pt(x + r), pt(y));
        canvas.close_path();
        canvas.fill();
        canvas.set_stroke_color(core::Color{0.1f, 0.1f, 0.2f});
        canvas.set_line_width(pt(1 + i % 3));
        if (i % 2 == 0) canvas.set_dash({pt(4), pt(2)}, Pt{});
        canvas.move_to(pt(x), pt(y + 50));
        canvas.curve_to(pt(x + 15), pt(y + 40), pt(x + 30), pt(y + 62), pt(x + 44), pt(y + 50));
        canvas.stroke();
        // Dashing stays in the canvas state, so it is cleared here; otherwise the odd shapes,
        // which set no dash, would inherit the pattern from the even one before them.
        canvas.set_dash({}, Pt{});
    }
    canvas.save_state();
    // The shading fill is given no outline of its own, so the clip bounds it. It spans x 30 to
    // 560, the same ends as the gradient axis, and y 720 to 810, over the last row of shapes. Save
    // and restore keep the clip from outliving this step.
    canvas.clip_rect(pt(30), pt(720), pt(530), pt(90));
    canvas.shading_fill(core::Shading{core::Shading::Axial{30, 0, 560, 0,
                                                           {{0, core::Color{1, 0.8f, 0}, 1}, {1, core::Color{0, 0.3f, 0.8f}, 1}}}});
    canvas.restore_state();
    return std::move(canvas).finish();
}

std::string png_uri() {
    std::vector<std::uint8_t> rgba(400 * 300 * 4);
    for (std::size_t y = 0; y < 300; ++y) {
        for (std::size_t x = 0; x < 400; ++x) {
            std::uint8_t* p = &rgba[(y * 400 + x) * 4];
            // The divisor is the last column, so the ramp reaches both ends: 0 at x = 0 and 255 at
            // x = 399. The product is computed in size_t before it is narrowed to a byte.
            p[0] = std::uint8_t(x * 255 / 399);
            p[1] = std::uint8_t(y * 255 / 299);
            // The XOR can pass 255, so just the low byte is kept: x = 300, y = 5 gives 297, stored
            // as 41. This adds fine detail to the two smooth ramps.
            p[2] = std::uint8_t((x ^ y) & 0xFF);
            p[3] = 255;
        }
    }
    return "data:image/png;base64," + core::base64_encode(image::encode_png_rgba(rgba, 400, 300).value());
}

core::Document image_page() {
    core::Canvas canvas(pt(kA4Width), pt(kA4Height));
    const std::string uri = png_uri();
    for (int i = 0; i < 8; ++i) {
        // All eight draws share one URI. The 240 x 180 box keeps the 4:3 shape of the source, and
        // its width is 240 pixels at 72 dpi but 1000 at 300 dpi, so the 400-pixel image is both
        // reduced and enlarged across the runs.
        canvas.draw_image(pt(40 + (i % 2) * 260), pt(40 + (i / 2) * 195), pt(240), pt(180), uri, i % 2 == 1);
    }
    return std::move(canvas).finish();
}

raster::PageImageOptions options(std::uint32_t dpi, const font::FontRegistry* fonts) {
    raster::PageImageOptions o;
    o.dpi = dpi;
    o.fonts = fonts;
    o.shaping = true;
    // The image page carries its PNG as a base64 data URI, and this callback turns such text into
    // bytes. A decoding failure becomes an empty optional, not an error value.
    o.access.decode_base64 = [](std::string_view text) -> std::optional<std::vector<std::uint8_t>> {
        auto bytes = core::base64_decode(text);
        if (!bytes.ok()) return std::nullopt;
        return std::move(bytes).value();
    };
    return o;
}

const font::FontRegistry& fonts() {
    // Built on the first call and kept until the process ends, so the raw pointer stored in the
    // page options stays valid for every run.
    static const font::FontRegistry* registry = [] {
        auto* r = new font::FontRegistry();
        r->register_font_file(kDejaVu, font::FontOrigin::ConfiguredFile);
        return r;
    }();
    return *registry;
}

void write_pdf(const core::Document& document, const std::string& kind) {
    const char* out = std::getenv("QW_RASTER_BENCH_OUT");
    if (out == nullptr) return;
    auto source = pdf::font_source_from_files({kDejaVu});
    pdf::PdfDocumentOptions pdf_options;
    pdf_options.embed_registered_fonts = true;
    pdf::HashedOutput output;
    // The PDF is built in memory first, so a failed write leaves before a file is opened and no
    // partial PDF appears.
    if (!pdf::write_pdf_bytes(document, source.ok() ? source.value().source : nullptr, pdf_options, {}, output).ok())
        return;
    std::ofstream((std::filesystem::path(out) / (kind + ".pdf")).string(), std::ios::binary)
        .write(reinterpret_cast<const char*>(output.bytes.data()), std::streamsize(output.bytes.size()));
}

// The page builder is a template argument, so each page kind gets its own instantiation and with
// it its own "written" flag.
template <core::Document (*Make)()>
void BM_PageImages(benchmark::State& state, const char* kind) {
    const core::Document document = Make();
    // The library may call this function several times per resolution while it settles on an
    // iteration count. The static flag writes the PDF once per kind, since it doesn't depend on
    // the dpi.
    static bool written = false;
    if (!written) write_pdf(document, kind);
    written = true;
    const raster::PageImageOptions o = options(std::uint32_t(state.range(0)), &fonts());
    bool saved = false;
    for (auto _ : state) {
        auto images = raster::render_pages_to_png(document, o);
        if (!images.ok()) {
            state.SkipWithError(images.error().message.c_str());
            break;
        }
        benchmark::DoNotOptimize(images.value().pngs.front().data());
        if (const char* out = std::getenv("QW_RASTER_BENCH_OUT"); out != nullptr && !saved) {
            // The flag is local, so each call saves its first image and later iterations skip the
            // file write.
            saved = true;
            const std::vector<std::uint8_t>& png = images.value().pngs.front();
            const std::string name = std::string(kind) + "-" + std::to_string(state.range(0)) + ".png";
            std::ofstream((std::filesystem::path(out) / name).string(), std::ios::binary)
                .write(reinterpret_cast<const char*>(png.data()), std::streamsize(png.size()));
        }
    }
    // One iteration renders a one-page document, so iterations per second equal pages per second.
    state.counters["pages_per_s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_TextPage(benchmark::State& state) { BM_PageImages<text_page>(state, "text"); }
void BM_VectorPage(benchmark::State& state) { BM_PageImages<vector_page>(state, "vector"); }
void BM_ImagePage(benchmark::State& state) { BM_PageImages<image_page>(state, "image"); }

// Every page kind at 72, 150 and 300 dpi: CPU of the whole process (the worker threads included) beside the rate.
void page_image_args(benchmark::internal::Benchmark* b) {
    // With real time selected, the rate and the iteration count follow the wall clock. CPU time
    // summed over several threads would make a parallel render look slower than it is.
    b->Arg(72)->Arg(150)->Arg(300)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();
}

BENCHMARK(BM_TextPage)->Apply(page_image_args);
BENCHMARK(BM_VectorPage)->Apply(page_image_args);
BENCHMARK(BM_ImagePage)->Apply(page_image_args);

}  // namespace
