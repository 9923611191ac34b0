// PNG decode throughput of the engine's reader (fast and portable paths), next to libpng on the same files, and
// the writer's encode rate.
// The images are generated with a fixed seed: a noisy gradient (photo-like) and flat blocks (UI-like).

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "core/codec_paths.h"
#include "flate/zlib_compress.h"
#include "image/image.h"
#include "image/png_writer.h"

#ifdef QW_HAVE_LIBPNG
#include <png.h>
#endif
#ifdef QW_HAVE_ZLIB
#include <zlib.h>
#endif

namespace {

using Bytes = std::vector<std::uint8_t>;
namespace img = quirewell::image;

constexpr std::uint32_t kWidth = 1600, kHeight = 1200;

// Makes RGBA pixels, four bytes each, 7,680,000 bytes in all. Kind 0 is a gradient with noise in
// every colour byte; any other kind is flat blocks. Each kind has its own seed.
Bytes make_pixels(int kind) {
    std::mt19937 rng(kind == 0 ? 5 : 6);
    Bytes px(std::size_t(kWidth) * kHeight * 4);
    for (std::uint32_t y = 0; y < kHeight; ++y) {
        for (std::uint32_t x = 0; x < kWidth; ++x) {
            std::uint8_t* p = px.data() + (std::size_t(y) * kWidth + x) * 4;
            if (kind == 0) {
                // The divisors keep the sums within a byte: red reaches 1599 / 7 + 8 = 236, green
                // 247 and blue 219, so the gradient never wraps to a hard edge.
                p[0] = std::uint8_t(x / 7 + rng() % 9);
                p[1] = std::uint8_t(y / 5 + rng() % 9);
                p[2] = std::uint8_t((x + y) / 13 + rng() % 5);
                p[3] = 255;
            } else {
                // Blocks are 40 by 24 pixels, and the colours are products cut to a byte. At x =
                // 80, y = 24 the block is 2 * 31 + 17 = 79, and its red is 79 * 37 = 2923, which
                // leaves 107.
                const std::uint32_t block = (x / 40) * 31 + (y / 24) * 17;
                p[0] = std::uint8_t(block * 37);
                p[1] = std::uint8_t(block * 11);
                p[2] = std::uint8_t(block * 5);
                // Blocks with a number divisible by 5 are half transparent, so the alpha channel
                // is not constant as it is in the photo.
                p[3] = (block % 5 == 0) ? 128 : 255;
            }
        }
    }
    return px;
}

// The first call makes both images, whichever is asked for, and later calls return references to
// the same data.
const Bytes& pixels(int kind) {
    static const Bytes photo = make_pixels(0), flat = make_pixels(1);
    return kind == 0 ? photo : flat;
}

// The files come from the engine's own encoder, and both the engine and the libpng benchmark read
// them, so the two decode identical bytes.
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
    // Bytes are those of the decoded RGBA image, not of the compressed file, so the two kinds
    // compare on equal output. The 64-bit cast comes first so that the whole product is computed
    // in 64 bits.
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
    // Here the bytes are the raw pixels going in; the size of the PNG produced does not enter the
    // rate.
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(px.size()));
    state.SetLabel(label(int(state.range(0))));
}
BENCHMARK(BM_PngEncode_Quirewell)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

#ifdef QW_HAVE_LIBPNG
void BM_PngDecode_Libpng(benchmark::State& state) {
    const Bytes& file = png_file(int(state.range(0)));
    // The buffer is allocated once and reused, so the loop does not time an allocation for the
    // output.
    Bytes out(std::size_t(kWidth) * kHeight * 4);
    for (auto _ : state) {
        png_image image{};
        // libpng's simplified API requires a zeroed structure with the version set before the
        // first call.
        image.version = PNG_IMAGE_VERSION;
        if (!png_image_begin_read_from_memory(&image, file.data(), file.size())) state.SkipWithError("libpng begin");
        // Set after the header is read, because that call fills in the file's own format. Changing
        // it asks libpng to convert to 8-bit RGBA, four bytes a pixel, which is what the buffer is
        // sized for.
        image.format = PNG_FORMAT_RGBA;
        if (!png_image_finish_read(&image, nullptr, out.data(), 0, nullptr)) state.SkipWithError("libpng finish");
        benchmark::DoNotOptimize(out);
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * kWidth * kHeight * 4);
    state.SetLabel(label(int(state.range(0))));
}
BENCHMARK(BM_PngDecode_Libpng)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
#endif

