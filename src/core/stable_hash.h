#pragma once

// Hashes that are the same in every process and on every run, for reproducible identifiers: SipHash-1-3 with a
// zero key and 64-bit FNV-1a, and the hexadecimal form the identifiers use.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace quirewell::core {

// SipHash-1-3 with both key halves zero over the text's length as 4 little-endian bytes followed by its bytes.
// (The length is truncated to 32 bits for the prefix only; every byte is hashed.)
std::uint64_t stable_text_hash(std::string_view text);
// stable_text_hash(head + rest), without building the joined text (a form's content runs to megabytes).
std::uint64_t stable_text_hash(std::string_view head, std::string_view rest);

// SipHash-1-3 with zero keys over raw bytes (what stable_text_hash applies to its framed message).
std::uint64_t siphash13_zero_key(std::string_view bytes);

// The 64-bit FNV-1a hash (offset basis 0xcbf29ce484222325, prime 0x100000001b3), fed piece by piece: the same
// bytes give the same value in every process.
class Fnv1a64 {
public:
    void add(std::string_view bytes) {
        for (const char c : bytes) add_byte(static_cast<unsigned char>(c));
    }
    // The eight bytes of `value`, least significant first.
    void add_le64(std::uint64_t value) {
        for (int i = 0; i < 8; ++i) add_byte(std::uint8_t(value >> (8 * i)));
    }
    std::uint64_t value() const { return hash_; }

private:
    void add_byte(std::uint8_t byte) {
        hash_ ^= byte;
        hash_ *= 0x100000001b3ULL;
    }
    std::uint64_t hash_ = 0xcbf29ce484222325ULL;
};

// `value` as 16 lower-case hexadecimal digits, zero-padded.
std::string hex16(std::uint64_t value);

}  // namespace quirewell::core
