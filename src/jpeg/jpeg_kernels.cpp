// The portable reconstruction kernels and the choice between them and the AVX2 ones.

#include "jpeg/jpeg_kernels.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <numbers>

#include "core/codec_paths.h"

namespace quirewell::jpeg {

const JpegCosines& jpeg_cosines() {
    static const JpegCosines table = [] {
        JpegCosines t{};
        for (int x = 0; x < 8; ++x) {
            for (int u = 0; u < 8; ++u) {
                const double scale = u == 0 ? 1.0 / std::sqrt(2.0) : 1.0;
                t.cos[x][u] = scale * std::cos(double((2 * x + 1) * u) * std::numbers::pi / 16.0);
                t.by_u[u][x] = t.cos[x][u];
            }
        }
        return t;
    }();
    return table;
}

// The transform is separable: a horizontal pass over every row of coefficients, then a vertical pass over the
// results. Zero coefficients add exactly nothing to a sum (the order of the other terms is kept), so the
// horizontal pass visits only the non-zero ones and the vertical pass only the rows that have any. A block with
// only a DC coefficient takes its one value directly.
void inverse_dct_portable(const std::int32_t* block, const std::uint16_t* q, std::uint8_t* out, std::size_t stride) {
    bool ac_zero = true;
    for (int i = 1; i < 64 && ac_zero; ++i) ac_zero = block[i] == 0;
    if (ac_zero) {
        const std::uint8_t value = jpeg_clamp_round(double(std::int64_t(block[0]) * q[0]) / 8.0 + 128.0);
        for (int y = 0; y < 8; ++y) std::fill_n(out + std::size_t(y) * stride, 8, value);
        return;
    }
    const JpegCosines& cos = jpeg_cosines();
    // Horizontal pass: rows[v][x] = sum over u of C(u) cos(..x..u) F(u, v) Q(u, v).
    double rows[8][8];
    int live[8];
    int live_count = 0;
    for (int v = 0; v < 8; ++v) {
        double f[8];
        int us[8];
        int count = 0;
        for (int u = 0; u < 8; ++u) {
            const std::int32_t coefficient = block[v * 8 + u];
            if (coefficient == 0) continue;
            us[count] = u;
            f[count++] = double(std::int64_t(coefficient) * q[std::size_t(v * 8 + u)]);
        }
        if (count == 0) continue;
        live[live_count++] = v;
        for (int x = 0; x < 8; ++x) {
            double sum = 0.0;
            for (int i = 0; i < count; ++i) sum += cos.cos[x][us[i]] * f[i];
            rows[v][x] = sum;
        }
    }
    for (int y = 0; y < 8; ++y) {
        double sums[8] = {0, 0, 0, 0, 0, 0, 0, 0};
        for (int i = 0; i < live_count; ++i) {
            const int v = live[i];
            const double c = cos.cos[y][v];
            for (int x = 0; x < 8; ++x) sums[x] += c * rows[v][x];
        }
        for (int x = 0; x < 8; ++x) {
            out[std::size_t(y) * stride + std::size_t(x)] = jpeg_clamp_round(0.25 * sums[x] + 128.0);
        }
    }
}

namespace {

// The YCbCr -> RGB terms, tabulated per sample value. R and B depend on two samples each and are tabulated
// whole (Y x Cr and Y x Cb, 64 KiB each); G keeps its terms per sample value. Every entry is the formula
// evaluated in double precision, so the tables change no result.
struct YccTables {
    std::uint8_t r[256][256];  // [Y][Cr]
    std::uint8_t b[256][256];  // [Y][Cb]
    double cb_g[256];
    double cr_g[256];
};

const YccTables& ycc_tables() {
    static const std::unique_ptr<const YccTables> tables = [] {
        auto t = std::make_unique<YccTables>();
        for (int i = 0; i < 256; ++i) {
            t->cb_g[i] = 0.344136 * double(i - 128);
            t->cr_g[i] = 0.714136 * double(i - 128);
        }
        for (int y = 0; y < 256; ++y) {
            for (int c = 0; c < 256; ++c) {
                t->r[y][c] = jpeg_clamp_round(double(y) + 1.402 * double(c - 128));
                t->b[y][c] = jpeg_clamp_round(double(y) + 1.772 * double(c - 128));
            }
        }
        return std::unique_ptr<const YccTables>(std::move(t));
    }();
    return *tables;
}

}  // namespace

void ycc_to_rgba_portable(const std::uint8_t* y, const std::uint8_t* cb, const std::uint8_t* cr, std::uint8_t* rgba,
                          std::size_t width) {
    const YccTables& t = ycc_tables();
    for (std::size_t x = 0; x < width; ++x, rgba += 4) {
        rgba[0] = t.r[y[x]][cr[x]];
        rgba[1] = jpeg_clamp_round(double(y[x]) - t.cb_g[cb[x]] - t.cr_g[cr[x]]);
        rgba[2] = t.b[y[x]][cb[x]];
        rgba[3] = 255;
    }
}

void blend_rows_portable(const std::uint8_t* row0, const std::uint8_t* row1, int w, std::uint16_t* columns,
                         std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) columns[i] = std::uint16_t((16 - w) * row0[i] + w * row1[i]);
}

void double_row_portable(const std::uint16_t* c, std::uint8_t* out, std::size_t width) {
    const std::size_t pairs = width / 2;
    for (std::size_t k = 0; k < pairs; ++k) {
        out[2 * k] = std::uint8_t((4 * c[std::ptrdiff_t(k) - 1] + 12 * c[k] + 128) >> 8);
        out[2 * k + 1] = std::uint8_t((12 * c[k] + 4 * c[k + 1] + 128) >> 8);
    }
    if (width % 2 != 0) out[2 * pairs] = std::uint8_t((4 * c[std::ptrdiff_t(pairs) - 1] + 12 * c[pairs] + 128) >> 8);
}

std::uint64_t nonzero_mask_portable(const std::int32_t* block) {
    std::uint64_t mask = 0;
    for (int i = 0; i < 64; ++i) mask |= std::uint64_t(block[i] != 0) << i;
    return mask;
}

const JpegKernels& jpeg_portable_kernels() {
    static const JpegKernels kernels{inverse_dct_portable, ycc_to_rgba_portable, blend_rows_portable,
                                     double_row_portable, nonzero_mask_portable};
    return kernels;
}

const JpegKernels* jpeg_avx2_kernels() {
#if defined(__x86_64__)
    static const bool available = __builtin_cpu_supports("avx2");
    static const JpegKernels kernels{inverse_dct_avx2, ycc_to_rgba_avx2, blend_rows_avx2, double_row_avx2,
                                     nonzero_mask_avx2};
    return available ? &kernels : nullptr;
#else
    return nullptr;
#endif
}

const JpegKernels& jpeg_kernels() {
    if (core::codec_paths() == core::CodecPaths::Portable) return jpeg_portable_kernels();
    const JpegKernels* avx2 = jpeg_avx2_kernels();
    return avx2 != nullptr ? *avx2 : jpeg_portable_kernels();
}

}  // namespace quirewell::jpeg
