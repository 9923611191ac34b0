/*
 * Checks how character references, line breaks and NUL bytes are rewritten in HTML text and
 * attribute values. decode_html_entity does all three and depends on the context, while
 * normalize_html_text handles line breaks and NUL but leaves references alone. The named reference
 * table is tested directly for order and size, apart from the decoder.
 */
#include "html_dom/entities.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "html_dom/entities_data.h"

namespace quirewell::html_dom {
namespace {

struct Case {
    const char* input;
    EntityContext context;
    const char* expected;
};

TEST(DecodeHtmlEntity, TableOfReferences) {
    // A name that is valid without its semicolon decodes in text even before a letter, so &copyx
    // gives the sign and x; in an attribute a following letter or equals sign keeps it literal.
    // &hellip has no such short form. &notit; falls back to its prefix &not and keeps "it;".
    // Numeric references to zero, surrogates or values above 0x10FFFF give U+FFFD, and 128 is
    // remapped to the euro sign.
    const Case cases[] = {
        {"a&b", EntityContext::Text, "a&b"},
        {"x&", EntityContext::Text, "x&"},
        {"&amp; &amp &AMP", EntityContext::Text, "& & &"},
        {"&hellip", EntityContext::Text, "&hellip"},
        {"&hellip;", EntityContext::Text, "\xE2\x80\xA6"},
        {"&notit;", EntityContext::Text, "\xC2\xAC" "it;"},
        {"&copyx", EntityContext::Text, "\xC2\xA9x"},
        {"&copyx", EntityContext::Attribute, "&copyx"},
        {"&copy=1", EntityContext::Attribute, "&copy=1"},
        {"&copy x", EntityContext::Attribute, "\xC2\xA9 x"},
        {"&copy", EntityContext::Attribute, "\xC2\xA9"},
        {"&copy;x", EntityContext::Attribute, "\xC2\xA9x"},
        {"&#65;&#65&#x41;&#X41", EntityContext::Text, "AAAA"},
        {"&#128;", EntityContext::Text, "\xE2\x82\xAC"},
        {"&#x81;", EntityContext::Text, "\xC2\x81"},
        {"&#0;", EntityContext::Text, "\xEF\xBF\xBD"},
        {"&#xD800;", EntityContext::Text, "\xEF\xBF\xBD"},
        {"&#x110000;", EntityContext::Text, "\xEF\xBF\xBD"},
        {"&#99999999999999999999;", EntityContext::Text, "\xEF\xBF\xBD"},
        {"&#13;", EntityContext::Text, "\r"},
        {"&#;&#x;&#xg", EntityContext::Text, "&#;&#x;&#xg"},
        {"&Amp;", EntityContext::Text, "&Amp;"},
        {"&NotEqualTilde;", EntityContext::Text, "\xE2\x89\x82\xCC\xB8"},
        {"&fjlig;", EntityContext::Text, "fj"},
        {"a\r\nb\rc", EntityContext::Text, "a\nb\nc"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(decode_html_entity(c.input, c.context), c.expected);
    }
    // The table holds C strings, which end at a NUL, so this input needs an explicit length.
    EXPECT_EQ(decode_html_entity(std::string_view("a\0b", 3), EntityContext::Text), "a\xEF\xBF\xBD" "b");
}

// A long run is scanned a word at a time: a reference, carriage return or NUL is found at every offset, in and
// across word boundaries, and also next to bytes whose high bit is set (UTF-8 text).
TEST(DecodeHtmlEntity, SpecialBytesAtEveryOffsetOfALongRun) {
    struct Special {
        std::string_view written;
        std::string_view decoded;
    };
    const Special specials[] = {{"&amp;", "&"}, {"\r", "\n"}, {std::string_view("\0", 1), "\xEF\xBF\xBD"}};
    // The 28 bytes span more than three eight-byte words. The literal is split because the hex
    // escape would otherwise take the following c as another digit.
    const std::string filler = "ab\xC3\xA9" "cdefghijklmnopqrstuvwxyz";
    for (const Special& special : specials) {
        // The bound includes the size, which puts the special bytes at the very end. Offset 3
        // falls between the two bytes of the accented letter, and both must still be copied
        // unchanged.
        for (std::size_t at = 0; at <= filler.size(); ++at) {
            SCOPED_TRACE(std::string(special.decoded) + " at " + std::to_string(at));
            const std::string input = filler.substr(0, at) + std::string(special.written) + filler.substr(at);
            const std::string expected = filler.substr(0, at) + std::string(special.decoded) + filler.substr(at);
            EXPECT_EQ(decode_html_entity(input, EntityContext::Attribute), expected);
        }
    }
    EXPECT_EQ(decode_html_entity(filler, EntityContext::Attribute), filler);
}

TEST(DecodeHtmlEntity, TableIsSortedAndComplete) {
    std::size_t with_semicolon = 0, two_code_points = 0;
    for (std::size_t i = 0; i < kNamedCharacterReferenceCount; ++i) {
        if (i > 0) {
            // The strict comparison also rules out duplicate names.
            EXPECT_LT(kNamedCharacterReferences[i - 1].name, kNamedCharacterReferences[i].name);
        }
        if (kNamedCharacterReferences[i].name.back() == ';') ++with_semicolon;
        // A zero second code point marks a reference that expands to a single one.
        if (kNamedCharacterReferences[i].second != 0) ++two_code_points;
        EXPECT_LE(kNamedCharacterReferences[i].name.size(), 32u);
    }
    EXPECT_EQ(with_semicolon, 2125u);
    EXPECT_EQ(two_code_points, 93u);
}

TEST(NormalizeHtmlText, LineBreaksAndNul) {
    // The pair \r\n becomes one line feed and each lone \r becomes another, so four break
    // characters give three.
    EXPECT_EQ(normalize_html_text(std::string_view("a\r\n\r\rb\0", 7)), "a\n\n\nb\xEF\xBF\xBD");
    EXPECT_EQ(normalize_html_text("&amp;"), "&amp;");
}

}  // namespace
}  // namespace quirewell::html_dom
