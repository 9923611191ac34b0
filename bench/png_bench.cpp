// PNG decode throughput of the engine's reader, next to libpng on the same files, and the writer's encode rate.
// The images are generated with a fixed seed: a noisy gradient (photo-like) and flat blocks (UI-like).

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "image_native/image.h"
#include "image_native/png_writer.h"

#ifdef QW_HAVE_LIBPNG
#include <png.h>
#endif

namespace {

using Bytes = std::vector<std::uint8_t>;
namespace img = quirewell::image_native;

constexpr std::uint32_t kWidth = 1600, kHeight = 1200;

Bytes make_pixels(int kind) {
    std::mt19937 rng(kind == 0 ? 5 : 6);
    Bytes px(std::size_t(kWidth) * kHeight * 4);
    for (std::uint32_t y = 0; y < kHeight; ++y) {
        for (std::uint32_t x = 0; x < kWidth; ++x) {
            std::uint8_t* p = px.data() + (std::size_t(y) * kWidth + x) * 4;
            if (kind == 0) {
                p[0] = std::uint8_t(x / 7 + rng() % 9);
                p[1] = std::uint8_t(y / 5 + rng() % 9);
                p[2] = std::uint8_t((x + y) / 13 + rng() % 5);
                p[3] = 255;
            } else {
                const std::uint32_t block = (x / 40) * 31 + (y / 24) * 17;
                p[0] = std::uint8_t(block * 37);
                p[1] = std::uint8_t(block * 11);
                p[2] = std::uint8_t(block * 5);
                p[3] = (block % 5 == 0) ? 128 : 255;
            }
        }
    }
    return px;
}

const Bytes& pixels(int kind) {
    static const Bytes photo = make_pixels(0), flat = make_pixels(1);
    return kind == 0 ? photo : flat;
}

const Bytes& png_file(int kind) {
    static const Bytes photo = img::encode_png_rgba(pixels(0), kWidth, kHeight).value();
    static const Bytes flat = img::encode_png_rgba(pixels(1), kWidth, kHeight).value();
    return kind == 0 ? photo : flat;
}

const char* label(int kind) { return kind == 0 ? "photo-1600x1200" : "flat-1600x1200"; }

void BM_PngDecode_Quirewell(benchmark::State& state) {
    const Bytes& file = png_file(int(state.range(0)));
    for (auto _ : state) {
        auto image = img::decode_image(file);
        if (!image.ok()) state.SkipWithError("decode failed");
        benchmark::DoNotOptimize(image);
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * kWidth * kHeight * 4);
    state.SetLabel(label(int(state.range(0))));
}
BENCHMARK(BM_PngDecode_Quirewell)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_PngEncode_Quirewell(benchmark::State& state) {
    const Bytes& px = pixels(int(state.range(0)));
    for (auto _ : state) {
        auto file = img::encode_png_rgba(px, kWidth, kHeight);
        benchmark::DoNotOptimize(file);
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(px.size()));
    state.SetLabel(label(int(state.range(0))));
}
BENCHMARK(BM_PngEncode_Quirewell)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

#ifdef QW_HAVE_LIBPNG
void BM_PngDecode_Libpng(benchmark::State& state) {
    const Bytes& file = png_file(int(state.range(0)));
    Bytes out(std::size_t(kWidth) * kHeight * 4);
    for (auto _ : state) {
        png_image image{};
        image.version = PNG_IMAGE_VERSION;
        if (!png_image_begin_read_from_memory(&image, file.data(), file.size())) state.SkipWithError("libpng begin");
        image.format = PNG_FORMAT_RGBA;
        if (!png_image_finish_read(&image, nullptr, out.data(), 0, nullptr)) state.SkipWithError("libpng finish");
        benchmark::DoNotOptimize(out);
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * kWidth * kHeight * 4);
    state.SetLabel(label(int(state.range(0))));
}
BENCHMARK(BM_PngDecode_Libpng)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
#endif

}  // namespace
