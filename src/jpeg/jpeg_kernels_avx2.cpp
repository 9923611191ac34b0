// AVX2 forms of the reconstruction kernels, compiled for that instruction set function by function and only
// called when the processor reports it. They evaluate exactly the double-precision expressions of the portable
// kernels, term by term in the same order, four lanes at a time:
// - the transform computes every row of a block as eight columns at once. Where the portable form skips a zero
//   coefficient this one may add its product, which is +0 or -0; adding a signed zero leaves any non-zero sum
//   unchanged and a zero sum zero, and the sign of a zero sum is lost in the final + 128, so every sample is
//   the same;
// - the conversion evaluates the formulas the portable tables hold, in the same order of operations;
// - rounding (half away from zero, clamped to 0..255) is floor(v + 0.5), which equals it for every value these
//   kernels can produce (see store8_rounded).

#include "jpeg/jpeg_kernels.h"

#if defined(__x86_64__)

#include <immintrin.h>

#define QW_AVX2 __attribute__((target("avx2")))

namespace quirewell::jpeg {
namespace {

// Eight transform values (two groups of four) to eight bytes, rounded half away from zero and clamped to
// [0, 255] as floor(v + 0.5). For v >= 0.5 that is the same: v and v + 0.5 share a binade, where adding 0.5 is
// exact, or v + 0.5 lies just above a power of two, whose floor it keeps. Below 0.5 the floor is 0 except for
// the one double v = 0.5 - 2^-54, where v + 0.5 rounds up to 1; the transform cannot produce it, as its value
// 128 + s/4 is exact when it falls in [0.25, 0.5) and then a multiple of 2^-46.
// The truncation of v + 0.5 does the floor's work: it equals the floor wherever that is not negative, a
// negative one becomes 0 in the unsigned saturation, and capping at 256 keeps large values inside the
// conversion's range (they saturate to 255). The values are finite: the sums are bounded by the 32-bit
// coefficients.
QW_AVX2 inline void store8_rounded(__m256d lo, __m256d hi, std::uint8_t* out) {
    const __m256d half = _mm256_set1_pd(0.5);
    const __m256d cap = _mm256_set1_pd(256.0);
    const __m128i lo32 = _mm256_cvttpd_epi32(_mm256_min_pd(_mm256_add_pd(lo, half), cap));
    const __m128i hi32 = _mm256_cvttpd_epi32(_mm256_min_pd(_mm256_add_pd(hi, half), cap));
    const __m128i words = _mm_packs_epi32(lo32, hi32);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_packus_epi16(words, words));
}

}  // namespace

