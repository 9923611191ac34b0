// SHA-256 block compression with the ARMv8 SHA-2 instructions (AArch64 only). The function is compiled for
// those instructions alone (a target attribute, not a build flag), so the library still runs on processors
// without them; the caller runs it only after arm_sha2_supported() said yes.

#include "audit_contract/sha256_internal.h"

#if defined(__aarch64__)
#include <arm_neon.h>
#if defined(__linux__)
#include <asm/hwcap.h>
#include <sys/auxv.h>
#endif
#endif

namespace quirewell::audit_contract::detail {

#if defined(__aarch64__)

namespace {

// GCC gates the SHA-2 intrinsics behind its "crypto" extension (which also enables AES, unused here).
#if defined(__clang__)
#define QW_SHA2_TARGET __attribute__((target("sha2")))
#else
#define QW_SHA2_TARGET __attribute__((target("+crypto")))
#endif

QW_SHA2_TARGET void compress_blocks_arm_sha2(std::uint32_t* h, const std::uint8_t* blocks, std::size_t count) {
    // The instructions keep the state as (A, B, C, D) and (E, F, G, H), lowest lane first, as it is stored.
    uint32x4_t abcd = vld1q_u32(h);
    uint32x4_t efgh = vld1q_u32(h + 4);
    for (; count > 0; --count, blocks += 64) {
        const uint32x4_t abcd_saved = abcd;
        const uint32x4_t efgh_saved = efgh;
        uint32x4_t w[4];
        // Big-endian message words: reverse the bytes of each 32-bit lane.
        for (int i = 0; i < 4; ++i) w[i] = vreinterpretq_u32_u8(vrev32q_u8(vld1q_u8(blocks + 16 * i)));
        // Group g (rounds 4g..4g+3) uses w[g % 4] and, up to group 11, turns that register into the words of
        // group g + 4 once their constants are added.
#pragma GCC unroll 16
        for (int g = 0; g < 16; ++g) {
            const uint32x4_t msg = vaddq_u32(w[g % 4], vld1q_u32(&kRoundConstants[4 * g]));
            if (g < 12) w[g % 4] = vsha256su0q_u32(w[g % 4], w[(g + 1) % 4]);
            const uint32x4_t abcd_before = abcd;
            abcd = vsha256hq_u32(abcd, efgh, msg);
            efgh = vsha256h2q_u32(efgh, abcd_before, msg);
            if (g < 12) w[g % 4] = vsha256su1q_u32(w[g % 4], w[(g + 2) % 4], w[(g + 3) % 4]);
        }
        abcd = vaddq_u32(abcd, abcd_saved);
        efgh = vaddq_u32(efgh, efgh_saved);
    }
    vst1q_u32(h, abcd);
    vst1q_u32(h + 4, efgh);
}

#undef QW_SHA2_TARGET

}  // namespace

CompressBlocks arm_sha2_routine() { return &compress_blocks_arm_sha2; }

bool arm_sha2_supported() {
#if defined(__linux__) && defined(HWCAP_SHA2)
    return (getauxval(AT_HWCAP) & HWCAP_SHA2) != 0;
#elif defined(__APPLE__)
    return true;  // every 64-bit Apple processor has them
#else
    return false;
#endif
}

#else

CompressBlocks arm_sha2_routine() { return nullptr; }
bool arm_sha2_supported() { return false; }

#endif

}  // namespace quirewell::audit_contract::detail
