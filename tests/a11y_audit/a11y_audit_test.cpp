/*
 * Pins down the exact results of the accessibility audit's text helpers: phrase search, word
 * splitting, number formatting and the quoting of ids.
 */
#include "a11y_audit/a11y_audit.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace qa = quirewell::a11y_audit;

TEST(A11yAudit, PhraseSearchAdvancesItsCursor) {
    const std::vector<std::string_view> phrases = {"see below", "", "red button", "see above", "long phrase text"};
    auto cursor = phrases.cbegin();
    const std::string text = "press the red button, see above";
    EXPECT_EQ(qa::find_first_phrase_in_text(cursor, phrases.cend(), text), "");  // the empty phrase, after a miss
    // The cursor rests one past the phrase returned, here index 1, so the next call begins at "red
    // button" and does not repeat a match.
    EXPECT_EQ(cursor, phrases.cbegin() + 2);
    EXPECT_EQ(qa::find_first_phrase_in_text(cursor, phrases.cend(), text), "red button");
    EXPECT_EQ(qa::find_first_phrase_in_text(cursor, phrases.cend(), text), "see above");
    EXPECT_EQ(qa::find_first_phrase_in_text(cursor, phrases.cend(), text), std::nullopt);
    EXPECT_EQ(cursor, phrases.cend());
    EXPECT_EQ(qa::find_first_phrase_in_text(cursor, phrases.cend(), text), std::nullopt);
    // A phrase as long as the text matches only when equal; a longer one never.
    const std::vector<std::string_view> exact = {"abc", "abcd"};
    auto c2 = exact.cbegin();
    EXPECT_EQ(qa::find_first_phrase_in_text(c2, exact.cend(), "abc"), "abc");
    EXPECT_EQ(qa::find_first_phrase_in_text(c2, exact.cend(), "abc"), std::nullopt);
}

TEST(A11yAudit, LowercaseWords) {
    using Words = std::set<std::string>;
    // The set folds both spellings of alpha into one entry, and a digit stays part of its word.
    EXPECT_EQ(qa::split_lowercase_words("Alpha, BETA alpha! x2"), (Words{"alpha", "beta", "x2"}));
    EXPECT_EQ(qa::split_lowercase_words("caf\xC3\xA9noir"), (Words{"caf", "noir"}));  // an accented letter splits
    EXPECT_EQ(qa::split_lowercase_words("\xE2\x84\xAAilo"), (Words{"kilo"}));          // the Kelvin sign is a k
    EXPECT_EQ(qa::split_lowercase_words("\xC4\xB0stanbul"), (Words{"i", "stanbul"}));  // dotted I: i + a dot
    EXPECT_TRUE(qa::split_lowercase_words("...!").empty());
}

TEST(A11yAudit, NumberForms) {
    EXPECT_EQ(qa::shortest_decimal(0.8), "0.8");
    // 6/7 is 0.857142..., cut to three places; zero and one keep their trailing zeros.
    EXPECT_EQ(qa::three_decimals(6.0 / 7.0), "0.857");
    EXPECT_EQ(qa::three_decimals(0.0), "0.000");
    EXPECT_EQ(qa::three_decimals(1.0), "1.000");
}

TEST(A11yAudit, QuotedIds) {
    EXPECT_EQ(qa::quoted_id("main"), "\"main\"");
    // The count 8 covers a, the quote, b, the backslash, c, tab, line feed and carriage return;
    // the NUL is added as a string of its own.
    EXPECT_EQ(qa::quoted_id(std::string("a\"b\\c\t\n\r", 8) + std::string(1, '\0')), "\"a\\\"b\\\\c\\t\\n\\r\\0\"");
    EXPECT_EQ(qa::quoted_id("\x7F\xC2\xA0\xE2\x80\x8B"), "\"\\u{7f}\\u{a0}\\u{200b}\"");
    // The combining accent U+0301 is escaped, while the precomposed letter, the space and the
    // apostrophe stay as they are.
    EXPECT_EQ(qa::quoted_id("e\xCC\x81 \xC3\xA9 '"), "\"e\\u{301} \xC3\xA9 '\"");
}
