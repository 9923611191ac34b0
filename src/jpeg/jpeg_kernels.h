#pragma once

// The per-block and per-row work of the JPEG reconstruction: the double-precision inverse transform and the
// YCbCr -> RGBA conversion, each in a portable form and, on x86-64 processors that have them, in AVX2 form.
// Both forms give the same bytes for every input; the vector ones only compute the same sums faster. Which one
// runs is decided once per image (core::codec_paths() and the processor). Not used outside this module.

#include <cstddef>
#include <cstdint>

namespace quirewell::jpeg {

// cos[x][u] = C(u) cos((2x + 1) u pi / 16), C(0) = 1/sqrt(2), C(u) = 1 otherwise; by_u[u][x] is the same table
// transposed, so that one row of it is the eight x values of one frequency.
struct JpegCosines {
    double cos[8][8];
    double by_u[8][8];
};
const JpegCosines& jpeg_cosines();

// Rounds half away from zero and clamps to 0..255: the same result as std::round followed by clamping, without
// the library call. Inside [0.5, 254.5) the truncation and the difference v - i are exact.
inline std::uint8_t jpeg_clamp_round(double value) {
    if (!(value >= 0.5)) return 0;
    if (value >= 254.5) return 255;
    const int i = int(value);
    return std::uint8_t(i + (value - double(i) >= 0.5 ? 1 : 0));
}

// Inverse-transforms one block (64 coefficients in natural order, dequantised by `quant`) into an 8x8 area of
// `out` with row stride `stride`.
using JpegInverseDct = void (*)(const std::int32_t* block, const std::uint16_t* quant, std::uint8_t* out,
                                std::size_t stride);
// Converts `width` YCbCr samples to RGBA pixels (alpha 255).
using JpegYccRow = void (*)(const std::uint8_t* y, const std::uint8_t* cb, const std::uint8_t* cr,
                            std::uint8_t* rgba, std::size_t width);

// Blends two sample rows with weights in sixteenths: columns[i] = (16 - w) row0[i] + w row1[i], i < count.
using JpegBlendRows = void (*)(const std::uint8_t* row0, const std::uint8_t* row1, int w, std::uint16_t* columns,
                               std::size_t count);
// Doubles the horizontal resolution of a blended row: out[2k] = (4 c[k-1] + 12 c[k] + 128) >> 8 and
// out[2k+1] = (12 c[k] + 4 c[k+1] + 128) >> 8 for 2k, 2k+1 < width; `columns` points at c[0] and c[-1] and
// c[(width + 1) / 2] are readable.
using JpegDoubleRow = void (*)(const std::uint16_t* columns, std::uint8_t* out, std::size_t width);

// The natural positions of a block's non-zero coefficients as a bit mask.
using JpegNonzeroMask = std::uint64_t (*)(const std::int32_t* block);

struct JpegKernels {
    JpegInverseDct inverse_dct;
    JpegYccRow ycc_to_rgba;
    JpegBlendRows blend_rows;
    JpegDoubleRow double_row;
    JpegNonzeroMask nonzero_mask;
};

// The kernels for the next image: the AVX2 ones when the processor has AVX2 and the codecs are not held to
// their portable paths, else the portable ones.
const JpegKernels& jpeg_kernels();
const JpegKernels& jpeg_portable_kernels();
// The AVX2 kernels, or nullptr where the processor (or the build target) lacks them.
const JpegKernels* jpeg_avx2_kernels();

void inverse_dct_portable(const std::int32_t* block, const std::uint16_t* quant, std::uint8_t* out,
                          std::size_t stride);
void ycc_to_rgba_portable(const std::uint8_t* y, const std::uint8_t* cb, const std::uint8_t* cr, std::uint8_t* rgba,
                          std::size_t width);

void blend_rows_portable(const std::uint8_t* row0, const std::uint8_t* row1, int w, std::uint16_t* columns,
                         std::size_t count);
void double_row_portable(const std::uint16_t* columns, std::uint8_t* out, std::size_t width);
std::uint64_t nonzero_mask_portable(const std::int32_t* block);

#if defined(__x86_64__)
void blend_rows_avx2(const std::uint8_t* row0, const std::uint8_t* row1, int w, std::uint16_t* columns,
                     std::size_t count);
void double_row_avx2(const std::uint16_t* columns, std::uint8_t* out, std::size_t width);
std::uint64_t nonzero_mask_avx2(const std::int32_t* block);
void inverse_dct_avx2(const std::int32_t* block, const std::uint16_t* quant, std::uint8_t* out, std::size_t stride);
void ycc_to_rgba_avx2(const std::uint8_t* y, const std::uint8_t* cb, const std::uint8_t* cr, std::uint8_t* rgba,
                      std::size_t width);
#endif

}  // namespace quirewell::jpeg