// ---- Decoding by kind of image --------------------------------------------------------------------------------
// Six kinds of 2048 x 1536 image, as files written by a real encoder: bench/png_compare.py writes them with Pillow
// into the folder named by QW_BENCH_PNG_DIR (so Pillow and the engine decode the same bytes); without it the
// files are made here, filtered as libpng would and compressed by zlib (or the engine's compressor).

constexpr std::uint32_t kKindWidth = 2048, kKindHeight = 1536;
// The position is the kind number everywhere: in kKindLayouts, in the switch of synthetic_png and
// in the benchmark argument. The names are also the file names looked for in the folder. A new
// kind has to be added in all these places and in kKindCount.
constexpr const char* kKindNames[] = {"palette", "grey", "bilevel", "palette4", "rgb-photo", "rgba"};
constexpr int kKindCount = 6;

// The two header values that set the layout: the PNG colour type (0 grey, 2 RGB, 3 palette, 6
// RGBA) and the bits per sample.
struct KindLayout {
    std::uint8_t color_type, depth;
};
constexpr KindLayout kKindLayouts[] = {{3, 8}, {0, 8}, {0, 1}, {3, 4}, {2, 8}, {6, 8}};

// Takes whichever of left (a), above (b) and upper left (c) is closest to a + b - c; ties go to a,
// then b, as PNG prescribes. With a = 100, b = 110, c = 104 the estimate is 106, the distances are
// 6, 4 and 2, and c is chosen. The arithmetic is in int because the estimate can leave the byte
// range.
std::uint8_t paeth_predict(int a, int b, int c) {
    const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
    return std::uint8_t(pa <= pb && pa <= pc ? a : pb <= pc ? b : c);
}

