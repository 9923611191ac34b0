/*
 * Checks Base64 encoding and strict decoding for the standard and URL-safe alphabets, with and
 * without padding. Fixed pairs pin the encoder's output, tables of malformed input pin the message
 * and byte position of each error, and round trips feed the encoder's output back to the decoder.
 * Decoding returns a result that holds either bytes or an error, so the loops assert ok() before
 * they read one or the other.
 */
#include "core/base64.h"

#include <gtest/gtest.h>

namespace quirewell::core {
namespace {

TEST(Base64, Encode) {
    EXPECT_EQ(base64_encode(std::string_view("")), "");
    // 'f' is 01100110, which splits into 011001 (25, 'Z') and 10 filled up with zeros to 100000
    // (32, 'g').
    EXPECT_EQ(base64_encode(std::string_view("f")), "Zg==");
    EXPECT_EQ(base64_encode(std::string_view("f"), kBase64Standard, Base64Padding::Omit), "Zg");
    EXPECT_EQ(base64_encode(std::string_view("fo")), "Zm8=");
    EXPECT_EQ(base64_encode(std::string_view("fo"), kBase64UrlSafe, Base64Padding::Omit), "Zm8");
    EXPECT_EQ(base64_encode(std::string_view("foo")), "Zm9v");
    // FB FF splits into 62, 63 and 60. The first two are the values on which the alphabets differ,
    // here '-' and '_'.
    EXPECT_EQ(base64_encode(std::string_view("\xfb\xff"), kBase64UrlSafe, Base64Padding::Omit), "-_8");
}

TEST(Base64, DecodeErrors) {
    struct Case {
        std::string_view input;
        std::string_view message;
        std::size_t position;
    };
    // Positions count from zero. Trailing bits are reported at the last data character: 'h' is
    // 100001, and the low four bits that "Zh==" leaves over are not zero. Misplaced padding is
    // reported at the first '='. A wrong length is reported at the end of the input, and before
    // the alphabet is checked, since the newline in "Zm9v\n" would otherwise be the error at 4.
    const Case cases[] = {
        {"Zh==", "non-zero trailing bits", 1},
        {"Zm9=", "non-zero trailing bits", 2},
        {"Zg=a", "padding is only valid at the end", 2},
        {"Zg==Zg==", "padding is only valid at the end", 2},
        {"Zm8=Zm8=", "padding is only valid at the end", 3},
        {"=AAA", "unexpected padding", 0},
        {"A=AA", "unexpected padding", 1},
        {"Zm9v\n", "padded input length is not a multiple of four", 5},
        {"Zm-v", "character is outside the selected alphabet", 2},
        {"Zm9_", "character is outside the selected alphabet", 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        auto result = base64_decode(c.input);
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error().message, c.message);
        EXPECT_EQ(result.error().position, c.position);
    }
    EXPECT_EQ(base64_decode("Zh==").error().to_string(), "invalid Base64 at byte 1: non-zero trailing bits");
}

TEST(Base64, RoundTripsEveryByte) {
    std::vector<std::uint8_t> bytes;
    for (int i = 0; i < 256; ++i) bytes.push_back(static_cast<std::uint8_t>(255 - i));
    // 37 leaves a remainder of 1 when divided by 3, so the lengths 0, 37, 74 and so on cycle
    // through a full final group, one left-over byte and two.
    for (std::size_t n = 0; n <= bytes.size(); n += 37) {
        std::span<const std::uint8_t> part(bytes.data(), n);
        auto decoded = base64_decode(base64_encode(part));
        ASSERT_TRUE(decoded.ok());
        EXPECT_EQ(decoded.value(), std::vector<std::uint8_t>(part.begin(), part.end()));
    }
    // Empty input decodes to an empty value; it is not an error.
    EXPECT_TRUE(base64_decode("").value().empty());
    EXPECT_EQ(base64_decode("Zg==").value(), std::vector<std::uint8_t>{'f'});
}

// The URL-safe alphabet without padding (RFC 4648 section 5), as owner texts travel in pagination events.
TEST(Base64, DecodesUrlSafeUnpadded) {
    // Both choices must match those used for encoding: under Omit the decoder treats '=' as a
    // character outside the alphabet.
    const auto decode = [](std::string_view text) {
        return base64_decode(text, kBase64UrlSafe, Base64Padding::Omit);
    };
    EXPECT_EQ(decode("").value(), std::vector<std::uint8_t>{});
    EXPECT_EQ(decode("Zg").value(), std::vector<std::uint8_t>{'f'});
    // The extra parentheses keep the macro from splitting its arguments at the comma inside the
    // braces.
    EXPECT_EQ(decode("Zm8").value(), (std::vector<std::uint8_t>{'f', 'o'}));
    EXPECT_EQ(decode("Zm9v").value(), (std::vector<std::uint8_t>{'f', 'o', 'o'}));
    EXPECT_EQ(decode("-_8").value(), (std::vector<std::uint8_t>{0xFB, 0xFF}));
    struct Case {
        std::string_view input;
        std::string_view message;
        std::size_t position;
    };
    // A single left-over character carries only 6 bits, less than a byte, so "Zm9vZ" fails at 4.
    // Non-zero trailing bits are refused here just as in the padded form.
    const Case cases[] = {
        {"Zg==", "character is outside the selected alphabet", 2},  // padding is not part of this form
        {"Zm8=", "character is outside the selected alphabet", 3},
        {"+_8", "character is outside the selected alphabet", 0},   // the standard alphabet's 62 and 63
        {"-/8", "character is outside the selected alphabet", 1},
        {"Zm9vZ", "a final group of one character", 4},
        {"Zh", "non-zero trailing bits", 1},
        {"Zm9", "non-zero trailing bits", 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        auto result = decode(c.input);
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error().message, c.message);
        EXPECT_EQ(result.error().position, c.position);
    }
    std::vector<std::uint8_t> bytes;
    for (int i = 0; i < 256; ++i) bytes.push_back(static_cast<std::uint8_t>(i * 7));
    // Lengths 0 to 10 reach each remainder modulo 3 several times, so unpadded endings of two and
    // three characters are both decoded.
    for (std::size_t n = 0; n <= 10; ++n) {
        std::span<const std::uint8_t> part(bytes.data(), n);
        auto decoded = decode(base64_encode(part, kBase64UrlSafe, Base64Padding::Omit));
        ASSERT_TRUE(decoded.ok()) << n;
        EXPECT_EQ(decoded.value(), std::vector<std::uint8_t>(part.begin(), part.end()));
    }
}

}  // namespace
}  // namespace quirewell::core
