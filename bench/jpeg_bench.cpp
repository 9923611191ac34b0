// JPEG decoding throughput (input bytes per second) of our decoder on its fast and its portable paths, next to
// libjpeg-turbo's when it is found.
//
// Two sets of inputs: the small scenes under tests/fixtures/jpeg, and the 12-megapixel photographs that
// bench/jpeg_images.py writes (baseline 4:2:0, 4:4:4, 4:2:2 and progressive 4:2:0) into the folder named by
// QW_JPEG_BENCH_DIR; bench/jpeg_compare.py makes them, runs this program and times Pillow on the same files.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/codec_paths.h"
#include "jpeg/jpeg_decoder.h"

#ifdef QW_HAVE_LIBJPEG
#include <jpeglib.h>
#endif

namespace {

using quirewell::core::CodecPaths;

// A file that can't be opened yields an empty vector, because an iterator over a failed stream
// already equals the end iterator that {} makes. Callers take empty to mean missing.
std::vector<std::uint8_t> read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Names starting with "photo-12mp" come from the folder in QW_JPEG_BENCH_DIR; other names are
// looked up in the source tree, so the small scenes need no setup.
std::vector<std::uint8_t> load_input(const char* name) {
    const std::string file(name);
    if (file.starts_with("photo-12mp")) {
        const char* dir = std::getenv("QW_JPEG_BENCH_DIR");
        // An empty variable counts as unset; otherwise the path would become "/photo-12mp-..." at
        // the file system root.
        if (dir == nullptr || *dir == '\0') return {};
        return read_file(std::string(dir) + "/" + file);
    }
    return read_file(std::string(QW_SOURCE_DIR) + "/tests/fixtures/jpeg/" + file);
}

// Reading happens before the timed loop, so only decoding is measured. The chosen paths stay
// forced for the whole loop and Fast is put back afterwards.
void decode_with(benchmark::State& state, const char* name, CodecPaths paths) {
    const std::vector<std::uint8_t> input = load_input(name);
    if (input.empty()) {
        state.SkipWithError("input missing (12-megapixel inputs: set QW_JPEG_BENCH_DIR, see bench/jpeg_compare.py)");
        return;
    }
    quirewell::core::force_codec_paths(paths);
    std::uint64_t pixels = 0;
    for (auto _ : state) {
        auto image = quirewell::jpeg::decode_jpeg(input);
        if (!image.ok()) {
            state.SkipWithError(image.error().message.c_str());
            // SkipWithError doesn't leave the loop by itself. Breaking, rather than returning,
            // still reaches the call below that restores the Fast paths.
            break;
        }
        // Width is widened first so that the product is computed in 64 bits.
        pixels = std::uint64_t(image.value().width) * image.value().height;
        benchmark::DoNotOptimize(image.value().pixels.data());
    }
    quirewell::core::force_codec_paths(CodecPaths::Fast);
    // Counts compressed input bytes, so bytes per second depend on how strongly a file is
    // compressed; Mpixel/s below does not use the file size.
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(input.size()));
    // kIsRate divides the total by the elapsed time: a 512x384 image has 196,608 pixels, so 1,000
    // iterations in 0.5 s give about 393 Mpixel/s.
    state.counters["Mpixel/s"] =
        benchmark::Counter(double(pixels) * double(state.iterations()) / 1e6, benchmark::Counter::kIsRate);
}

void BM_Quirewell(benchmark::State& state, const char* name) { decode_with(state, name, CodecPaths::Fast); }
void BM_QuirewellPortable(benchmark::State& state, const char* name) {
    decode_with(state, name, CodecPaths::Portable);
}

