#include "core/text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace quirewell::core;

TEST(UnicodeWhiteSpace, TrimLeavesMalformedBytes) {
    EXPECT_EQ(trim_unicode_white_space(" \t a b \r\n"), "a b");
    EXPECT_EQ(trim_unicode_white_space("\xe2\x80\x83x\xe2\x80\xaf"), "x");  // U+2003 and U+202F
    EXPECT_EQ(trim_unicode_white_space("\xa0x"), "\xa0x");                  // a lone continuation byte stays
    EXPECT_EQ(trim_unicode_white_space("x\xe2\x80"), "x\xe2\x80");          // a truncated sequence stays
    EXPECT_EQ(trim_unicode_white_space("\xe2\x80\x8b"), "\xe2\x80\x8b");    // U+200B is not white space
    EXPECT_EQ(trim_unicode_white_space("   "), "");
}

// The strict reading takes only well-formed characters; the lenient one (the CSS reader's) also takes overlong
// forms, surrogates and values above U+10FFFF, but never a lead byte F8 to FF or a cut-short sequence.
TEST(Utf8Stepping, StrictAndLenientReadings) {
    struct Case {
        std::string_view text;
        char32_t strict_cp;
        std::size_t strict_len;
        char32_t lenient_cp;
        std::size_t lenient_len;
    };
    const Case cases[] = {
        {"a", 'a', 1, 'a', 1},
        {"\xc3\xa9", 0xE9, 2, 0xE9, 2},
        {"\xf0\x9f\x98\x80", 0x1F600, 4, 0x1F600, 4},
        {"\xc0\xa0", 0xFFFD, 1, 0x20, 2},            // overlong space
        {"\xed\xa0\x80", 0xFFFD, 1, 0xD800, 3},      // surrogate
        {"\xf4\x90\x80\x80", 0xFFFD, 1, 0x110000, 4},
        {"\xf8\x80\x80\x80", 0xFFFD, 1, 0xFFFD, 1},
        {"\xe2\x80", 0xFFFD, 1, 0xFFFD, 1},
        {"\xe2\x80 ", 0xFFFD, 1, 0xFFFD, 1},         // an ASCII byte is no continuation
        {"\x80", 0xFFFD, 1, 0xFFFD, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.text));
        const DecodedChar strict = decode_utf8_at(c.text, 0);
        EXPECT_EQ(strict.code_point, c.strict_cp);
        EXPECT_EQ(strict.length, c.strict_len);
        const DecodedChar lenient = decode_utf8_at_lenient(c.text, 0);
        EXPECT_EQ(lenient.code_point, c.lenient_cp);
        EXPECT_EQ(lenient.length, c.lenient_len);
    }
}

TEST(UnicodeWhiteSpace, TrimsEachEndAsTheReadingSees) {
    const std::string_view text = "\xc0\xa0\xe3\x80\x80 x \xc2\x85\xc0\xa0";
    EXPECT_EQ(trim_unicode_white_space(text), text);  // the overlong spaces stop the strict trim at once
    EXPECT_EQ(trim_unicode_white_space(text, Utf8Reading::Lenient), "x");
    EXPECT_EQ(trim_unicode_white_space_start(" \xe3\x80\x80x ", Utf8Reading::Strict), "x ");
    EXPECT_EQ(trim_unicode_white_space_end(" x\xe3\x80\x80\t", Utf8Reading::Strict), " x");
    EXPECT_EQ(trim_unicode_white_space_end("\x80\x80\x80\x80 ", Utf8Reading::Lenient), "\x80\x80\x80\x80");
    EXPECT_EQ(trim_unicode_white_space_end("x\x80\xa0", Utf8Reading::Lenient), "x\x80\xa0");
    EXPECT_EQ(trim_unicode_white_space("", Utf8Reading::Lenient), "");
}

TEST(AsciiCase, FoldsOnlyAsciiLetters) {
    EXPECT_EQ(ascii_lower("AbZ@[`{\xc3\x89"), "abz@[`{\xc3\x89");  // bytes around A-Z and non-ASCII stay
    std::string text = "MiXeD";
    ascii_lower_in_place(text);
    EXPECT_EQ(text, "mixed");
    EXPECT_TRUE(ascii_iequals("Content-TYPE", "content-type"));
    EXPECT_FALSE(ascii_iequals("\xc3\x89", "\xc3\xa9"));  // É and é differ: no Unicode folding
    EXPECT_FALSE(ascii_iequals("ab", "abc"));
    EXPECT_FALSE(ascii_iequals("@", "`"));  // 0x40 and 0x60 are not a case pair
    EXPECT_TRUE(ascii_istarts_with("URL(x)", "url("));
    EXPECT_FALSE(ascii_istarts_with("ur", "url"));
}

}  // namespace