QW_AVX2 void inverse_dct_avx2(const std::int32_t* block, const std::uint16_t* q, std::uint8_t* out,
                              std::size_t stride) {
    __m256i rows_in[8];
    for (int v = 0; v < 8; ++v) rows_in[v] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(block + v * 8));
    __m256i any_ac = _mm256_blend_epi32(rows_in[0], _mm256_setzero_si256(), 1);  // all but the DC coefficient
    for (int v = 1; v < 8; ++v) any_ac = _mm256_or_si256(any_ac, rows_in[v]);
    if (_mm256_testz_si256(any_ac, any_ac)) {
        const std::uint8_t value = jpeg_clamp_round(double(std::int64_t(block[0]) * q[0]) / 8.0 + 128.0);
        const __m128i fill = _mm_set1_epi8(char(value));
        for (int y = 0; y < 8; ++y) _mm_storel_epi64(reinterpret_cast<__m128i*>(out + std::size_t(y) * stride), fill);
        return;
    }
    const JpegCosines& cos = jpeg_cosines();
    // Horizontal pass: row v, columns x = 0..3 and 4..7, summed over the non-zero coefficients in order of u.
    __m256d rows_lo[8];
    __m256d rows_hi[8];
    int live[8];
    int live_count = 0;
    for (int v = 0; v < 8; ++v) {
        const __m256i row = rows_in[v];
        const int zero_mask = _mm256_movemask_ps(_mm256_castsi256_ps(_mm256_cmpeq_epi32(row, _mm256_setzero_si256())));
        const int nonzero = ~zero_mask & 0xFF;
        if (nonzero == 0) continue;
        // Coefficient x quantiser: both are whole numbers well inside 2^31 and 2^16, so the double product is
        // exact and equals the 64-bit integer product converted.
        const __m256i quant = _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(q + v * 8)));
        alignas(32) double f[8];
        _mm256_store_pd(f, _mm256_mul_pd(_mm256_cvtepi32_pd(_mm256_castsi256_si128(row)),
                                         _mm256_cvtepi32_pd(_mm256_castsi256_si128(quant))));
        _mm256_store_pd(f + 4, _mm256_mul_pd(_mm256_cvtepi32_pd(_mm256_extracti128_si256(row, 1)),
                                             _mm256_cvtepi32_pd(_mm256_extracti128_si256(quant, 1))));
        // The non-zero coefficients in order of u, the first product starting the sums.
        int u = __builtin_ctz(unsigned(nonzero));
        __m256d fu = _mm256_broadcast_sd(f + u);
        __m256d lo = _mm256_mul_pd(_mm256_loadu_pd(cos.by_u[u]), fu);
        __m256d hi = _mm256_mul_pd(_mm256_loadu_pd(cos.by_u[u] + 4), fu);
        for (unsigned rest = unsigned(nonzero) & (unsigned(nonzero) - 1); rest != 0; rest &= rest - 1) {
            u = __builtin_ctz(rest);
            fu = _mm256_broadcast_sd(f + u);
            lo = _mm256_add_pd(lo, _mm256_mul_pd(_mm256_loadu_pd(cos.by_u[u]), fu));
            hi = _mm256_add_pd(hi, _mm256_mul_pd(_mm256_loadu_pd(cos.by_u[u] + 4), fu));
        }
        rows_lo[live_count] = lo;
        rows_hi[live_count] = hi;
        live[live_count++] = v;
    }
    // Vertical pass over the live rows in order, then 0.25 x sum + 128, rounded and clamped.
    const __m256d quarter = _mm256_set1_pd(0.25);
    const __m256d bias = _mm256_set1_pd(128.0);
    for (int y = 0; y < 8; ++y) {
        __m256d c = _mm256_broadcast_sd(&cos.cos[y][live[0]]);
        __m256d lo = _mm256_mul_pd(c, rows_lo[0]);
        __m256d hi = _mm256_mul_pd(c, rows_hi[0]);
        for (int i = 1; i < live_count; ++i) {
            c = _mm256_broadcast_sd(&cos.cos[y][live[i]]);
            lo = _mm256_add_pd(lo, _mm256_mul_pd(c, rows_lo[i]));
            hi = _mm256_add_pd(hi, _mm256_mul_pd(c, rows_hi[i]));
        }
        store8_rounded(_mm256_add_pd(_mm256_mul_pd(quarter, lo), bias), _mm256_add_pd(_mm256_mul_pd(quarter, hi), bias),
                       out + std::size_t(y) * stride);
    }
}

namespace {

// Eight samples as single-precision whole numbers.
QW_AVX2 inline __m256 load8(const std::uint8_t* p) {
    std::int64_t bytes;
    __builtin_memcpy(&bytes, p, 8);
    return _mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(_mm_cvtsi64_si128(bytes)));
}

// floor(v + 0.5) clamped to [0, 255], as 32-bit integers: the clamp to [0, 255.5] first leaves truncation to do
// the floor's work.
QW_AVX2 inline __m256i round_ps(__m256 v) {
    const __m256 shifted = _mm256_add_ps(v, _mm256_set1_ps(0.5f));
    return _mm256_cvttps_epi32(_mm256_min_ps(_mm256_max_ps(shifted, _mm256_setzero_ps()), _mm256_set1_ps(255.5f)));
}

}  // namespace

