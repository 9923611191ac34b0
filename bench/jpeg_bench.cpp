// JPEG decoding throughput (input bytes per second) of our decoder, next to libjpeg-turbo's when it is found.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "jpeg_native/jpeg_decoder.h"

#ifdef QW_HAVE_LIBJPEG
#include <jpeglib.h>
#endif

namespace {

std::vector<std::uint8_t> load_fixture(const std::string& name) {
    std::ifstream in(std::string(QW_SOURCE_DIR) + "/tests/fixtures/jpeg_native/" + name, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

void BM_Quirewell(benchmark::State& state, const char* name) {
    const std::vector<std::uint8_t> input = load_fixture(name);
    if (input.empty()) {
        state.SkipWithError("fixture missing");
        return;
    }
    for (auto _ : state) {
        auto image = quirewell::jpeg_native::decode_jpeg(input);
        if (!image.ok()) {
            state.SkipWithError(image.error().message.c_str());
            return;
        }
        benchmark::DoNotOptimize(image.value().pixels.data());
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(input.size()));
}

#ifdef QW_HAVE_LIBJPEG
// libjpeg-turbo with its defaults (integer transform, fancy upsampling), to RGB.
void BM_Libjpeg(benchmark::State& state, const char* name) {
    const std::vector<std::uint8_t> input = load_fixture(name);
    if (input.empty()) {
        state.SkipWithError("fixture missing");
        return;
    }
    std::vector<std::uint8_t> pixels;
    for (auto _ : state) {
        jpeg_decompress_struct info;
        jpeg_error_mgr errors;
        info.err = jpeg_std_error(&errors);
        jpeg_create_decompress(&info);
        jpeg_mem_src(&info, input.data(), static_cast<unsigned long>(input.size()));
        jpeg_read_header(&info, TRUE);
        info.out_color_space = info.num_components == 1 ? JCS_GRAYSCALE : JCS_RGB;
        jpeg_start_decompress(&info);
        const std::size_t stride = std::size_t(info.output_width) * std::size_t(info.output_components);
        pixels.resize(stride * info.output_height);
        while (info.output_scanline < info.output_height) {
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
