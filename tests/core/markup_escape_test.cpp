/*
 * Runs one text through the three apostrophe spellings and checks that the other four escapes stay
 * the same and that non-ASCII bytes pass through untouched.
 */
#include "core/markup_escape.h"

#include <gtest/gtest.h>

namespace {

using namespace quirewell::core;

TEST(EscapeMarkup, EachApostropheSpelling) {
    const std::string_view text = "a<b>&\"c\"'d'\xc3\xa9";
    EXPECT_EQ(escape_markup(text, Apostrophe::Decimal), "a&lt;b&gt;&amp;&quot;c&quot;&#39;d&#39;\xc3\xa9");
    EXPECT_EQ(escape_markup(text, Apostrophe::Hex), "a&lt;b&gt;&amp;&quot;c&quot;&#x27;d&#x27;\xc3\xa9");
    EXPECT_EQ(escape_markup(text, Apostrophe::Named), "a&lt;b&gt;&amp;&quot;c&quot;&apos;d&apos;\xc3\xa9");
    // The input is not inspected for existing entities, so callers must escape a text exactly
    // once.
    EXPECT_EQ(escape_markup("&amp;", Apostrophe::Named), "&amp;amp;");  // escaping twice escapes the escapes
    EXPECT_EQ(escape_markup("", Apostrophe::Named), "");
}

}  // namespace
