/*
 * Turns bytes into Base64 text and strict Base64 text back into bytes. Encoding walks the input
 * three bytes at a time, sends each six-bit index through the alphabet, then writes the short
 * tail. Decoding picks a reverse table for the alphabet, checks the total length, then reads
 * groups of four and stops at the first fault with a message and a byte index. The length check
 * has to come first, because the group loop reads two characters without testing for the end.
 */
#include "core/base64.h"

#include <algorithm>
#include <array>
#include <charconv>

namespace quirewell::core {

namespace {

// The error keeps a view of its message, so these texts have static storage and outlive every
// error made from them.
constexpr std::string_view kBadLength = "padded input length is not a multiple of four";
constexpr std::string_view kUnexpectedPadding = "unexpected padding";
constexpr std::string_view kOutsideAlphabet = "character is outside the selected alphabet";
constexpr std::string_view kPaddingNotAtEnd = "padding is only valid at the end";
constexpr std::string_view kTrailingBits = "non-zero trailing bits";
constexpr std::string_view kLoneCharacter = "a final group of one character";

using DecodeTable = std::array<std::int8_t, 256>;

// Inverts an alphabet: entry c holds the value 0 to 63 of character c, or -1 when c is not in it.
// Characters past the 64th are ignored, and a repeated character keeps its last index.
constexpr DecodeTable make_decode_table(std::string_view alphabet) {
    DecodeTable table{};
    for (auto& v : table) v = -1;
    for (std::size_t i = 0; i < alphabet.size() && i < 64; ++i) {
        // A plain char may be negative, so it is made unsigned before it indexes the table.
        table[static_cast<unsigned char>(alphabet[i])] = static_cast<std::int8_t>(i);
    }
    return table;
}
constexpr DecodeTable kDecodeStandard = make_decode_table(kBase64Standard);
constexpr DecodeTable kDecodeUrlSafe = make_decode_table(kBase64UrlSafe);

void append_char(std::string& out, std::uint8_t code) {
    // Both alphabets in use are ASCII; an entry of 128 or more is written as its two-byte UTF-8 form.
    if (code < 0x80) {
        out.push_back(static_cast<char>(code));
    } else {
        // 0xE9, for example, becomes 0xC3 0xA9.
        out.push_back(static_cast<char>(0xC0 | (code >> 6)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    }
}

}  // namespace

std::string Base64DecodeError::to_string() const {
    char digits[24];
    // to_chars writes no terminator, so the digits are appended up to the end it returns.
    auto [end, ec] = std::to_chars(digits, digits + sizeof digits, position);
    std::string out = "invalid Base64 at byte ";
    out.append(digits, end);
    out += ": ";
    out += message;
    return out;
}

// The alphabet needs at least 64 entries, since indexes up to 63 are looked up without a check.
std::string base64_encode(std::span<const std::uint8_t> bytes, std::string_view alphabet, Base64Padding padding) {
    const std::size_t n = bytes.size();
    const std::size_t rem = n % 3;
    std::string out;
    // Four input bytes give 8 characters with padding and 4 + 2 = 6 without.
    out.reserve(4 * (n / 3) + (rem == 0 ? 0 : (padding == Base64Padding::Pad ? 4 : rem + 1)));
    auto put = [&](unsigned index) { append_char(out, static_cast<std::uint8_t>(alphabet[index])); };
    std::size_t i = 0;
    for (; i + 3 <= n; i += 3) {
        const unsigned b0 = bytes[i], b1 = bytes[i + 1], b2 = bytes[i + 2];
        // "Man" is 77, 97, 110, which gives the indexes 19, 22, 5, 46 and so "TWFu".
        put(b0 >> 2);
        put(((b0 & 3) << 4) | (b1 >> 4));
        put(((b1 & 15) << 2) | (b2 >> 6));
        put(b2 & 63);
    }
    if (rem == 1) {
        const unsigned b0 = bytes[i];
        put(b0 >> 2);
        // The low two bits move to the top of the index and the rest is zero: "M" gives 19 and 16,
        // so "TQ==".
        put((b0 & 3) << 4);
        if (padding == Base64Padding::Pad) out += "==";
    } else if (rem == 2) {
        const unsigned b0 = bytes[i], b1 = bytes[i + 1];
        put(b0 >> 2);
        put(((b0 & 3) << 4) | (b1 >> 4));
        put((b1 & 15) << 2);
        if (padding == Base64Padding::Pad) out += "=";
    }
    return out;
}

std::string base64_encode(std::string_view bytes, std::string_view alphabet, Base64Padding padding) {
    return base64_encode(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()),
                         alphabet, padding);
}

core::Result<std::vector<std::uint8_t>, Base64DecodeError> base64_decode(std::string_view text,
                                                                         std::string_view alphabet,
                                                                         Base64Padding padding) {
    using R = core::Result<std::vector<std::uint8_t>, Base64DecodeError>;
    // Declared outside the branch because table may point to it for the whole decode.
    DecodeTable own{};
    const DecodeTable* table = &kDecodeStandard;
    if (alphabet == kBase64UrlSafe) {
        table = &kDecodeUrlSafe;
    } else if (alphabet != kBase64Standard) {
        own = make_decode_table(alphabet);
        table = &own;
    }
    auto value_of = [table](char c) { return int((*table)[static_cast<unsigned char>(c)]); };
    const bool padded = padding == Base64Padding::Pad;
    const std::size_t n = text.size();
    if (padded && n % 4 != 0) return R(Base64DecodeError{kBadLength, n});
    // Five characters, for instance, are refused at index 4. After both checks a group has at
    // least two characters.
    if (!padded && n % 4 == 1) return R(Base64DecodeError{kLoneCharacter, n - 1});
    std::vector<std::uint8_t> out;
    out.reserve(n / 4 * 3 + 2);
    // The padded form's last group may end in "=" or "=="; the unpadded form's last group may be two or three
    // characters long. Both are read as a group of four whose missing characters are absent.
    auto outside = [padded](char c) { return padded && c == '=' ? kUnexpectedPadding : kOutsideAlphabet; };
    for (std::size_t i = 0; i < n; i += 4) {
        const std::size_t group = std::min<std::size_t>(4, n - i);
        const bool last = i + group == n;
        const char c0 = text[i], c1 = text[i + 1];
        const int s0 = value_of(c0), s1 = value_of(c1);
        // Tested in text order, so the earlier of two bad characters is the one reported.
        if (s0 < 0) return R(Base64DecodeError{outside(c0), i});
        if (s1 < 0) return R(Base64DecodeError{outside(c1), i + 1});
        const bool c2_absent = group < 3 || (padded && text[i + 2] == '=');
        if (c2_absent) {
            // "Zg==Zg==" stops here at index 2, since its first group is not the last.
            if (padded && (!last || text[i + 3] != '=')) return R(Base64DecodeError{kPaddingNotAtEnd, i + 2});
            // One byte uses six bits of s0 and two of s1, so the other four must be zero: "Zg=="
            // gives "f", while "Zh==" is refused at index 1.
            if ((s1 & 15) != 0) return R(Base64DecodeError{kTrailingBits, i + 1});
            out.push_back(static_cast<std::uint8_t>((s0 << 2) | (s1 >> 4)));
            continue;
        }
        const char c2 = text[i + 2];
        const int s2 = value_of(c2);
        if (s2 < 0) return R(Base64DecodeError{kOutsideAlphabet, i + 2});
        out.push_back(static_cast<std::uint8_t>((s0 << 2) | (s1 >> 4)));
        out.push_back(static_cast<std::uint8_t>(((s1 & 15) << 4) | (s2 >> 2)));
        const bool c3_absent = group < 4 || (padded && text[i + 3] == '=');
        if (c3_absent) {
            if (padded && !last) return R(Base64DecodeError{kPaddingNotAtEnd, i + 3});
            // Two bytes leave two bits of s2 unused: "TWE=" passes, "TWF=" is refused at index 2.
            if ((s2 & 3) != 0) return R(Base64DecodeError{kTrailingBits, i + 2});
            continue;
        }
        const char c3 = text[i + 3];
        const int s3 = value_of(c3);
        if (s3 < 0) return R(Base64DecodeError{kOutsideAlphabet, i + 3});
        out.push_back(static_cast<std::uint8_t>(((s2 & 3) << 6) | s3));
    }
    return R(std::move(out));
}

}  // namespace quirewell::core