Bytes synthetic_png(int kind) {
    const KindLayout layout = kKindLayouts[kind];
    const unsigned channels = layout.color_type == 2 ? 3 : layout.color_type == 6 ? 4 : 1;
    // Rounded up to whole bytes: 256 for the bilevel row, 1,024 for the 4-bit palette and 8,192
    // for RGBA.
    const std::size_t row_bytes = (std::size_t(kKindWidth) * channels * layout.depth + 7) / 8;
    // The distance in bytes to the pixel on the left, as the filter needs it. Depths below 8 bits
    // would give 0, and PNG uses 1 there.
    const std::size_t bpp = std::max<std::size_t>(1, channels * layout.depth / 8);
    std::mt19937 rng(77 + kind);
    Bytes raw(row_bytes * kKindHeight), filtered;
    filtered.reserve((row_bytes + 1) * kKindHeight);
    for (std::uint32_t y = 0; y < kKindHeight; ++y) {
        std::uint8_t* row = raw.data() + y * row_bytes;
        for (std::uint32_t x = 0; x < kKindWidth; ++x) {
            const std::uint32_t smooth = (x * 3 + y * 2) / 16 + rng() % 6;
            switch (kind) {
                case 0: row[x] = std::uint8_t(((x / 24) * 7 + (y / 20) * 13 + (rng() % 16 == 0)) & 0xFF); break;
                case 1: row[x] = std::uint8_t(smooth); break;
                case 2:
                    // Pixels are packed from the high bit down: x = 10 sets bit 0x20 of byte 1.
                    // The rows start zeroed, so setting bits with OR is enough.
                    if ((x / 6 + y / 11) % 3 == 0 && rng() % 3 != 0) row[x / 8] |= std::uint8_t(0x80 >> (x % 8));
                    break;
                case 3: {
                    const std::uint8_t v = std::uint8_t(((x / 40) + (y / 30)) % 16);
                    // Two pixels share a byte, the even x in the high half. The value stays below
                    // 16, so it cannot spill into its neighbour.
                    row[x / 2] |= x % 2 ? v : std::uint8_t(v << 4);
                    break;
                }
                default:
                    // The RGB and RGBA kinds. Colour channels are 40 apart and may wrap; alpha is
                    // a plain ramp that ends at (2047 + 1535) / 14 = 255, just within a byte.
                    for (unsigned c = 0; c < channels; ++c)
                        row[x * channels + c] = std::uint8_t(c == 3 ? (x + y) / 14 : smooth + c * 40);
            }
        }
        // Photo-like kinds take Paeth, the flat ones no filter: what an adaptive encoder mostly picks.
        const bool paeth_rows = kind == 1 || kind >= 4;
        // Each row starts with its filter type, 4 for Paeth and 0 for none, which is why one byte
        // per row was added to the reserved size.
        filtered.push_back(paeth_rows ? 4 : 0);
        // Prediction uses the unfiltered bytes of the row above, so raw is kept apart from
        // filtered.
        const std::uint8_t* prev = y > 0 ? row - row_bytes : nullptr;
        for (std::size_t i = 0; i < row_bytes; ++i) {
            if (!paeth_rows) {
                filtered.push_back(row[i]);
                continue;
            }
            // Neighbours outside the image count as zero, in the first row and for the first pixel
            // of each row.
            const int a = i >= bpp ? row[i - bpp] : 0, b = prev ? prev[i] : 0, c = prev && i >= bpp ? prev[i - bpp] : 0;
            // The difference is stored modulo 256: a byte of 3 predicted as 250 becomes 9, and the
            // decoder's addition wraps back to 3.
            filtered.push_back(std::uint8_t(row[i] - paeth_predict(a, b, c)));
        }
    }
#ifdef QW_HAVE_ZLIB
    // compressBound gives the worst case, so the buffer is large enough. compress2 then sets size
    // to the length written, and the buffer is cut to it.
    uLongf size = compressBound(uLong(filtered.size()));
    Bytes z(size);
    compress2(z.data(), &size, filtered.data(), uLong(filtered.size()), 6);
    z.resize(size);
#else
    const Bytes z = quirewell::flate::zlib_compress(filtered);
#endif
    Bytes file = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    // Width and height are big-endian, so 2048 is 00 00 08 00. The closing zeros are the
    // compression method, the filter method and no interlacing.
    const std::uint8_t ihdr[13] = {std::uint8_t(kKindWidth >> 24), std::uint8_t(kKindWidth >> 16),
                                   std::uint8_t(kKindWidth >> 8),  std::uint8_t(kKindWidth),
                                   std::uint8_t(kKindHeight >> 24), std::uint8_t(kKindHeight >> 16),
                                   std::uint8_t(kKindHeight >> 8),  std::uint8_t(kKindHeight),
                                   layout.depth, layout.color_type, 0, 0, 0};
    img::write_png_chunk(file, "IHDR", ihdr);
    if (layout.color_type == 3) {
        // Three bytes for each possible index: 768 at depth 8 and 48 at depth 4. No pixel can then
        // point past the palette.
        Bytes palette(3u << layout.depth);
        for (std::size_t i = 0; i < palette.size(); ++i) palette[i] = std::uint8_t(i * 67 + 13);
        img::write_png_chunk(file, "PLTE", palette);
    }
    img::write_png_chunk(file, "IDAT", z);
    img::write_png_chunk(file, "IEND", {});
    return file;
}