#ifdef QW_HAVE_LIBJPEG
// libjpeg-turbo with its defaults (integer transform, fancy upsampling), to RGB.
void BM_Libjpeg(benchmark::State& state, const char* name) {
    const std::vector<std::uint8_t> input = load_input(name);
    if (input.empty()) {
        state.SkipWithError("input missing (12-megapixel inputs: set QW_JPEG_BENCH_DIR, see bench/jpeg_compare.py)");
        return;
    }
    std::vector<std::uint8_t> pixels;
    for (auto _ : state) {
        jpeg_decompress_struct info;
        jpeg_error_mgr errors;
        // The error handler must be in place before jpeg_create_decompress, which can already
        // report errors through it.
        info.err = jpeg_std_error(&errors);
        jpeg_create_decompress(&info);
        jpeg_mem_src(&info, input.data(), static_cast<unsigned long>(input.size()));
        jpeg_read_header(&info, TRUE);
        // Must sit between reading the header, which sets num_components and a default output
        // space, and starting decompression, which fixes the output format.
        info.out_color_space = info.num_components == 1 ? JCS_GRAYSCALE : JCS_RGB;
        jpeg_start_decompress(&info);
        // The output dimensions are valid only after jpeg_start_decompress. A row 512 pixels wide
        // takes 1,536 bytes in RGB and 512 in grey.
        const std::size_t stride = std::size_t(info.output_width) * std::size_t(info.output_components);
        pixels.resize(stride * info.output_height);
        while (info.output_scanline < info.output_height) {
            // jpeg_read_scanlines advances output_scanline, which both selects the next row here
            // and ends the loop.
            JSAMPROW row = pixels.data() + stride * info.output_scanline;
            jpeg_read_scanlines(&info, &row, 1);
        }
        jpeg_finish_decompress(&info);
        jpeg_destroy_decompress(&info);
        benchmark::DoNotOptimize(pixels.data());
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(input.size()));
}
#endif

}  // namespace

BENCHMARK_CAPTURE(BM_Quirewell, baseline_420, "scene-512x384-420.jpg");
BENCHMARK_CAPTURE(BM_Quirewell, progressive_420, "scene-512x384-420-progressive.jpg");
BENCHMARK_CAPTURE(BM_Quirewell, grey, "scene-512x384-grey.jpg");
#ifdef QW_HAVE_LIBJPEG
BENCHMARK_CAPTURE(BM_Libjpeg, baseline_420, "scene-512x384-420.jpg");
BENCHMARK_CAPTURE(BM_Libjpeg, progressive_420, "scene-512x384-420-progressive.jpg");
BENCHMARK_CAPTURE(BM_Libjpeg, grey, "scene-512x384-grey.jpg");
#endif

// UseRealTime bases the rates on wall-clock time instead of CPU time.
#define QW_JPEG_12MP(fn, label, file) BENCHMARK_CAPTURE(fn, label, file)->Unit(benchmark::kMillisecond)->UseRealTime()
QW_JPEG_12MP(BM_Quirewell, 12mp_baseline_420, "photo-12mp-420.jpg");
QW_JPEG_12MP(BM_Quirewell, 12mp_baseline_444, "photo-12mp-444.jpg");
QW_JPEG_12MP(BM_Quirewell, 12mp_baseline_422, "photo-12mp-422.jpg");
QW_JPEG_12MP(BM_Quirewell, 12mp_progressive_420, "photo-12mp-420-progressive.jpg");
// The portable paths run on the same four photographs as the fast ones, so each pair of results
// differs only in the forced paths.
QW_JPEG_12MP(BM_QuirewellPortable, 12mp_baseline_420, "photo-12mp-420.jpg");
QW_JPEG_12MP(BM_QuirewellPortable, 12mp_baseline_444, "photo-12mp-444.jpg");
QW_JPEG_12MP(BM_QuirewellPortable, 12mp_baseline_422, "photo-12mp-422.jpg");
QW_JPEG_12MP(BM_QuirewellPortable, 12mp_progressive_420, "photo-12mp-420-progressive.jpg");
#ifdef QW_HAVE_LIBJPEG
QW_JPEG_12MP(BM_Libjpeg, 12mp_baseline_420, "photo-12mp-420.jpg");
QW_JPEG_12MP(BM_Libjpeg, 12mp_baseline_444, "photo-12mp-444.jpg");
QW_JPEG_12MP(BM_Libjpeg, 12mp_baseline_422, "photo-12mp-422.jpg");
QW_JPEG_12MP(BM_Libjpeg, 12mp_progressive_420, "photo-12mp-420-progressive.jpg");
#endif
