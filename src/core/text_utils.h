#pragma once

// Two text utilities shared by several modules: a hash that is the same in every process and on every run, for
// reproducible identifiers, and the scanner of "{{ name }}" text slots of compiled documents.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quirewell::core {

// SipHash-1-3 with both key halves zero over the text's length as 4 little-endian bytes followed by its bytes.
// (The length is truncated to 32 bits for the prefix only; every byte is hashed.)
std::uint64_t stable_text_hash(std::string_view text);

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

// One "{{ name }}" slot: start is the offset of the first opening brace, end the offset just past the closing
// braces, name a view into the scanned text (it lives no longer than the text).
struct SlotPlaceholder {
    std::size_t start = 0;
    std::size_t end = 0;
    std::string_view name;
    friend bool operator==(const SlotPlaceholder&, const SlotPlaceholder&) = default;
};

// A name is 1 to 64 bytes of ASCII letters, digits, "-", "." and "_", after Unicode white space is trimmed from
// both ends of the text between the braces.
inline constexpr std::size_t kMaxSlotNameBytes = 64;

// The slots of a text in order. Each "{{" pairs with the first "}}" after it and the scan resumes after that
// "}}" whether or not the candidate was a name, so a rejected candidate swallows everything up to its braces.
std::vector<SlotPlaceholder> find_slot_placeholders(std::string_view text);

// Unicode white space as the slot scanner and token splitters trim it: tab, LF, VT, FF, CR, space, U+0085,
// U+00A0, U+1680, U+2000 to U+200A, U+2028, U+2029, U+202F, U+205F, U+3000.
bool is_unicode_white_space(char32_t c);

// True when a and b are equal after folding ASCII letters A to Z to a to z; every other byte must be equal.
bool ascii_iequals(std::string_view a, std::string_view b);

// `text` without Unicode white space at either end (UTF-8; a malformed sequence is not white space).
std::string_view trim_unicode_white_space(std::string_view text);

// Decodes the UTF-8 character starting at text[pos]: its code point and byte length; an invalid sequence gives
// U+FFFD with length 1.
struct DecodedChar {
    char32_t code_point;
    std::size_t length;
};
DecodedChar decode_utf8_at(std::string_view text, std::size_t pos);

}  // namespace quirewell::core