// Loads or makes all six files on the first call. The environment variable is read only then, and
// it decides the source for the whole set.
const Bytes& kind_file(int kind) {
    static const std::vector<Bytes> files = [] {
        std::vector<Bytes> out;
        const char* dir = std::getenv("QW_BENCH_PNG_DIR");
        for (int k = 0; k < kKindCount; ++k) {
            if (dir == nullptr) {
                out.push_back(synthetic_png(k));
                continue;
            }
            std::ifstream in(std::string(dir) + "/" + kKindNames[k] + ".png", std::ios::binary);
            // A file that cannot be opened adds an empty entry, so the positions still match the
            // kind numbers.
            out.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
        return out;
    }();
    return files[std::size_t(kind)];
}

// The file is fetched before the paths are forced, so making it does not run under the setting
// being measured.
void decode_kind(benchmark::State& state, quirewell::core::CodecPaths paths) {
    const int kind = int(state.range(0));
    const Bytes& file = kind_file(kind);
    quirewell::core::force_codec_paths(paths);
    std::size_t pixels = 0;
    for (auto _ : state) {
        auto image = img::decode_image_bytes(file, img::ImageKind::Png);
        if (!image.ok()) {
            state.SkipWithError(image.error().display().c_str());
            // Leaves the loop rather than the function, so that the codec paths are still set back
            // below.
            break;
        }
        pixels = std::size_t(image.value().width) * image.value().height;
        benchmark::DoNotOptimize(image);
    }
    // The forced setting outlasts this function, so it is put back to Fast for the benchmarks that
    // follow a portable run.
    quirewell::core::force_codec_paths(quirewell::core::CodecPaths::Fast);
    // Items are pixels, so kinds with different numbers of bits per pixel can be compared.
    state.SetItemsProcessed(std::int64_t(state.iterations()) * std::int64_t(pixels));
    state.SetLabel(kKindNames[kind]);
}

void BM_PngDecodeKind_Quirewell(benchmark::State& state) { decode_kind(state, quirewell::core::CodecPaths::Fast); }
void BM_PngDecodeKind_QuirewellPortable(benchmark::State& state) {
    decode_kind(state, quirewell::core::CodecPaths::Portable);
}
// DenseRange includes both ends, hence the count minus one.
BENCHMARK(BM_PngDecodeKind_Quirewell)->DenseRange(0, kKindCount - 1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PngDecodeKind_QuirewellPortable)->DenseRange(0, kKindCount - 1)->Unit(benchmark::kMillisecond);

#ifdef QW_HAVE_LIBPNG
void BM_PngDecodeKind_Libpng(benchmark::State& state) {
    const int kind = int(state.range(0));
    const Bytes& file = kind_file(kind);
    Bytes out;
    for (auto _ : state) {
        png_image image{};
        image.version = PNG_IMAGE_VERSION;
        if (!png_image_begin_read_from_memory(&image, file.data(), file.size())) state.SkipWithError("libpng begin");
        image.format = PNG_FORMAT_RGBA;
        // The size depends on the format, so this must come after the format is set. It is 2048 *
        // 1536 * 4 = 12,582,912 bytes for these images, allocated in the first iteration and
        // reused.
        out.resize(PNG_IMAGE_SIZE(image));
        if (!png_image_finish_read(&image, nullptr, out.data(), 0, nullptr)) state.SkipWithError("libpng finish");
        benchmark::DoNotOptimize(out);
    }
    // Takes the pixel count from the constants, so files from the folder must be 2048 x 1536 for
    // this rate to hold; decode_kind reads the size from the decoded image.
    state.SetItemsProcessed(std::int64_t(state.iterations()) * kKindWidth * kKindHeight);
    state.SetLabel(kKindNames[kind]);
}
BENCHMARK(BM_PngDecodeKind_Libpng)->DenseRange(0, kKindCount - 1)->Unit(benchmark::kMillisecond);
#endif

}  // namespace
