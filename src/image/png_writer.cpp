#include "image/png_writer.h"

#include <array>
#include <cstdlib>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "flate/zlib_compress.h"
#include "image/limits.h"
#include "image/png_reader.h"

namespace quirewell::image {

namespace {

void put_be32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    out.push_back(std::uint8_t(v >> 24));
    out.push_back(std::uint8_t(v >> 16));
    out.push_back(std::uint8_t(v >> 8));
    out.push_back(std::uint8_t(v));
}

inline int paeth_predict(int a, int b, int c) {
    const int pa = std::abs(b - c), pb = std::abs(a - c), pc = std::abs(a + b - 2 * c);
    if (pa <= pb && pa <= pc) return a;
    if (pb <= pc) return b;
    return c;
}

// |byte as signed 8-bit|: one residual's share of the "minimum sum of absolute differences" score.
inline unsigned residual_cost(int residual) {
    const int v = int(std::int8_t(std::uint8_t(residual)));
    return unsigned(v < 0 ? -v : v);
}

bool all_zero(const std::uint8_t* p, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
        if (p[i] != 0) return false;
    }
    return true;
}

// The five residuals of byte i (0 <= i < n) with its neighbours a (left), b (up) and c (up-left); `up` null
// stands for a row of zeros.
struct Neighbours {
    int x, a, b, c;
};
inline Neighbours neighbours(const std::uint8_t* cur, const std::uint8_t* up, std::size_t i) {
    return Neighbours{cur[i], i >= 4 ? cur[i - 4] : 0, up != nullptr ? up[i] : 0,
                      up != nullptr && i >= 4 ? up[i - 4] : 0};
}
inline int predict(int filter, const Neighbours& n) {
    switch (filter) {
        case 1:
            return n.a;
        case 2:
            return n.b;
        case 3:
            return (n.a + n.b) >> 1;
        case 4:
            return paeth_predict(n.a, n.b, n.c);
        default:
            return 0;
    }
}

#if defined(__SSE2__)
// Sixteen bytes at a time, from byte 4 on (where the left neighbours exist), for rows with a row above. Byte for
// byte the same residuals as predict(): wrapping 8-bit subtraction, the floor average, and the Paeth choice in
// 16-bit lanes with its ties broken the same way.
inline __m128i load16(const std::uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }

inline __m128i average_floor(__m128i a, __m128i b) {
    // _mm_avg_epu8 rounds halves up; the odd sums are the ones whose low bits differ.
    return _mm_sub_epi8(_mm_avg_epu8(a, b), _mm_and_si128(_mm_xor_si128(a, b), _mm_set1_epi8(1)));
}

inline __m128i abs16(__m128i v) { return _mm_max_epi16(v, _mm_sub_epi16(_mm_setzero_si128(), v)); }

inline __m128i paeth_half(__m128i a, __m128i b, __m128i c) {
    const __m128i pa = abs16(_mm_sub_epi16(b, c));
    const __m128i pb = abs16(_mm_sub_epi16(a, c));
    const __m128i pc = abs16(_mm_sub_epi16(_mm_add_epi16(a, b), _mm_add_epi16(c, c)));
    const __m128i not_a = _mm_or_si128(_mm_cmpgt_epi16(pa, pb), _mm_cmpgt_epi16(pa, pc));
    const __m128i c_over_b = _mm_cmpgt_epi16(pb, pc);
    const __m128i b_or_c = _mm_or_si128(_mm_andnot_si128(c_over_b, b), _mm_and_si128(c_over_b, c));
    return _mm_or_si128(_mm_andnot_si128(not_a, a), _mm_and_si128(not_a, b_or_c));
}

inline __m128i paeth16(__m128i a, __m128i b, __m128i c) {
    const __m128i z = _mm_setzero_si128();
    const __m128i lo = paeth_half(_mm_unpacklo_epi8(a, z), _mm_unpacklo_epi8(b, z), _mm_unpacklo_epi8(c, z));
    const __m128i hi = paeth_half(_mm_unpackhi_epi8(a, z), _mm_unpackhi_epi8(b, z), _mm_unpackhi_epi8(c, z));
    return _mm_packus_epi16(lo, hi);
}

inline __m128i residual16(int filter, const std::uint8_t* cur, const std::uint8_t* up, std::size_t i) {
    const __m128i x = load16(cur + i);
    switch (filter) {
        case 1:
            return _mm_sub_epi8(x, load16(cur + i - 4));
        case 2:
            return _mm_sub_epi8(x, load16(up + i));
        case 3:
            return _mm_sub_epi8(x, average_floor(load16(cur + i - 4), load16(up + i)));
        case 4:
            return _mm_sub_epi8(x, paeth16(load16(cur + i - 4), load16(up + i), load16(up + i - 4)));
        default:
            return x;
    }
}

