// SHA-256 block compression with the x86 SHA extensions. The function is compiled for those instructions alone
// (a target attribute, not a build flag), so the rest of the library still runs on processors without them; the
// caller runs it only after x86_sha_supported() said yes.

#include "audit_contract/sha256_internal.h"

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#include <immintrin.h>
#endif

namespace quirewell::audit_contract::detail {

#if defined(__x86_64__) || defined(__i386__)

namespace {

#define QW_SHA_TARGET __attribute__((target("sha,sse4.1,ssse3")))

// Four rounds: `msg` holds the next four schedule words with their round constants added. sha256rnds2 does two
// rounds on the (ABEF, CDGH) halves of the state with the low two words of `msg`, then two more with the high two.
QW_SHA_TARGET inline void four_rounds(__m128i& abef, __m128i& cdgh, __m128i msg) {
    cdgh = _mm_sha256rnds2_epu32(cdgh, abef, msg);
    abef = _mm_sha256rnds2_epu32(abef, cdgh, _mm_shuffle_epi32(msg, 0x0E));
}

QW_SHA_TARGET inline __m128i with_constants(__m128i words, int group) {
    return _mm_add_epi32(words, _mm_loadu_si128(reinterpret_cast<const __m128i*>(&kRoundConstants[4 * group])));
}

// The schedule step for four later words: w[t..t+3] from the four groups before them, where `w0` holds
// w[t-16..t-13] already passed through sha256msg1 with w[t-12..t-9].
QW_SHA_TARGET inline __m128i next_words(__m128i w0, __m128i w8, __m128i w12) {
    return _mm_sha256msg2_epu32(_mm_add_epi32(w0, _mm_alignr_epi8(w12, w8, 4)), w12);
}

QW_SHA_TARGET void compress_blocks_x86_sha(std::uint32_t* h, const std::uint8_t* blocks, std::size_t count) {
    // Big-endian message words: reverse the bytes of each 32-bit lane.
    const __m128i byte_swap = _mm_set_epi64x(0x0c0d0e0f08090a0bULL, 0x0405060700010203ULL);
    // The instructions keep the state as (A, B, E, F) and (C, D, G, H), highest word first.
    __m128i dcba = _mm_loadu_si128(reinterpret_cast<const __m128i*>(h));
    __m128i hgfe = _mm_loadu_si128(reinterpret_cast<const __m128i*>(h + 4));
    const __m128i cdab = _mm_shuffle_epi32(dcba, 0xB1);
    const __m128i efgh = _mm_shuffle_epi32(hgfe, 0x1B);
    __m128i abef = _mm_alignr_epi8(cdab, efgh, 8);
    __m128i cdgh = _mm_blend_epi16(efgh, cdab, 0xF0);

    for (; count > 0; --count, blocks += 64) {
        const __m128i abef_saved = abef;
        const __m128i cdgh_saved = cdgh;
        __m128i w[4];
        for (int i = 0; i < 4; ++i) {
            w[i] = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(blocks + 16 * i)), byte_swap);
        }
        // Group g (rounds 4g..4g+3) uses w[g % 4]; it also finishes the words of group g + 1 (from group 3 on)
        // and starts those of group g + 3 (up to group 12), so each register is rewritten only after its last use.
#pragma GCC unroll 16
        for (int g = 0; g < 16; ++g) {
            const __m128i current = w[g % 4];
            if (g >= 3 && g <= 14) {
                w[(g + 1) % 4] = next_words(w[(g + 1) % 4], w[(g + 3) % 4], current);
            }
            four_rounds(abef, cdgh, with_constants(current, g));
            if (g >= 1 && g <= 12) w[(g + 3) % 4] = _mm_sha256msg1_epu32(w[(g + 3) % 4], current);
        }
        abef = _mm_add_epi32(abef, abef_saved);
        cdgh = _mm_add_epi32(cdgh, cdgh_saved);
    }

    const __m128i feba = _mm_shuffle_epi32(abef, 0x1B);
    const __m128i dchg = _mm_shuffle_epi32(cdgh, 0xB1);
    dcba = _mm_blend_epi16(feba, dchg, 0xF0);
    hgfe = _mm_alignr_epi8(dchg, feba, 8);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(h), dcba);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(h + 4), hgfe);
}

#undef QW_SHA_TARGET

}  // namespace

CompressBlocks x86_sha_routine() { return &compress_blocks_x86_sha; }

bool x86_sha_supported() {
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    if (__get_cpuid(1, &eax, &ebx, &ecx, &edx) == 0) return false;
    const bool ssse3 = (ecx & bit_SSSE3) != 0;
    const bool sse41 = (ecx & bit_SSE4_1) != 0;
    if (__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx) == 0) return false;
    const bool sha = (ebx & bit_SHA) != 0;
    return ssse3 && sse41 && sha;
}

#else

CompressBlocks x86_sha_routine() { return nullptr; }
bool x86_sha_supported() { return false; }

#endif

}  // namespace quirewell::audit_contract::detail
