#include "audit_contract/sha256.h"

#include <algorithm>
#include <cstring>
#include <string_view>

namespace quirewell::audit_contract {

namespace {

constexpr std::array<std::uint32_t, 64> kRoundConstants = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2,
};

constexpr std::array<std::uint32_t, 8> kInitialHash = {
    0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a, 0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19,
};

inline std::uint32_t rotr(std::uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }

void compress(std::array<std::uint32_t, 8>& h, const std::uint8_t* block) {
    std::uint32_t w[64];
    for (int t = 0; t < 16; ++t) {
        const std::uint8_t* p = block + 4 * t;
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
        const std::uint32_t t1 = hh + big_s1 + ch + kRoundConstants[t] + w[t];
        const std::uint32_t big_s0 = rotr(a, 2) ^ rotr(a, 13) ^ rotr(a, 22);
        const std::uint32_t maj = (a & b) ^ (a & c) ^ (b & c);
        const std::uint32_t t2 = big_s0 + maj;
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

}  // namespace

Sha256State sha256_new() {
    Sha256State state;
    state.h = kInitialHash;
    return state;
}

void sha256_update(Sha256State& state, std::span<const std::uint8_t> bytes) {
    state.total_length += bytes.size();
    const std::uint8_t* p = bytes.data();
    std::size_t n = bytes.size();
    if (state.fill > 0) {
        const std::size_t take = std::min<std::size_t>(n, 64 - state.fill);
        std::memcpy(state.buffer.data() + state.fill, p, take);
        state.fill += std::uint32_t(take);
        p += take;
        n -= take;
        if (state.fill < 64) return;
        compress(state.h, state.buffer.data());
        state.fill = 0;
    }
    while (n >= 64) {
        compress(state.h, p);
        p += 64;
        n -= 64;
    }
    if (n > 0) std::memcpy(state.buffer.data(), p, n);
    state.fill = std::uint32_t(n);
}

Sha256Digest sha256_finalize(Sha256State& state) {
    const std::uint64_t bit_length = state.total_length * 8;  // modulo 2^64 by unsigned wrap
    std::uint32_t fill = state.fill;
    state.buffer[fill++] = 0x80;
    if (fill > 56) {
        std::memset(state.buffer.data() + fill, 0, 64 - fill);
        compress(state.h, state.buffer.data());
        fill = 0;
    }
    std::memset(state.buffer.data() + fill, 0, 56 - fill);
    for (int i = 0; i < 8; ++i) state.buffer[56 + i] = std::uint8_t(bit_length >> (56 - 8 * i));
    compress(state.h, state.buffer.data());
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
