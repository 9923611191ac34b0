#include "image/png_reader_internal.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#define QW_PNG_X86 1
#endif

namespace quirewell::image::detail {

namespace {

inline std::uint8_t paeth(int a, int b, int c) {
    const int p = a + b - c;
    const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
    if (pa <= pb && pa <= pc) return std::uint8_t(a);
    if (pb <= pc) return std::uint8_t(b);
    return std::uint8_t(c);
}

#ifdef QW_PNG_X86

// One pixel of `D` bytes (1 to 8) at a time, in the low lanes of a vector register: the left neighbour stays in a
// register from one pixel to the next, so a row costs one short dependency chain per pixel instead of per byte.
// Loads take 8 bytes (the row padding makes that safe); stores write exactly D bytes, since the bytes after the
// pixel still hold the next pixel's filtered values.
inline __m128i load8(const std::uint8_t* p) { return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)); }

template <std::size_t D>
inline void store_pixel(std::uint8_t* p, __m128i v) {
    const std::uint64_t bits = std::uint64_t(_mm_cvtsi128_si64(v));
    std::memcpy(p, &bits, D);
}

template <std::size_t D>
void sub_row(std::uint8_t* cur, std::size_t length) {
    __m128i a = _mm_setzero_si128();
    for (std::size_t i = 0; i < length; i += D) {
        a = _mm_add_epi8(load8(cur + i), a);
        store_pixel<D>(cur + i, a);
    }
}

template <std::size_t D>
void avg_row(std::uint8_t* cur, const std::uint8_t* prev, std::size_t length) {
    const __m128i one = _mm_set1_epi8(1);
    __m128i a = _mm_setzero_si128();
    for (std::size_t i = 0; i < length; i += D) {
        const __m128i b = load8(prev + i);
        // floor((a + b) / 2): the rounding-up average less the carry of the odd sums.
        const __m128i avg = _mm_sub_epi8(_mm_avg_epu8(a, b), _mm_and_si128(_mm_xor_si128(a, b), one));
        a = _mm_add_epi8(load8(cur + i), avg);
        store_pixel<D>(cur + i, a);
    }
}

inline __m128i abs16(__m128i v) { return _mm_max_epi16(v, _mm_sub_epi16(_mm_setzero_si128(), v)); }

template <std::size_t D>
void paeth_row(std::uint8_t* cur, const std::uint8_t* prev, std::size_t length) {
    const __m128i zero = _mm_setzero_si128();
    __m128i a = zero, c = zero;  // 16-bit lanes
    for (std::size_t i = 0; i < length; i += D) {
        const __m128i b = _mm_unpacklo_epi8(load8(prev + i), zero);
        const __m128i x = _mm_unpacklo_epi8(load8(cur + i), zero);
        // pa = |b - c|, pb = |a - c|, pc = |a + b - 2c|: the distances of p = a + b - c to a, b and c.
        const __m128i p = _mm_sub_epi16(b, c), q = _mm_sub_epi16(a, c);
        const __m128i pa = abs16(p), pb = abs16(q), pc = abs16(_mm_add_epi16(p, q));
        const __m128i smallest = _mm_min_epi16(pc, _mm_min_epi16(pa, pb));
        // a where pa is the smallest, else b where pb is, else c: the same tie order as the byte loop.
        const __m128i take_a = _mm_cmpeq_epi16(pa, smallest), take_b = _mm_cmpeq_epi16(pb, smallest);
        __m128i pred = _mm_or_si128(_mm_and_si128(take_b, b), _mm_andnot_si128(take_b, c));
        pred = _mm_or_si128(_mm_and_si128(take_a, a), _mm_andnot_si128(take_a, pred));
        a = _mm_and_si128(_mm_add_epi16(x, pred), _mm_set1_epi16(0xFF));
        c = b;
        store_pixel<D>(cur + i, _mm_packus_epi16(a, a));
    }
}

void up_row_sse2(std::uint8_t* cur, const std::uint8_t* prev, std::size_t length) {
    std::size_t i = 0;
    for (; i + 16 <= length; i += 16) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(cur + i));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(prev + i));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(cur + i), _mm_add_epi8(x, b));
    }
    for (; i < length; ++i) cur[i] = std::uint8_t(cur[i] + prev[i]);
}

__attribute__((target("avx2"))) void up_row_avx2(std::uint8_t* cur, const std::uint8_t* prev, std::size_t length) {
    std::size_t i = 0;
    for (; i + 32 <= length; i += 32) {
        const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(cur + i));
        const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(prev + i));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(cur + i), _mm256_add_epi8(x, b));
    }
    for (; i < length; ++i) cur[i] = std::uint8_t(cur[i] + prev[i]);
}

