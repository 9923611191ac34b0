#pragma once

// SHA-256 (FIPS 180-4), streaming and one-shot. The streaming form never copies whole blocks: only a partial
// block is buffered, full blocks are compressed in place from the caller's bytes, so a writer can feed every
// output byte through it cheaply.
//
// Blocks are compressed with the processor's SHA instructions where it has them (the x86 SHA extensions, the
// ARMv8 SHA-2 instructions), chosen once per process, and with portable C++ elsewhere. Every path gives the same
// digests; a thread can pin one for tests and benchmarks with Sha256PathOverride.

#include <array>
#include <cstdint>
#include <optional>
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

// The routines that can compress blocks. The instruction paths exist only in builds for their processor family.
enum class Sha256Path { Portable, X86ShaExtensions, ArmSha2 };

// True when this build and this processor can run `path`; Portable always can.
bool sha256_path_available(Sha256Path path);

// The path digests on the calling thread use: the one pinned by a live Sha256PathOverride on this thread, else
// the fastest available one (decided on first use and then kept).
Sha256Path sha256_active_path();

// The path's name: "portable", "x86-sha" or "armv8-sha2".
std::string_view sha256_path_name(Sha256Path path);

// The path of that name, or nothing for an unknown name.
std::optional<Sha256Path> sha256_path_from_name(std::string_view name);

// While alive, digests computed on the constructing thread use `path`, or the portable path when `path` is not
// available (so tests can always force the portable one). Restores the previous choice when destroyed; nests.
class Sha256PathOverride {
public:
    explicit Sha256PathOverride(Sha256Path path);
    ~Sha256PathOverride();
    Sha256PathOverride(const Sha256PathOverride&) = delete;
    Sha256PathOverride& operator=(const Sha256PathOverride&) = delete;

private:
    int saved_;
};

// The text form: 64 lower-case hexadecimal digits, no separators.
std::string sha256_hex(const Sha256Digest& digest);

// Convenience for text: the hex digest of the bytes of `text`.
std::string sha256_hex_of(std::string_view text);

}  // namespace quirewell::audit_contract
