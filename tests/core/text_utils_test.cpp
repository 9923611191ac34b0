/*
 * The text helpers of the core library are run over literal tables here, and the results are
 * compared with hand-written values. Hashing is checked against a framed call to the underlying
 * hash, placeholder scanning against byte offsets and names, trimming and float parsing against
 * both good and malformed input. The tables that share a loop trace the current input, so a
 * failing row can be told from its neighbours. No state passes from one test to another.
 */
#include "core/text_utils.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>

namespace {

using namespace quirewell::core;

// Keeps the names and drops the offsets, copying each name into an owned string so that the result
// does not depend on the scanned text staying alive.
std::vector<std::string> names(std::string_view text) {
    std::vector<std::string> out;
    for (const auto& p : find_slot_placeholders(text)) out.emplace_back(p.name);
    return out;
}

TEST(StableTextHash, FramesTheLength) {
    EXPECT_EQ(stable_text_hash(""), siphash13_zero_key(std::string_view("\0\0\0\0", 4)));
    // The explicit length 7 is needed because the frame holds zero bytes: a view built from the
    // pointer alone would end after the first byte.
    EXPECT_EQ(stable_text_hash("abc"), siphash13_zero_key(std::string_view("\x03\0\0\0abc", 7)));
    EXPECT_NE(stable_text_hash("a"), stable_text_hash("b"));
    const std::string long_text(1000, 'x');
    // The length goes in front as four bytes, lowest first: 1000 is 0x3e8, hence e8 03 00 00.
    EXPECT_EQ(stable_text_hash(long_text), siphash13_zero_key(std::string("\xe8\x03\0\0", 4) + long_text));
}

TEST(SlotPlaceholders, Scanning) {
    const auto dear = find_slot_placeholders("Dear {{ customer_name }},");
    ASSERT_EQ(dear.size(), 1u);
    // Offsets are in bytes and the end is exclusive: the opening braces follow the 5 bytes of
    // "Dear ", and the 19-byte placeholder, inner spaces included, ends at 24.
    EXPECT_EQ(dear[0], (SlotPlaceholder{5, 24, "customer_name"}));
    const auto two = find_slot_placeholders("{{a}}{{b}}");
    ASSERT_EQ(two.size(), 2u);
    EXPECT_EQ(two[0], (SlotPlaceholder{0, 5, "a"}));
    EXPECT_EQ(two[1], (SlotPlaceholder{5, 10, "b"}));
    // The first closing pair ends the placeholder at 5, and the third brace stays ordinary text.
    const auto trailing = find_slot_placeholders("{{a}}}");
    ASSERT_EQ(trailing.size(), 1u);
    EXPECT_EQ(trailing[0].end, 5u);

    struct Case {
        std::string text;
        std::vector<std::string> names;
    };
    // A name may have 64 bytes but not 65, and a rejected opener also uses up what follows: the
    // "good" inside the unclosed "bad name" row is not found.
    const Case cases[] = {
        {"{{}}", {}},
        {"{{   }}", {}},
        {"{{" + std::string(64, 'n') + "}}", {std::string(64, 'n')}},
        {"{{" + std::string(65, 'n') + "}}", {}},
        {"{{first name}}", {}},
        {"{{caf\xc3\xa9}}", {}},
        {"{{order.id}} {{line-1}} {{_x}}", {"order.id", "line-1", "_x"}},
        {"{{{a}}", {}},
        {"{{bad name {{good}}", {}},
        {"{{ never closed", {}},
        {"\xe3\x80\x80{{\xe3\x80\x80name\xe3\x80\x80}}", {"name"}},
        {"{{\tx\n}}", {"x"}},
        {"{{\xc2\xa0y\xc2\x85}}", {"y"}},
        {"no slots at all", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(names(c.text), c.names);
    }
}

TEST(UnicodeWhiteSpace, TrimLeavesMalformedBytes) {
    EXPECT_EQ(trim_unicode_white_space(" \t a b \r\n"), "a b");
    EXPECT_EQ(trim_unicode_white_space("\xe2\x80\x83x\xe2\x80\xaf"), "x");  // U+2003 and U+202F
    EXPECT_EQ(trim_unicode_white_space("\xa0x"), "\xa0x");                  // a lone continuation byte stays
    EXPECT_EQ(trim_unicode_white_space("x\xe2\x80"), "x\xe2\x80");          // a truncated sequence stays
    EXPECT_EQ(trim_unicode_white_space("\xe2\x80\x8b"), "\xe2\x80\x8b");    // U+200B is not white space
    EXPECT_EQ(trim_unicode_white_space("   "), "");
}

TEST(ParseFiniteF32, ReadsWholeDecimalNumbers) {
    struct Case {
        std::optional<std::string_view> text;
        std::optional<float> expected;
    };
    const float tiny = std::numeric_limits<float>::denorm_min();
    // The U+00A0 row is written as two adjacent literals because a hex escape takes in every hex
    // digit after it, so the 3 would otherwise become part of the escape.
    const Case cases[] = {
        {std::nullopt, 7.5f},        // absent text takes the default
        {"1.5", 1.5f},
        {"  -2.25\t\n", -2.25f},   // white space trimmed
        {"\xc2\xa0" "3", 3.0f},      // U+00A0 too
        {"+4", 4.0f},
        {".5", 0.5f},
        {"5.", 5.0f},
        {"1e3", 1000.0f},
        {"2.5E-1", 0.25f},
        {"0.1", 0.1f},              // rounded to the nearest f32
        {"3.4028235e38", std::numeric_limits<float>::max()},
        {"1e-50", 0.0f},            // too small rounds to zero
        {"1.4e-45", tiny},          // the smallest subnormal
        {"", std::nullopt},
        {"   ", std::nullopt},
        {"abc", std::nullopt},
        {"1.5px", std::nullopt},
        {"1 2", std::nullopt},
        {"1e", std::nullopt},
        {"+-1", std::nullopt},
        {"--1", std::nullopt},
        {"0x10", std::nullopt},
        {"inf", std::nullopt},
        {"-infinity", std::nullopt},
        {"NaN", std::nullopt},
        {"1e39", std::nullopt},     // beyond the f32 range
        {"-1e400", std::nullopt},
        {"100000000000000000000000000000000000000000", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text ? std::string(*c.text) : std::string("(absent)"));
        const std::optional<float> got = parse_finite_f32(c.text, 7.5f);
        // Presence is asserted first, so a mismatch ends the test before either optional is
        // dereferenced.
        ASSERT_EQ(got.has_value(), c.expected.has_value());
        if (got) {
            EXPECT_EQ(*got, *c.expected);
        }
    }
    // Negative zero compares equal to zero, so only the sign bit can show that the minus survives
    // underflow.
    EXPECT_TRUE(std::signbit(*parse_finite_f32("-1e-60", 0.0f)));
}

}  // namespace
