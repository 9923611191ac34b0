#pragma once

// SHA-256 (FIPS 180-4), streaming and one-shot. The streaming form never copies whole blocks: only a partial
// block is buffered, full blocks are compressed in place from the caller's bytes, so a writer can feed every
// output byte through it cheaply.

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace quirewell::audit_contract {

using Sha256Digest = std::array<std::uint8_t, 32>;

// The running state of one digest. Belongs to one user at a time; copyable (a copy forks the digest).
struct Sha256State {
    std::array<std::uint8_t, 64> buffer{};  // bytes of the current, incomplete block
    std::array<std::uint32_t, 8> h{};       // chaining words H0..H7
    std::uint64_t total_length = 0;         // bytes fed so far (wraps at 2^64)
    std::uint32_t fill = 0;                 // valid bytes in `buffer`, 0..63 between calls
};

// A fresh state holding the standard initial hash value.
Sha256State sha256_new();

// Feeds `bytes` (any length, including zero) into `state`.
void sha256_update(Sha256State& state, std::span<const std::uint8_t> bytes);

// Pads, finishes and returns the 32-byte digest. The state is used up afterwards.
Sha256Digest sha256_finalize(Sha256State& state);

// The digest of `bytes` in one call.
Sha256Digest sha256_digest(std::span<const std::uint8_t> bytes);

// The text form: 64 lower-case hexadecimal digits, no separators.
std::string sha256_hex(const Sha256Digest& digest);

// Convenience for text: the hex digest of the bytes of `text`.
std::string sha256_hex_of(std::string_view text);

}  // namespace quirewell::audit_contract
