#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "story/counters.h"
#include "style/computed_style.h"

namespace quirewell::story {
namespace {

using style::ListStyleKind;
using style::ListStyleType;

ListStyleType type(ListStyleKind kind) { return ListStyleType{kind, {}, {}}; }

TEST(CssCounters, NestedResetsPopInReverseOrder) {
    CssCounters c;
    EXPECT_EQ(c.value("x"), 0);
    EXPECT_EQ(c.stack("x"), std::vector<std::int32_t>{0});
    c.reset("x", 5);
    c.reset("x", 1);
    EXPECT_EQ(c.stack("x"), (std::vector<std::int32_t>{5, 1}));
    c.remove({"x"});
    EXPECT_EQ(c.value("x"), 5);
    c.remove({"x", "missing"});
    EXPECT_TRUE(c.empty());
    c.remove({"x"});  // nothing left: no effect
    EXPECT_TRUE(c.empty());
}

TEST(CssCounters, IncrementWrapsAndSetCreates) {
    CssCounters c;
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
        {ListStyleKind::LowerRoman, 4000, "mmmcmxcix"},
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
        SCOPED_TRACE(std::to_string(int(c.kind)) + " " + std::to_string(c.value));
        EXPECT_EQ(format_counter_text(type(c.kind), c.value), c.text);
    }
    ListStyleType custom{ListStyleKind::CustomString, "*", {}};
    EXPECT_EQ(format_counter_text(custom, 4), "*");
    ListStyleType unresolved{ListStyleKind::CustomCounterStyleName, "nosuch", {}};
    EXPECT_EQ(format_counter_text(unresolved, -4), "-4");
}

TEST(FormatCustomCounterStyle, EachSystem) {
    using style::CounterSystem;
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
    fixed.fixed_start = 3;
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
    // A symbolic count near 2^31 stays bounded.
    EXPECT_LE(format_custom_counter_style(def(CounterSystem::Symbolic, {"*"}), INT32_MAX, false).size(), 1000u);
}

}  // namespace
}  // namespace quirewell::story
