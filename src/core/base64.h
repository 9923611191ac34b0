#pragma once

// The engine's Base64 codec: an encoder and a strict decoder for both alphabets, padded or not. The decoder
// accepts only the canonical form and reports the first offending byte.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"

namespace quirewell::core {

inline constexpr std::string_view kBase64Standard = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
inline constexpr std::string_view kBase64UrlSafe = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

enum class Base64Padding : std::uint8_t { Omit, Pad };

// A decode failure: one of six static messages and the byte index where decoding stopped.
struct Base64DecodeError {
    std::string_view message;
    std::size_t position = 0;
    // "invalid Base64 at byte {position}: {message}"
    std::string to_string() const;
};

// Encodes bytes with a 64-character alphabet; never fails.
std::string base64_encode(std::span<const std::uint8_t> bytes, std::string_view alphabet = kBase64Standard,
                          Base64Padding padding = Base64Padding::Pad);
std::string base64_encode(std::string_view bytes, std::string_view alphabet = kBase64Standard,
                          Base64Padding padding = Base64Padding::Pad);

// Decodes canonical Base64 in `alphabet` (64 ASCII characters): with Pad the length is a multiple of four and a
// short last group is filled with "="; with Omit there is no "=" (it is outside the alphabet) and a last group of
// one character is refused. Unused bits of the last character must be zero. No white space is skipped; nothing
// partial is returned.
Result<std::vector<std::uint8_t>, Base64DecodeError> base64_decode(std::string_view text,
                                                                   std::string_view alphabet = kBase64Standard,
                                                                   Base64Padding padding = Base64Padding::Pad);

}  // namespace quirewell::core
