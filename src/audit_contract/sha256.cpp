/*
 * Computes SHA-256 by feeding bytes through a 64-byte buffer into a block routine picked at run
 * time. An update completes any partial block first, compresses whole blocks straight from the
 * input and buffers the tail; finalizing pads that tail, appends the bit length and writes out the
 * chaining words. Both ask for the active path on each call, which is the thread's pinned one or
 * else the cached best. A state must come from sha256_new, since a default one has zero chaining
 * words.
 */
#include "audit_contract/sha256.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "audit_contract/sha256_internal.h"

namespace quirewell::audit_contract {

namespace {

constexpr std::array<std::uint32_t, 8> kInitialHash = {
    0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a, 0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19,
};

// `n` must stay within 1 to 31, because a shift by 32 is undefined.
inline std::uint32_t rotr(std::uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }

// Works on copies of the chaining words and adds them back only after round 64, so `h` keeps its
// incoming value until then.
void compress_one(std::uint32_t* h, const std::uint8_t* block) {
    std::uint32_t w[64];
    for (int t = 0; t < 16; ++t) {
        const std::uint8_t* p = block + 4 * t;
        // Assembling the word by shifts gives the same result on any host byte order and needs no
        // alignment: 61 62 63 80 becomes 0x61626380.
        w[t] = std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | std::uint32_t(p[3]);
    }
    for (int t = 16; t < 64; ++t) {
        const std::uint32_t s0 = rotr(w[t - 15], 7) ^ rotr(w[t - 15], 18) ^ (w[t - 15] >> 3);
        const std::uint32_t s1 = rotr(w[t - 2], 17) ^ rotr(w[t - 2], 19) ^ (w[t - 2] >> 10);
        w[t] = w[t - 16] + s0 + w[t - 7] + s1;
    }
    std::uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4], f = h[5], g = h[6], hh = h[7];
    for (int t = 0; t < 64; ++t) {
        const std::uint32_t big_s1 = rotr(e, 6) ^ rotr(e, 11) ^ rotr(e, 25);
        const std::uint32_t ch = (e & f) ^ (~e & g);
        const std::uint32_t t1 = hh + big_s1 + ch + detail::kRoundConstants[t] + w[t];
        const std::uint32_t big_s0 = rotr(a, 2) ^ rotr(a, 13) ^ rotr(a, 22);
        const std::uint32_t maj = (a & b) ^ (a & c) ^ (b & c);
        const std::uint32_t t2 = big_s0 + maj;
        // The shift runs from the last variable to the first so that each is read before it is
        // overwritten; t1 and t2 already hold what they need from the old values.
        hh = g;
        g = f;
        f = e;
        e = d + t1;
        d = c;
        c = b;
        b = a;
        a = t1 + t2;
    }
    h[0] += a;
    h[1] += b;
    h[2] += c;
    h[3] += d;
    h[4] += e;
    h[5] += f;
    h[6] += g;
    h[7] += hh;
}

// The fastest path of this build and processor, decided once.
Sha256Path best_path() {
    static const Sha256Path path = [] {
        if (sha256_path_available(Sha256Path::X86ShaExtensions)) return Sha256Path::X86ShaExtensions;
        if (sha256_path_available(Sha256Path::ArmSha2)) return Sha256Path::ArmSha2;
        return Sha256Path::Portable;
    }();
    return path;
}

// The path pinned on this thread plus one, 0 when none is: a thread-local, so a test forcing the portable path
// never changes what other threads compute with.
int& pinned_path() {
    // Portable has the value 0, so it is stored as 1 to stay distinct from no pin.
    thread_local int pinned = 0;
    return pinned;
}

// Can return null for an instruction path the build lacks, so callers must pass a path already
// found available.
detail::CompressBlocks routine(Sha256Path path) {
    switch (path) {
        case Sha256Path::X86ShaExtensions:
            return detail::x86_sha_routine();
        case Sha256Path::ArmSha2:
            return detail::arm_sha2_routine();
        case Sha256Path::Portable:
            break;
    }
    return &detail::compress_blocks_portable;
}

// The routine for this call; read once per update or finalize, never per block.
detail::CompressBlocks active_routine() { return routine(sha256_active_path()); }

}  // namespace

namespace detail {

void compress_blocks_portable(std::uint32_t* h, const std::uint8_t* blocks, std::size_t count) {
    for (; count > 0; --count, blocks += 64) compress_one(h, blocks);
}

}  // namespace detail

bool sha256_path_available(Sha256Path path) {
    switch (path) {
        case Sha256Path::Portable:
            return true;
        case Sha256Path::X86ShaExtensions: {
            // The null test comes first, so the processor is queried only when the build has the
            // routine.
            static const bool available = detail::x86_sha_routine() != nullptr && detail::x86_sha_supported();
            return available;
        }
        case Sha256Path::ArmSha2: {
            static const bool available = detail::arm_sha2_routine() != nullptr && detail::arm_sha2_supported();
            return available;
        }
    }
    return false;
}