// |residual as signed 8-bit| summed in two 64-bit lanes: the smaller of r and -r as unsigned bytes is |r|
// (128 for -128).
inline __m128i cost16(__m128i r) {
    const __m128i z = _mm_setzero_si128();
    return _mm_sad_epu8(_mm_min_epu8(r, _mm_sub_epi8(z, r)), z);
}

inline std::uint64_t lane_total(__m128i v) {
    std::uint64_t lanes[2];
    _mm_storeu_si128(reinterpret_cast<__m128i*>(lanes), v);
    return lanes[0] + lanes[1];
}
#endif

// Where the vector loop stops: the bytes [4, vector_end) go sixteen at a time when there is a row above.
inline std::size_t vector_end(const std::uint8_t* up, std::size_t n) {
#if defined(__SSE2__)
    if (up != nullptr && n >= 20) return 4 + (n - 4) / 16 * 16;
#else
    (void)up;
#endif
    return n < 4 ? n : 4;
}

// The five scores in one pass over the row, without writing any candidate. A row has at most 2^30 bytes of cost
// at most 128 each, so 64-bit sums cannot overflow.
std::array<std::uint64_t, 5> filter_scores(const std::uint8_t* cur, const std::uint8_t* up, std::size_t n) {
    std::array<std::uint64_t, 5> s{};
    auto add_scalar = [&](std::size_t i) {
        const Neighbours nb = neighbours(cur, up, i);
        for (int f = 0; f < 5; ++f) s[std::size_t(f)] += residual_cost(nb.x - predict(f, nb));
    };
    const std::size_t head = n < 4 ? n : 4, end = vector_end(up, n);
    for (std::size_t i = 0; i < head; ++i) add_scalar(i);
#if defined(__SSE2__)
    if (end > head) {
        __m128i t0 = _mm_setzero_si128(), t1 = t0, t2 = t0, t3 = t0, t4 = t0;
        for (std::size_t i = 4; i < end; i += 16) {
            const __m128i x = load16(cur + i), a = load16(cur + i - 4), b = load16(up + i), c = load16(up + i - 4);
            t0 = _mm_add_epi64(t0, cost16(x));
            t1 = _mm_add_epi64(t1, cost16(_mm_sub_epi8(x, a)));
            t2 = _mm_add_epi64(t2, cost16(_mm_sub_epi8(x, b)));
            t3 = _mm_add_epi64(t3, cost16(_mm_sub_epi8(x, average_floor(a, b))));
            t4 = _mm_add_epi64(t4, cost16(_mm_sub_epi8(x, paeth16(a, b, c))));
        }
        s[0] += lane_total(t0);
        s[1] += lane_total(t1);
        s[2] += lane_total(t2);
        s[3] += lane_total(t3);
        s[4] += lane_total(t4);
    }
#endif
    for (std::size_t i = std::max(head, end); i < n; ++i) add_scalar(i);
    return s;
}

void write_filtered(int filter, const std::uint8_t* cur, const std::uint8_t* up, std::size_t n, std::uint8_t* out) {
    auto put_scalar = [&](std::size_t i) {
        const Neighbours nb = neighbours(cur, up, i);
        out[i] = std::uint8_t(nb.x - predict(filter, nb));
    };
    const std::size_t head = n < 4 ? n : 4, end = vector_end(up, n);
    for (std::size_t i = 0; i < head; ++i) put_scalar(i);
#if defined(__SSE2__)
    for (std::size_t i = 4; i < end; i += 16) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), residual16(filter, cur, up, i));
    }
#endif
    for (std::size_t i = std::max(head, end); i < n; ++i) put_scalar(i);
}

}  // namespace

void write_png_chunk(std::vector<std::uint8_t>& out, std::string_view type, std::span<const std::uint8_t> data) {
    put_be32(out, std::uint32_t(data.size()));
    const std::size_t type_at = out.size();
    out.insert(out.end(), type.begin(), type.end());
    out.insert(out.end(), data.begin(), data.end());
    put_be32(out, png_crc32(std::span<const std::uint8_t>(out).subspan(type_at)));
}

