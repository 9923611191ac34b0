/*
 * Pins the exact text of the smallest PDF pieces: numbers, names, strings, colour components and
 * font names. Most tests are tables of input and expected output, traced by case, since a changed
 * character here would change the bytes of the finished file. The helpers are called directly,
 * without a writer or sink.
 */
#include "pdf/pdf_tokens.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "pdf/page_content.h"
#include "pdf/pdf_fonts.h"

namespace quirewell::pdf {
namespace {

TEST(PdfTokens, Numbers) {
    // The number meant is value / 10^scale, so 1001 at scale 3 is 1.001. Integers keep the result
    // exact.
    struct Case {
        std::int64_t value;
        std::uint32_t scale;
        const char* text;
    };
    // Trailing zeros go, and the point goes with them when no decimals are left: 1500 at scale 3
    // is 1.5, 12000 is 12. The smallest int64 is listed because its magnitude does not fit a
    // positive int64, so a plain negation would overflow.
    const Case cases[] = {{0, 6, "0"},       {1000, 3, "1"},  {1001, 3, "1.001"},   {-1, 3, "-0.001"},
                          {100, 3, "0.1"},   {1500, 3, "1.5"}, {-250, 3, "-0.25"},  {12000, 3, "12"},
                          {5, 3, "0.005"},   {1, 6, "0.000001"}, {123456789, 6, "123.456789"}, {-7, 0, "-7"},
                          {std::numeric_limits<std::int64_t>::max(), 3, "9223372036854775.807"},
                          {std::numeric_limits<std::int64_t>::min(), 3, "-9223372036854775.808"},
                          {std::numeric_limits<std::int64_t>::max(), 18, "9.223372036854775807"},
                          {1, 18, "0.000000000000000001"}, {2197266, 5, "21.97266"}, {-1200000, 5, "-12"},
                          {-120010, 5, "-1.2001"}, {90, 1, "9"}, {1000000000000, 0, "1000000000000"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(format_pdf_number(c.value, c.scale), c.text);
    }
    EXPECT_EQ(format_pt(core::pt_from_milli(595276)), "595.276");
    EXPECT_EQ(format_pt(core::pt_from_milli(1)), "0.001");
}

TEST(PdfTokens, Reals) {
    EXPECT_EQ(format_pdf_real(std::nanf("")), "0");
    EXPECT_EQ(format_pdf_real(std::numeric_limits<float>::infinity()), "0");
    EXPECT_EQ(format_pdf_real(0.1f), "0.1");
    // Rounds to zero at six decimals, and the sign must go too: the result is "0", not "-0".
    EXPECT_EQ(format_pdf_real(-1e-7f), "0");
    EXPECT_EQ(format_pdf_real(0.707107f), "0.707107");
    EXPECT_EQ(format_pdf_real(1e30f), "9223372036854.775807");  // saturated, never an exponent
}

TEST(PdfTokens, NamesAndStrings) {
    EXPECT_EQ(escape_pdf_name("H1"), "H1");
    EXPECT_EQ(escape_pdf_name("My Role"), "My#20Role");
    EXPECT_EQ(escape_pdf_name("Figure_1"), "Figure#5F1");
    // Names are escaped byte by byte, so a two-byte UTF-8 character becomes two # escapes.
    EXPECT_EQ(escape_pdf_name("na\xC3\xAFve"), "na#C3#AFve");
    EXPECT_EQ(escape_pdf_name(""), "Span");
    EXPECT_EQ(escape_pdf_name("#"), "#23");
    EXPECT_EQ(escape_pdf_literal("a\tb"), "a\tb");
    EXPECT_EQ(escape_pdf_literal("a\\b(c)\n\r"), "a\\\\b\\(c\\)\\n\\r");
    EXPECT_EQ(encode_pdf_text_string(""), "()");
    EXPECT_EQ(encode_pdf_text_string("Hi (x)"), "(Hi \\(x\\))");
    // One character outside ASCII turns the whole string into hex UTF-16BE behind the mark FEFF,
    // plain letters included.
    EXPECT_EQ(encode_pdf_text_string("\xE2\x82\xAC"), "<FEFF20AC>");
    EXPECT_EQ(encode_pdf_text_string("R\xC3\xA9sum\xC3\xA9"), "<FEFF005200E900730075006D00E9>");
    // U+1F600 needs a surrogate pair: 0xF600 above 0x10000 splits into D83D and DE00.
    EXPECT_EQ(encode_pdf_text_string("\xF0\x9F\x98\x80"), "<FEFFD83DDE00>");
}

TEST(PdfTokens, ColourComponents) {
    struct Case {
        core::Color in;
        std::vector<float> cmyk;
    };
    // The black part is 1 - max(r, g, b), and the rest is scaled by what remains: grey 0.5 gives k
    // 0.5 and no ink. Black itself would divide by zero, so it has to give plain zeros. Input is
    // clamped first: (1.5, -0.2, 0.5) counts as (1, 0, 0.5).
    const Case cases[] = {{{1, 1, 1}, {0, 0, 0, 0}}, {{0, 0, 0}, {0, 0, 0, 1}}, {{1, 0, 0}, {0, 1, 1, 0}},
                          {{0.5f, 0.5f, 0.5f}, {0, 0, 0, 0.5f}}, {{1.5f, -0.2f, 0.5f}, {0, 1, 0.5f, 0}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(format_color_components(c.in, false));
        EXPECT_EQ(pdf_color_components(c.in, true), c.cmyk);
    }
    // RGB output passes through unclamped, unlike CMYK.
    EXPECT_EQ(pdf_color_components({1.5f, -0.2f, 0.5f}, false), (std::vector<float>{1.5f, -0.2f, 0.5f}));
}

TEST(PdfTokens, WinAnsi) {
    struct Case {
        const char* in;
        const char* out;
        std::uint32_t replaced, fallbacks;
    };
    // A fallback spells a character in ASCII ("<=") and a replacement loses it to "?"; they are
    // counted apart. The euro is byte 0x80 in WinAnsi, octal 200, while the code point U+0080 has
    // no place there and is replaced.
    const Case cases[] = {{"Caf\xC3\xA9 (2)", "Caf\\351 \\(2\\)", 0, 0},
                          {"\\\n\r", "\\\\\\n\\r", 0, 0},
                          {"\xE2\x89\xA4\xE2\x89\xA5", "<=>=", 0, 2},
                          {"\xCE\xA9mega", "?mega", 1, 0},
                          {"\xE2\x82\xAC", "\\200", 0, 0},
                          {"\xC2\x80", "?", 1, 0},
                          {"\t\xC2\xA0", "\\011\\240", 0, 0},
                          {"\xE2\x84\xA2", "\\231", 0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in);
        const WinAnsiLiteral literal = winansi_literal_string(c.in);
        EXPECT_EQ(literal.bytes, c.out);
        EXPECT_EQ(literal.replaced, c.replaced);
        EXPECT_EQ(literal.fallbacks, c.fallbacks);
    }
}

TEST(PdfFontNames, StandardFourteenAndBaseNames) {
    EXPECT_TRUE(is_standard14_font("  'Helvetica-Bold'"));
    EXPECT_TRUE(is_standard14_font("\"ZapfDingbats\""));
    EXPECT_FALSE(is_standard14_font("Helvetica Bold"));
    // The standard name is Times-Roman; the bare family name does not match.
    EXPECT_FALSE(is_standard14_font("Times"));
    EXPECT_FALSE(is_standard14_font("Arial"));
    EXPECT_EQ(pdf_font_base_name("Open Sans"), "Open-Sans");
    // Nothing of this name survives, so the fallback is a usable base name instead of an empty
    // one.
    EXPECT_EQ(pdf_font_base_name("\xC3\xA9"), "Helvetica");
    EXPECT_EQ(font_lookup_key(" 'DejaVu Sans' "), "dejavu sans");
}

}  // namespace
}  // namespace quirewell::pdf
