/*
 * Checks the CSS counter store and the functions that turn a counter value into text. Counters are
 * stacks kept by name: a reset pushes a new innermost value, reads and changes act on that value,
 * and remove pops it again. Formatting goes from a plain counter representation, through custom
 * styles with padding and affixes, to whole list markers with their suffix. A value that a style
 * cannot represent still yields text, in decimal or CJK decimal digits, and many rows sit on the
 * edges of those ranges.
 */
#include <gtest/gtest.h>

#include <climits>
#include <optional>
#include <string>

#include "story/counters.h"
#include "style/computed_style.h"

namespace quirewell::story {
namespace {

using style::ListStyleKind;
using style::ListStyleType;

// Leaves the string and the symbol definition empty, so kinds that depend on either are tested
// here as having no data.
ListStyleType type(ListStyleKind kind) { return ListStyleType{kind, {}, {}}; }

TEST(CssCounters, NestedResetsPopInReverseOrder) {
    CssCounters c;
    EXPECT_EQ(c.value("x"), 0);
    // An unknown name reads as a single zero, but reading does not create an entry: after the two
    // resets the stack is {5, 1}, with no zero beneath.
    EXPECT_EQ(c.stack("x"), std::vector<std::int32_t>{0});
    c.reset("x", 5);
    c.reset("x", 1);
    EXPECT_EQ(c.stack("x"), (std::vector<std::int32_t>{5, 1}));
    c.remove({"x"});
    EXPECT_EQ(c.value("x"), 5);
    // One call pops one level for each listed name and skips names it does not know. Popping the
    // last level drops the name itself, which is why the store becomes empty.
    c.remove({"x", "missing"});
    EXPECT_TRUE(c.empty());
    c.remove({"x"});  // nothing left: no effect
    EXPECT_TRUE(c.empty());
}

TEST(CssCounters, IncrementWrapsAndSetCreates) {
    CssCounters c;
    // Incrementing an unknown name starts from 0, so this lands exactly on INT32_MAX. The next
    // step must wrap to INT32_MIN, which plain signed addition would not guarantee because its
    // overflow is undefined.
    c.increment("n", INT32_MAX);
    c.increment("n", 1);
    EXPECT_EQ(c.value("n"), INT32_MIN);
    c.set("fresh", 7);
    EXPECT_EQ(c.stack("fresh"), std::vector<std::int32_t>{7});
    // Names are case-sensitive.
    EXPECT_EQ(c.value("FRESH"), 0);
}

TEST(ApplyCounterProperties, ResetThenIncrementThenSet) {
    style::ComputedStyle s;
    s.rare().counter_increments = {{"x", 2, false, false}};
    s.rare().counter_sets = {{"x", 10, false, false}};
    CssCounters c;
    const std::vector<style::CounterEntry> resets = {{"x", 1, false, false}, {"y", 0, false, false}};
    // For x the reset gives 1, the increment makes it 3 and the set replaces it with 10; setting
    // before incrementing would end at 12. The returned names are those that were reset, in order,
    // and x appears once although all three lists touch it.
    EXPECT_EQ(apply_counter_properties(c, resets, s), (std::vector<std::string>{"x", "y"}));
    EXPECT_EQ(c.value("x"), 10);
    EXPECT_EQ(c.value("y"), 0);
}

TEST(FormatCounterText, EachStyle) {
    struct Case {
        ListStyleKind kind;
        std::int32_t value;
        const char* text;
    };
    // Alphabetic styles have no zero digit: 28 is 1*26+2, hence "ab", and -1 falls back to
    // decimal. Leading-zero padding counts digits without the sign, so -7 gives "-07". In informal
    // Chinese, 10 drops the leading one but 1010 keeps it before the ten, and a gap between digits
    // is written as one zero. The earthly branches have twelve symbols, so 13 is decimal.
    const Case cases[] = {
        {ListStyleKind::Decimal, -12, "-12"},
        {ListStyleKind::Decimal, INT32_MIN, "-2147483648"},
        {ListStyleKind::Auto, 3, "3"},
        {ListStyleKind::None, 3, ""},
        {ListStyleKind::Disc, 0, "\xE2\x80\xA2"},
        {ListStyleKind::Square, 5, "\xE2\x96\xA0"},
        {ListStyleKind::DecimalLeadingZero, 0, "00"},
        {ListStyleKind::DecimalLeadingZero, 7, "07"},
        {ListStyleKind::DecimalLeadingZero, -7, "-07"},
        {ListStyleKind::DecimalLeadingZero, 123, "123"},
        {ListStyleKind::LowerRoman, 0, "0"},
        {ListStyleKind::LowerRoman, 1994, "mcmxciv"},
        {ListStyleKind::LowerRoman, 3999, "mmmcmxcix"},
        {ListStyleKind::LowerRoman, 4000, "4000"},  // past the roman range: decimal
        {ListStyleKind::UpperRoman, 14, "XIV"},
        {ListStyleKind::LowerAlpha, 1, "a"},
        {ListStyleKind::LowerAlpha, 26, "z"},
        {ListStyleKind::LowerAlpha, 28, "ab"},
        {ListStyleKind::UpperAlpha, 27, "AA"},
        {ListStyleKind::LowerAlpha, -1, "-1"},
        {ListStyleKind::LowerGreek, 18, "\xCF\x83"},  // sigma, after rho (no final sigma)
        {ListStyleKind::ArabicIndic, 105, "\xD9\xA1\xD9\xA0\xD9\xA5"},
        {ListStyleKind::Thai, 9, "\xE0\xB9\x99"},
        {ListStyleKind::CjkDecimal, 10000, "\xE4\xB8\x80\xE3\x80\x87\xE3\x80\x87\xE3\x80\x87\xE3\x80\x87"},
        {ListStyleKind::SimpChineseInformal, 10, "\xE5\x8D\x81"},                     // 十
        {ListStyleKind::SimpChineseInformal, 20, "\xE4\xBA\x8C\xE5\x8D\x81"},         // 二十
        {ListStyleKind::SimpChineseInformal, 105, "\xE4\xB8\x80\xE7\x99\xBE\xE9\x9B\xB6\xE4\xBA\x94"},  // 一百零五
        {ListStyleKind::SimpChineseInformal, 1010,
         "\xE4\xB8\x80\xE5\x8D\x83\xE9\x9B\xB6\xE4\xB8\x80\xE5\x8D\x81"},  // 一千零一十
        {ListStyleKind::SimpChineseInformal, 10000,
         "\xE4\xB8\x80\xE3\x80\x87\xE3\x80\x87\xE3\x80\x87\xE3\x80\x87"},  // past the range: CJK decimal
        {ListStyleKind::CjkEarthlyBranch, 1, "\xE5\xAD\x90"},
        {ListStyleKind::CjkEarthlyBranch, 13, "13"},
        {ListStyleKind::CjkHeavenlyStem, 10, "\xE7\x99\xB8"},
    };
    for (const Case& c : cases) {
        // The trace uses numbers because several rows expect text that is not ASCII.
        SCOPED_TRACE(std::to_string(int(c.kind)) + " " + std::to_string(c.value));
        EXPECT_EQ(format_counter_text(type(c.kind), c.value), c.text);
    }
    ListStyleType custom{ListStyleKind::CustomString, "*", {}};
    EXPECT_EQ(format_counter_text(custom, 4), "*");
    // A named style without a definition formats as decimal, sign included.
    ListStyleType unresolved{ListStyleKind::CustomCounterStyleName, "nosuch", {}};
    EXPECT_EQ(format_counter_text(unresolved, -4), "-4");
}

TEST(FormatCustomCounterStyle, EachSystem) {
    using style::CounterSystem;
    // Sets a suffix on every definition, so rows with affixes false also prove that it is left
    // out.
    auto def = [](CounterSystem system, std::vector<std::string> symbols) {
        style::AnonymousListStyleSymbols d;
        d.system = system;
        d.symbols = std::move(symbols);
        d.suffix = ". ";
        return d;
    };
    struct Case {
        style::AnonymousListStyleSymbols d;
        std::int32_t value;
        bool affixes;
        const char* text;
    };
    style::AnonymousListStyleSymbols padded = def(CounterSystem::Numeric, {"0", "1"});
    padded.pad_width = 4;
    style::AnonymousListStyleSymbols fixed = def(CounterSystem::Fixed, {"a", "b"});
    // Symbols are assigned from 3 upwards: 3 is "a", 4 is "b", and 2 lies before the range and
    // becomes decimal.
    fixed.fixed_start = 3;
    // Cyclic 3 wraps round two symbols to the first. Alphabetic 3 with two symbols is 1*2+1, hence
    // "aa". Symbolic 3 picks the first symbol on its second round and so doubles it. Numeric -2
    // formats the magnitude as "10" and puts the sign in front. An empty symbol list gives
    // decimal.
    const Case cases[] = {
        {def(CounterSystem::Cyclic, {"x", "y"}), 3, false, "x"},
        {def(CounterSystem::Cyclic, {"x", "y"}), 0, false, "x"},
        {def(CounterSystem::Numeric, {"0", "1"}), 5, false, "101"},
        {def(CounterSystem::Numeric, {"0", "1"}), 0, false, "0"},
        {padded, 5, false, "0101"},
        {def(CounterSystem::Alphabetic, {"a", "b"}), 3, false, "aa"},
        {def(CounterSystem::Alphabetic, {"a", "b"}), 0, false, "0"},
        {def(CounterSystem::Symbolic, {"*", "+"}), 3, true, "**. "},
        {fixed, 4, false, "b"},
        {fixed, 2, false, "2"},
        {def(CounterSystem::Cyclic, {}), 9, false, "9"},
        {def(CounterSystem::Numeric, {"0", "1"}), -2, false, "-10"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(format_custom_counter_style(c.d, c.value, c.affixes), c.text);
    }
    // Representations longer than 60 code points fall back to decimal instead of being built.
    EXPECT_EQ(format_custom_counter_style(def(CounterSystem::Symbolic, {"*"}), 60, false), std::string(60, '*'));
    EXPECT_EQ(format_custom_counter_style(def(CounterSystem::Symbolic, {"*"}), 61, false), "61");
    // The fallback keeps the affixes, and no string of two billion symbols is built.
    EXPECT_EQ(format_custom_counter_style(def(CounterSystem::Symbolic, {"*"}), INT32_MAX, true), "2147483647. ");
    style::AnonymousListStyleSymbols huge_pad = def(CounterSystem::Numeric, {"0", "1"});
    // The largest 32-bit width is over the limit as well, so the result is plain decimal without
    // padding, still with its sign and suffix.
    huge_pad.pad_width = 4294967295u;
    EXPECT_EQ(format_custom_counter_style(huge_pad, 5, false), "5");
    EXPECT_EQ(format_custom_counter_style(huge_pad, -5, true), "-5. ");
    // Exactly at the limit padding still applies: 57 zeros plus the three digits of "101" make 60.
    huge_pad.pad_width = 60;
    EXPECT_EQ(format_custom_counter_style(huge_pad, 5, false), std::string(57, '0') + "101");
}

// The additive, kana and Ethiopic styles, with the examples their definitions give and the edges of each range.
TEST(FormatCounterText, AdditiveKanaAndEthiopic) {
    struct Case {
        ListStyleKind kind;
        std::int32_t value;
        const char* text;
    };
    // Hebrew writes 15 as 9+6 and 16 as 9+7, also inside 115, and 800 as 400+300+100. Informal
    // Japanese omits the one before ten, hundred and thousand, which the formal style keeps.
    // Hiragana has 48 symbols, so 49 doubles the first, while iroha order has 47 and doubles at
    // 48. Ethiopic works on pairs of digits: 12345 splits into 1, 23 and 45, and the leading one
    // is dropped before the ten-thousand sign.
    const Case cases[] = {
        {ListStyleKind::Armenian, 1, "Ա"},
        {ListStyleKind::Armenian, 9999, "ՔՋՂԹ"},
        {ListStyleKind::Armenian, 10000, "10000"},
        {ListStyleKind::Armenian, 0, "0"},
        {ListStyleKind::LowerArmenian, 1994, "ռջղդ"},
        {ListStyleKind::Georgian, 19999, "ჵჰშჟთ"},
        {ListStyleKind::Georgian, 20000, "20000"},
        {ListStyleKind::Hebrew, 15, "טו"},
        {ListStyleKind::Hebrew, 16, "טז"},
        {ListStyleKind::Hebrew, 115, "קטו"},
        {ListStyleKind::Hebrew, 800, "תשק"},
        {ListStyleKind::Hebrew, 10999, "י׳תשרצט"},
        {ListStyleKind::Hebrew, 11000, "11000"},
        {ListStyleKind::JapaneseInformal, 1, "一"},
        {ListStyleKind::JapaneseInformal, 1111, "千百十一"},
        {ListStyleKind::JapaneseInformal, 2020, "二千二十"},
        {ListStyleKind::JapaneseInformal, 10000, "一〇〇〇〇"},
        {ListStyleKind::KoreanHanjaInformal, 12, "十二"},
        {ListStyleKind::JapaneseFormal, 1111, "壱阡壱百壱拾壱"},
        {ListStyleKind::KoreanHangulFormal, 3, "삼"},
        {ListStyleKind::KoreanHangulFormal, 110, "일백일십"},
        {ListStyleKind::KoreanHanjaFormal, 3021, "參仟貳拾壹"},
        {ListStyleKind::Hiragana, 1, "あ"},
        {ListStyleKind::Hiragana, 48, "ん"},
        {ListStyleKind::Hiragana, 49, "ああ"},
        {ListStyleKind::Katakana, 50, "アイ"},
        {ListStyleKind::HiraganaIroha, 47, "す"},
        {ListStyleKind::HiraganaIroha, 48, "いい"},
        {ListStyleKind::KatakanaIroha, 3, "ハ"},
        {ListStyleKind::Katakana, -3, "-3"},
        {ListStyleKind::EthiopicNumeric, 1, "፩"},
        {ListStyleKind::EthiopicNumeric, 2, "፪"},
        {ListStyleKind::EthiopicNumeric, 10, "፲"},
        {ListStyleKind::EthiopicNumeric, 11, "፲፩"},
        {ListStyleKind::EthiopicNumeric, 100, "፻"},
        {ListStyleKind::EthiopicNumeric, 101, "፻፩"},
        {ListStyleKind::EthiopicNumeric, 10000, "፼"},
        {ListStyleKind::EthiopicNumeric, 12345, "፼፳፫፻፵፭"},
        {ListStyleKind::EthiopicNumeric, 1000000, "፻፼"},
        {ListStyleKind::EthiopicNumeric, 0, "0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(int(c.kind)) + " " + std::to_string(c.value));
        EXPECT_EQ(format_counter_text(type(c.kind), c.value), c.text);
    }
}

TEST(FormatListMarkerText, SuffixesAndFallbacks) {
    struct Case {
        ListStyleKind kind;
        bool ordered;
        std::int32_t number;
        // An empty optional means no marker at all, unlike a marker with empty text.
        std::optional<std::string> text;
    };
    // The suffix follows the style that actually produced the digits. Korean 3 ends in a comma and
    // space, but 12000 is out of range, is written in CJK decimal and takes that style's suffix;
    // branch 13 likewise becomes "13. ". Auto picks decimal or a bullet from the ordered flag.
    const Case cases[] = {
        {ListStyleKind::Auto, true, 5, "5. "},
        {ListStyleKind::Auto, false, 5, "• "},
        {ListStyleKind::None, true, 5, std::nullopt},
        {ListStyleKind::Circle, false, 2, "◦ "},
        {ListStyleKind::DecimalLeadingZero, true, 1, "01. "},
        {ListStyleKind::UpperRoman, true, 4, "IV. "},
        {ListStyleKind::Hebrew, true, 800, "תשק. "},
        {ListStyleKind::CjkDecimal, true, 4, "四、"},
        {ListStyleKind::Hiragana, true, 2, "い、"},
        {ListStyleKind::EthiopicNumeric, true, 3, "፫/ "},
        {ListStyleKind::CjkEarthlyBranch, true, 12, "亥、"},
        {ListStyleKind::CjkEarthlyBranch, true, 13, "13. "},
        {ListStyleKind::JapaneseInformal, true, 10, "十、"},
        {ListStyleKind::JapaneseInformal, true, 12000, "一二〇〇〇、"},
        {ListStyleKind::KoreanHangulFormal, true, 3, "삼, "},
        {ListStyleKind::KoreanHangulFormal, true, 12000, "一二〇〇〇、"},
        {ListStyleKind::TradChineseFormal, true, 12, "壹拾貳、"},
        {ListStyleKind::CustomCounterStyleName, true, 3, "3. "},
        {ListStyleKind::AnonymousSymbols, true, 3, std::nullopt},
        {ListStyleKind::CustomString, true, 3, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(int(c.kind)) + " " + std::to_string(c.number));
        EXPECT_EQ(format_list_marker_text(type(c.kind), c.ordered, c.number), c.text);
    }
    // A custom string is the whole marker: neither the number nor a suffix is added.
    EXPECT_EQ(format_list_marker_text(ListStyleType{ListStyleKind::CustomString, "-> ", {}}, true, 3), "-> ");
    // Anonymous symbols bring their own affixes, so 3 cycles to "*" and is wrapped as "(*) ".
    style::AnonymousListStyleSymbols stars;
    stars.system = style::CounterSystem::Cyclic;
    stars.symbols = {"*"};
    stars.prefix = "(";
    stars.suffix = ") ";
    EXPECT_EQ(format_list_marker_text(ListStyleType{ListStyleKind::AnonymousSymbols, {}, stars}, true, 3), "(*) ");
}

}  // namespace
}  // namespace quirewell::story
