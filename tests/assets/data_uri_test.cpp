/*
 * Checks decoding of data: URIs into a media type and bytes, and the two helpers around it. A URI
 * is split at its comma, its parameters choose between base64 and percent decoding, and a text
 * payload is repaired into valid UTF-8. Redaction relies on the same decoder, so what does not
 * decode is not redacted.
 */
#include "assets/data_uri.h"

#include <gtest/gtest.h>

namespace quirewell::assets {
namespace {

std::string text_of(const std::vector<std::uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

TEST(DataUri, Decodes) {
    struct Case {
        std::string_view uri;
        std::string_view mime;
        std::string_view bytes;
    };
    // Percent-decoded payloads are made valid UTF-8, so %FF turns into the three bytes of U+FFFD,
    // while base64 payloads keep raw bytes such as 0x89. Broken escapes stay literal, a doubled
    // data: prefix is accepted, and the media type keeps its case and trailing space.
    const Case cases[] = {
        {"data:,Hello%2C%20World", "application/octet-stream", "Hello, World"},
        {"data:text/plain;charset=utf-8,%E2%82%AC", "text/plain", "\xE2\x82\xAC"},
        {"data:,%FF", "application/octet-stream", "\xEF\xBF\xBD"},
        {"data:,a%2x%+b", "application/octet-stream", "a%2x%+b"},
        {"data:data:image/svg+xml,<svg/>", "image/svg+xml", "<svg/>"},
        {"data:;base64,AAAA", "application/octet-stream", std::string_view("\0\0\0", 3)},
        {"data:image/png;base64,iVBO", "image/png", "\x89PN"},
        {"data:Text/HTML ;x=1,a", "Text/HTML ", "a"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.uri);
        auto decoded = decode_asset_data_uri(c.uri);
        ASSERT_TRUE(decoded.has_value());
        EXPECT_EQ(decoded->mime, c.mime);
        EXPECT_EQ(text_of(decoded->bytes), c.bytes);
    }
    // In turn: a base64 payload with its padding missing, an upper-case scheme, two texts without
    // a comma, and a plain name.
    for (std::string_view bad : {"data:image/png;base64,iVB", "DATA:,x", "data:", "data:abc", "logo.png"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(decode_asset_data_uri(bad).has_value());
    }
}

TEST(DataUri, OnlyABase64ParameterSwitchesToBase64) {
    struct Case {
        std::string_view uri;
        std::string_view bytes;
    };
    // "base64" in the media type or inside another parameter leaves the payload literal.
    const Case cases[] = {
        {"data:application/base64,QQ==", "QQ=="},
        {"data:text/plain;name=base64.txt,QQ==", "QQ=="},
        {"data:text/plain;base64x,QQ==", "QQ=="},
        {"data:text/plain;base64,QQ==", "A"},
        {"data:text/plain;charset=utf-8;BASE64,QQ==", "A"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.uri);
        auto decoded = decode_asset_data_uri(c.uri);
        ASSERT_TRUE(decoded.has_value());
        EXPECT_EQ(text_of(decoded->bytes), c.bytes);
    }
    // Once base64 is declared, a bad payload fails; it does not fall back to literal text.
    EXPECT_FALSE(decode_asset_data_uri("data:image/png;base64,!!!!").has_value());
    EXPECT_EQ(redact_data_uri("data:application/base64,QQ=="), "data:application/base64,<payload>");
}

TEST(DataUri, Redacts) {
    EXPECT_EQ(redact_data_uri("data:image/png;base64,iVBORw0KGgo="), "data:image/png;base64,<payload>");
    EXPECT_EQ(redact_data_uri("data:image/svg+xml,%3Csvg%2F%3E"), "data:image/svg+xml,<payload>");
    EXPECT_EQ(redact_data_uri("logo.png"), "logo.png");
    // The payload is short of padding and does not decode, so the text comes back whole.
    EXPECT_EQ(redact_data_uri("data:image/png;base64,iVB"), "data:image/png;base64,iVB");
}

TEST(DataUri, LossyUtf8ReplacesMaximalInvalidSubparts) {
    // A cut-off sequence gives one replacement: E2 82 before 'b'. Bytes that can never start or
    // continue a valid sequence give one each, so C0 AF yields two and ED A0 80, an encoded
    // surrogate, yields three.
    const std::vector<std::uint8_t> bytes{'a', 0xE2, 0x82, 'b', 0xF0, 0x9F, 0x98, 0x80, 0xC0, 0xAF, 0xED, 0xA0, 0x80};
    // The literal is split before "b" because b is a hexadecimal digit and would be read as part
    // of \xBD.
    EXPECT_EQ(utf8_lossy(bytes), "a\xEF\xBF\xBD" "b\xF0\x9F\x98\x80\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");
    EXPECT_TRUE(is_valid_utf8(std::vector<std::uint8_t>{0xC3, 0xA9}));
    EXPECT_FALSE(is_valid_utf8(std::vector<std::uint8_t>{0xC3}));
}

}  // namespace
}  // namespace quirewell::assets