__attribute__((target("ssse3"))) void rgb_to_rgba_ssse3(const std::uint8_t* rgb, std::uint8_t* out,
                                                        std::size_t count) {
    const __m128i spread = _mm_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
    const __m128i opaque = _mm_set1_epi32(int(0xFF000000u));
    std::size_t i = 0;
    // Four pixels per step from a 16-byte load, which reads 4 bytes past the 12 it uses: stop while 16 remain.
    for (; i + 6 <= count; i += 4) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rgb + 3 * i));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4 * i), _mm_or_si128(_mm_shuffle_epi8(v, spread), opaque));
    }
    for (; i < count; ++i) {
        out[4 * i] = rgb[3 * i];
        out[4 * i + 1] = rgb[3 * i + 1];
        out[4 * i + 2] = rgb[3 * i + 2];
        out[4 * i + 3] = 255;
    }
}

bool has_avx2() {
    static const bool yes = __builtin_cpu_supports("avx2");
    return yes;
}

bool has_ssse3() {
    static const bool yes = __builtin_cpu_supports("ssse3");
    return yes;
}

template <template <std::size_t> class Kernel, typename... Args>
void by_distance(std::size_t distance, Args... args) {
    switch (distance) {
        case 1: Kernel<1>::run(args...); break;
        case 2: Kernel<2>::run(args...); break;
        case 3: Kernel<3>::run(args...); break;
        case 4: Kernel<4>::run(args...); break;
        case 6: Kernel<6>::run(args...); break;
        default: Kernel<8>::run(args...); break;
    }
}

template <std::size_t D>
struct Sub {
    static void run(std::uint8_t* cur, const std::uint8_t*, std::size_t length) { sub_row<D>(cur, length); }
};
template <std::size_t D>
struct Avg {
    static void run(std::uint8_t* cur, const std::uint8_t* prev, std::size_t length) { avg_row<D>(cur, prev, length); }
};
template <std::size_t D>
struct Paeth {
    static void run(std::uint8_t* cur, const std::uint8_t* prev, std::size_t length) {
        paeth_row<D>(cur, prev, length);
    }
};

#endif  // QW_PNG_X86

}  // namespace

void unfilter_row_portable(std::uint8_t type, std::uint8_t* cur, const std::uint8_t* prev, std::size_t length,
                           std::size_t distance) {
    switch (type) {
        case 0: break;
        case 1:
            for (std::size_t i = distance; i < length; ++i) cur[i] = std::uint8_t(cur[i] + cur[i - distance]);
            break;
        case 2:
            for (std::size_t i = 0; i < length; ++i) cur[i] = std::uint8_t(cur[i] + prev[i]);
            break;
        case 3:
            for (std::size_t i = 0; i < std::min(distance, length); ++i) cur[i] = std::uint8_t(cur[i] + (prev[i] >> 1));
            for (std::size_t i = distance; i < length; ++i)
                cur[i] = std::uint8_t(cur[i] + ((unsigned(cur[i - distance]) + prev[i]) >> 1));
            break;
        case 4:
            for (std::size_t i = 0; i < std::min(distance, length); ++i) cur[i] = std::uint8_t(cur[i] + prev[i]);
            for (std::size_t i = distance; i < length; ++i)
                cur[i] = std::uint8_t(cur[i] + paeth(cur[i - distance], prev[i], prev[i - distance]));
            break;
    }
}

void unfilter_row_fast(std::uint8_t type, std::uint8_t* cur, const std::uint8_t* prev, std::size_t length,
                       std::size_t distance) {
#ifdef QW_PNG_X86
    // PNG filter distances are 1, 2, 3, 4, 6 or 8 bytes; the row lengths are whole pixels for depths of 8 and
    // more, and for smaller depths the distance is 1, so every step of D bytes stays inside the padded row.
    switch (type) {
        case 0: return;
        case 1: by_distance<Sub>(distance, cur, prev, length); return;
        case 2:
            if (has_avx2()) {
                up_row_avx2(cur, prev, length);
            } else {
                up_row_sse2(cur, prev, length);
            }
            return;
        case 3: by_distance<Avg>(distance, cur, prev, length); return;
        case 4: by_distance<Paeth>(distance, cur, prev, length); return;
    }
#endif
    unfilter_row_portable(type, cur, prev, length, distance);
}

void rgb_to_rgba_fast(const std::uint8_t* rgb, std::uint8_t* out, std::size_t count) {
#ifdef QW_PNG_X86
    if (has_ssse3()) {
        rgb_to_rgba_ssse3(rgb, out, count);
        return;
    }
#endif
    for (std::size_t i = 0; i < count; ++i) {
        out[4 * i] = rgb[3 * i];
        out[4 * i + 1] = rgb[3 * i + 1];
        out[4 * i + 2] = rgb[3 * i + 2];
        out[4 * i + 3] = 255;
    }
}

}  // namespace quirewell::image::detail