void filter_png_row(std::span<const std::uint8_t> cur, std::span<const std::uint8_t> up, std::span<std::uint8_t> out) {
    const std::size_t n = cur.size();
    QW_CHECK(out.size() == n + 1 && (up.empty() || up.size() == n));
    const std::uint8_t* above = up.empty() ? nullptr : up.data();
    // A row equal to the one above (blank page margins, the space between lines) has Up residuals of zero, a score
    // no other filter beats; None and Sub tie with it only when the row is all zero, and then None, the lower
    // type, wins with the same zero bytes.
    if (above == nullptr ? all_zero(cur.data(), n) : std::memcmp(cur.data(), above, n) == 0) {
        out[0] = above == nullptr || all_zero(cur.data(), n) ? 0 : 2;
        std::memset(out.data() + 1, 0, n);
        return;
    }
    const std::array<std::uint64_t, 5> scores = filter_scores(cur.data(), above, n);
    int best = 0;
    for (int f = 1; f < 5; ++f) {
        if (scores[std::size_t(f)] < scores[std::size_t(best)]) best = f;  // strictly smaller: ties keep the lower type
    }
    out[0] = std::uint8_t(best);
    write_filtered(best, cur.data(), above, n, out.data() + 1);
}

core::Result<std::size_t, ImageError> png_filtered_length(std::uint32_t width, std::uint32_t height) {
    const std::uint64_t count = std::uint64_t(width) * height;
    if (count > 0xFFFFFFFFu || count > kMaxImagePixels) return ImageError{"PNG dimensions exceed the image limit", 0};
    if (width == 0 || height == 0) return ImageError{"PNG dimensions must be nonzero", 0};
    if (width > 0x3FFFFFFF) return ImageError{"PNG row length overflow", 0};
    const std::uint64_t filtered_length = std::uint64_t(height) * (4 * std::uint64_t(width) + 1);
    if (filtered_length > 0xFFFFFFFFu) return ImageError{"PNG filtered data length overflow", 0};
    return std::size_t(filtered_length);
}

core::Result<std::vector<std::uint8_t>, ImageError> encode_png_rgba(std::span<const std::uint8_t> pixels,
                                                                    std::uint32_t width, std::uint32_t height) {
    const std::uint64_t count = std::uint64_t(width) * height;
    if (count > 0xFFFFFFFFu || count > kMaxImagePixels) return ImageError{"PNG dimensions exceed the image limit", 0};
    if (width == 0 || height == 0) return ImageError{"PNG dimensions must be nonzero", 0};
    if (pixels.size() != count * 4) return ImageError{"RGBA buffer length does not match dimensions", 0};
    QW_TRY_ASSIGN(const std::size_t filtered_length, png_filtered_length(width, height));

    const std::size_t row = std::size_t(width) * 4;
    std::vector<std::uint8_t> filtered(filtered_length);
    for (std::uint32_t y = 0; y < height; ++y) {
        const std::span<const std::uint8_t> cur = pixels.subspan(std::size_t(y) * row, row);
        const std::span<const std::uint8_t> up =
            y == 0 ? std::span<const std::uint8_t>() : pixels.subspan((y - 1) * row, row);
        filter_png_row(cur, up, std::span<std::uint8_t>(filtered).subspan(std::size_t(y) * (row + 1), row + 1));
    }
    return encode_png_filtered(filtered, width, height);
}

core::Result<std::vector<std::uint8_t>, ImageError> encode_png_filtered(std::span<const std::uint8_t> filtered,
                                                                        std::uint32_t width, std::uint32_t height) {
    QW_TRY_ASSIGN(const std::size_t filtered_length, png_filtered_length(width, height));
    if (filtered.size() != filtered_length) return ImageError{"PNG filtered data length does not match dimensions", 0};
    const std::vector<std::uint8_t> compressed = flate::zlib_compress(filtered, kPngCompressionEffort);
    static constexpr std::uint8_t kSignature[8] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
    std::vector<std::uint8_t> out(std::begin(kSignature), std::end(kSignature));
    out.reserve(compressed.size() + 57 + 12 * (compressed.size() / kPngIdatChunkSize));
    std::uint8_t ihdr[13] = {};
    for (int i = 0; i < 4; ++i) {
        ihdr[i] = std::uint8_t(width >> (24 - 8 * i));
        ihdr[4 + i] = std::uint8_t(height >> (24 - 8 * i));
    }
    ihdr[8] = 8;   // bit depth
    ihdr[9] = 6;   // RGBA
    write_png_chunk(out, "IHDR", ihdr);
    const std::span<const std::uint8_t> z(compressed);
    for (std::size_t at = 0; at < z.size(); at += kPngIdatChunkSize) {
        write_png_chunk(out, "IDAT", z.subspan(at, std::min(kPngIdatChunkSize, z.size() - at)));
    }
    write_png_chunk(out, "IEND", {});
    return out;
}

}  // namespace quirewell::image