Sha256Path sha256_active_path() {
    const int pinned = pinned_path();
    return pinned == 0 ? best_path() : Sha256Path(pinned - 1);
}

std::string_view sha256_path_name(Sha256Path path) {
    switch (path) {
        case Sha256Path::X86ShaExtensions:
            return "x86-sha";
        case Sha256Path::ArmSha2:
            return "armv8-sha2";
        case Sha256Path::Portable:
            break;
    }
    return "portable";
}

std::optional<Sha256Path> sha256_path_from_name(std::string_view name) {
    // Comparing against sha256_path_name keeps the two directions in step, but a new path must
    // also be added to this list.
    for (Sha256Path path : {Sha256Path::Portable, Sha256Path::X86ShaExtensions, Sha256Path::ArmSha2}) {
        if (sha256_path_name(path) == name) return path;
    }
    return std::nullopt;
}

// The old pin is saved before the body replaces it. An available ArmSha2 (2) is stored as 3, an
// unavailable one as 1 for Portable.
Sha256PathOverride::Sha256PathOverride(Sha256Path path) : saved_(pinned_path()) {
    pinned_path() = (sha256_path_available(path) ? int(path) : int(Sha256Path::Portable)) + 1;
}

// Writes to the destroying thread's pin, so overrides must end on the thread that made them,
// innermost first.
Sha256PathOverride::~Sha256PathOverride() { pinned_path() = saved_; }

Sha256State sha256_new() {
    Sha256State state;
    state.h = kInitialHash;
    return state;
}

void sha256_update(Sha256State& state, std::span<const std::uint8_t> bytes) {
    state.total_length += bytes.size();
    // An empty span may carry a null pointer, which must not reach memcpy.
    if (bytes.empty()) return;
    const detail::CompressBlocks compress = active_routine();
    const std::uint8_t* p = bytes.data();
    std::size_t n = bytes.size();
    // With 60 bytes buffered and 100 arriving, 4 complete the block, 64 are compressed in place
    // and 32 are left in the buffer.
    if (state.fill > 0) {
        const std::size_t take = std::min<std::size_t>(n, 64 - state.fill);
        std::memcpy(state.buffer.data() + state.fill, p, take);
        state.fill += std::uint32_t(take);
        p += take;
        n -= take;
        // Returning here keeps the enlarged fill, which the last line would otherwise reset to 0.
        if (state.fill < 64) return;
        compress(state.h.data(), state.buffer.data(), 1);
        state.fill = 0;
    }
    if (n >= 64) {
        const std::size_t blocks = n / 64;
        compress(state.h.data(), p, blocks);
        p += 64 * blocks;
        n -= 64 * blocks;
    }
    if (n > 0) std::memcpy(state.buffer.data(), p, n);
    state.fill = std::uint32_t(n);
}

Sha256Digest sha256_finalize(Sha256State& state) {
    const std::uint64_t bit_length = state.total_length * 8;  // modulo 2^64 by unsigned wrap
    const detail::CompressBlocks compress = active_routine();
    std::uint32_t fill = state.fill;
    state.buffer[fill++] = 0x80;
    // The length needs the last 8 bytes. A 55-byte tail plus the marker makes 56 and still fits; a
    // 56-byte tail makes 57, so this block is zero-filled and compressed and the length goes into
    // another.
    if (fill > 56) {
        std::memset(state.buffer.data() + fill, 0, 64 - fill);
        compress(state.h.data(), state.buffer.data(), 1);
        fill = 0;
    }
    std::memset(state.buffer.data() + fill, 0, 56 - fill);
    // Most significant byte first: a 3-byte message has 24 bits, so buffer[63] becomes 0x18 and
    // the seven bytes before it 0.
    for (int i = 0; i < 8; ++i) state.buffer[56 + i] = std::uint8_t(bit_length >> (56 - 8 * i));
    compress(state.h.data(), state.buffer.data(), 1);
    // Only the fill is cleared; the chaining words and total length remain, so another digest
    // needs a new state.
    state.fill = 0;
    Sha256Digest out{};
    for (int i = 0; i < 8; ++i) {
        out[4 * i] = std::uint8_t(state.h[i] >> 24);
        out[4 * i + 1] = std::uint8_t(state.h[i] >> 16);
        out[4 * i + 2] = std::uint8_t(state.h[i] >> 8);
        out[4 * i + 3] = std::uint8_t(state.h[i]);
    }
    return out;
}

Sha256Digest sha256_digest(std::span<const std::uint8_t> bytes) {
    Sha256State state = sha256_new();
    sha256_update(state, bytes);
    return sha256_finalize(state);
}

std::string sha256_hex(const Sha256Digest& digest) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out(64, '0');
    for (std::size_t i = 0; i < digest.size(); ++i) {
        // High nibble first, so 0xa5 is written as "a5".
        out[2 * i] = kHex[digest[i] >> 4];
        out[2 * i + 1] = kHex[digest[i] & 15];
    }
    return out;
}

std::string sha256_hex_of(std::string_view text) {
    return sha256_hex(sha256_digest(
        std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(text.data()), text.size())));
}

}  // namespace quirewell::audit_contract