// Eight pixels at a time in single precision. R = Y + 1.402 (Cr - 128) and B = Y + 1.772 (Cb - 128), rounded in
// single precision, give the double-precision bytes for every (Y, C) pair. G = (Y - 0.344136 (Cb - 128)) -
// 0.714136 (Cr - 128) does too except within a few single-precision steps of a half, where the two precisions
// can round apart: a group of eight with any G that close (about one in five hundred) takes its G from the
// double-precision formula instead. The tests check every (Y, Cb, Cr) triple.
QW_AVX2 void ycc_to_rgba_avx2(const std::uint8_t* y, const std::uint8_t* cb, const std::uint8_t* cr,
                              std::uint8_t* rgba, std::size_t width) {
    const __m256 centre = _mm256_set1_ps(128.0f);
    const __m256 near = _mm256_set1_ps(1.0f / 1024.0f);
    const __m256 far = _mm256_set1_ps(1.0f - 1.0f / 1024.0f);
    std::size_t x = 0;
    for (; x + 8 <= width; x += 8) {
        const __m256 yf = load8(y + x);
        const __m256 cbf = _mm256_sub_ps(load8(cb + x), centre);
        const __m256 crf = _mm256_sub_ps(load8(cr + x), centre);
        const __m256i r = round_ps(_mm256_add_ps(yf, _mm256_mul_ps(_mm256_set1_ps(1.402f), crf)));
        const __m256i b = round_ps(_mm256_add_ps(yf, _mm256_mul_ps(_mm256_set1_ps(1.772f), cbf)));
        const __m256 gv = _mm256_sub_ps(_mm256_sub_ps(yf, _mm256_mul_ps(_mm256_set1_ps(0.344136f), cbf)),
                                        _mm256_mul_ps(_mm256_set1_ps(0.714136f), crf));
        const __m256 shifted = _mm256_add_ps(gv, _mm256_set1_ps(0.5f));
        const __m256 fraction = _mm256_sub_ps(shifted, _mm256_floor_ps(shifted));
        const int close = _mm256_movemask_ps(_mm256_or_ps(_mm256_cmp_ps(fraction, near, _CMP_LT_OQ),
                                                          _mm256_cmp_ps(fraction, far, _CMP_GT_OQ)));
        __m256i g = round_ps(gv);
        if (close != 0) {
            alignas(32) std::int32_t exact[8];
            for (std::size_t i = 0; i < 8; ++i) {
                exact[i] = jpeg_clamp_round(double(y[x + i]) - 0.344136 * double(int(cb[x + i]) - 128) -
                                            0.714136 * double(int(cr[x + i]) - 128));
            }
            g = _mm256_load_si256(reinterpret_cast<const __m256i*>(exact));
        }
        const __m256i pixels = _mm256_or_si256(_mm256_or_si256(r, _mm256_slli_epi32(g, 8)),
                                               _mm256_or_si256(_mm256_slli_epi32(b, 16),
                                                               _mm256_set1_epi32(std::int32_t(0xFF000000u))));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(rgba + 4 * x), pixels);
    }
    if (x < width) ycc_to_rgba_portable(y + x, cb + x, cr + x, rgba + 4 * x, width - x);
}

// Sixteen columns at a time in 16-bit lanes: 16 x 255 = 4080 fits.
QW_AVX2 void blend_rows_avx2(const std::uint8_t* row0, const std::uint8_t* row1, int w, std::uint16_t* columns,
                             std::size_t count) {
    const __m256i w0 = _mm256_set1_epi16(std::int16_t(16 - w));
    const __m256i w1 = _mm256_set1_epi16(std::int16_t(w));
    std::size_t i = 0;
    for (; i + 16 <= count; i += 16) {
        const __m256i a = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(row0 + i)));
        const __m256i b = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(row1 + i)));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(columns + i),
                            _mm256_add_epi16(_mm256_mullo_epi16(a, w0), _mm256_mullo_epi16(b, w1)));
    }
    if (i < count) blend_rows_portable(row0 + i, row1 + i, w, columns + i, count - i);
}

// Sixteen output pairs at a time in 16-bit lanes: 4 x 4080 + 12 x 4080 + 128 = 65408 fits unsigned. Each lane
// holds the pair as even | odd << 8, which is the two output bytes in order.
QW_AVX2 void double_row_avx2(const std::uint16_t* c, std::uint8_t* out, std::size_t width) {
    const std::size_t pairs = width / 2;
    const __m256i four = _mm256_set1_epi16(4);
    const __m256i twelve = _mm256_set1_epi16(12);
    const __m256i half = _mm256_set1_epi16(128);
    std::size_t k = 0;
    for (; k + 16 <= pairs; k += 16) {
        const __m256i before = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(c + k - 1));
        const __m256i here = _mm256_mullo_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(c + k)), twelve);
        const __m256i after = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(c + k + 1));
        const __m256i even =
            _mm256_srli_epi16(_mm256_add_epi16(_mm256_add_epi16(_mm256_mullo_epi16(before, four), here), half), 8);
        const __m256i odd =
            _mm256_srli_epi16(_mm256_add_epi16(_mm256_add_epi16(_mm256_mullo_epi16(after, four), here), half), 8);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 2 * k), _mm256_or_si256(even, _mm256_slli_epi16(odd, 8)));
    }
    if (2 * k < width) double_row_portable(c + k, out + 2 * k, width - 2 * k);
}

QW_AVX2 std::uint64_t nonzero_mask_avx2(const std::int32_t* block) {
    std::uint64_t mask = 0;
    for (int v = 0; v < 8; ++v) {
        const __m256i row = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(block + v * 8));
        const int zero = _mm256_movemask_ps(_mm256_castsi256_ps(_mm256_cmpeq_epi32(row, _mm256_setzero_si256())));
        mask |= std::uint64_t(~zero & 0xFF) << (8 * v);
    }
    return mask;
}

}  // namespace quirewell::jpeg

#endif
