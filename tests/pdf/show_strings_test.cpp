// The TJ arrays of composite-font text: glyphs with no adjustment between them share one hexadecimal string, a
// missing glyph's "<0000>" placeholder stands alone, and the one-pass writer of plain runs gives the same bytes
// as the general writer.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

#include "font/shaped_glyphs.h"
#include "pdf/pdf_shaped_text.h"

namespace quirewell::pdf {
namespace show_strings {
namespace {

std::vector<std::uint8_t> dejavu() {
    std::ifstream in("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// The elements of a TJ array ("[...] TJ\n"): strings and numbers in order.
std::vector<std::string> elements(const std::string& show) {
    std::vector<std::string> out;
    static const std::regex element(R"(<[0-9A-F]*>|-?[0-9.]+)");
    const std::size_t open = show.find('['), close = show.rfind(']');
    if (open == std::string::npos || close == std::string::npos) return out;
    const std::string body = show.substr(open + 1, close - open - 1);
    for (std::sregex_iterator it(body.begin(), body.end(), element), end; it != end; ++it) out.push_back(it->str());
    return out;
}

TEST(ShowStrings, GlyphsWithoutAdjustmentShareOneString) {
    const std::vector<std::uint8_t> font = dejavu();
    if (font.empty()) GTEST_SKIP() << "fonts-dejavu-core is not installed";
    struct Case {
        const char* text;
        const char* show;  // the whole show, or null when only the string rules are checked
    };
    const Case cases[] = {
        {"AB", "[<00240025>] TJ\n"},
        {"A\xEE\x80\x80" "B", "[<0024> <0000> <0025>] TJ\n"},  // U+E000: no glyph, a placeholder of its own
        {"AVATAR office", nullptr},                             // kerned pairs split the strings
        {"Wave, Tower. \"Yes\" LT", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const auto show = write_shaped_tj_text(font, c.text);
        ASSERT_TRUE(show.has_value());
        if (c.show != nullptr) {
            EXPECT_EQ(*show->show, c.show);
        }
        // Two strings side by side only where one of them is the placeholder; every string holds whole codes.
        const std::vector<std::string> items = elements(*show->show);
        ASSERT_FALSE(items.empty());
        for (std::size_t i = 0; i < items.size(); ++i) {
            if (items[i][0] != '<') continue;
            EXPECT_EQ((items[i].size() - 2) % 4, 0u) << items[i];
            if (i + 1 < items.size() && items[i + 1][0] == '<') {
                EXPECT_TRUE(items[i] == "<0000>" || items[i + 1] == "<0000>") << items[i] << " " << items[i + 1];
            }
        }
    }
}

TEST(ShowStrings, PlainRunsGiveTheGeneralWritersBytes) {
    const std::vector<std::uint8_t> font = dejavu();
    if (font.empty()) GTEST_SKIP() << "fonts-dejavu-core is not installed";
    const auto advances = HmtxAdvances::of(font);
    ASSERT_TRUE(advances.has_value());
    PlainShowScratch scratch;
    // A line longer than the block the writer fills before handing it on (several times over), kerned pairs all
    // along it.
    std::string long_line;
    while (long_line.size() < 6000) long_line += "AVATAR Wave, Tower. LT quick ";
    for (const std::string& text :
         {std::string("AB"), std::string("AVATAR office"), std::string("Wave, Tower. \"Yes\" LT"),
          std::string("quick brown fox"), std::string("x"), long_line}) {
        SCOPED_TRACE(text);
        const core::SharedShapedGlyphs shaped = font::program_shaped_glyphs(font, text, core::TextShaping{});
        ASSERT_TRUE(shaped);
        const auto general = shaped_tj_text(font, text, *shaped);
        ASSERT_TRUE(general.has_value());
        std::string plain = "BT\n";
        ASSERT_TRUE(append_plain_show(plain, *advances, text, *shaped, scratch));
        EXPECT_EQ(plain, "BT\n" + *general->show);
    }
}

TEST(ShowStrings, ARunThatIsNotPlainLeavesTheContentAsItWas) {
    const std::vector<std::uint8_t> font = dejavu();
    if (font.empty()) GTEST_SKIP() << "fonts-dejavu-core is not installed";
    const auto advances = HmtxAdvances::of(font);
    ASSERT_TRUE(advances.has_value());
    PlainShowScratch scratch;
    // A glyph the face lacks (U+E000): late in a long run (after the writer made more room) and in a short one.
    std::string long_missing;
    while (long_missing.size() < 6000) long_missing += "quick brown fox ";
    long_missing += "\xEE\x80\x80";
    for (const std::string& text : {long_missing, std::string("A\xEE\x80\x80" "B")}) {
        SCOPED_TRACE(text);
        const core::SharedShapedGlyphs shaped = font::program_shaped_glyphs(font, text, core::TextShaping{});
        ASSERT_TRUE(shaped);
        std::string out = "BT\n";
        EXPECT_FALSE(append_plain_show(out, *advances, text, *shaped, scratch));
        EXPECT_EQ(out, "BT\n");
    }
}

}  // namespace
}  // namespace show_strings
}  // namespace quirewell::pdf
