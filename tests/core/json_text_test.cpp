/*
 * Checks JSON string escaping, both as a function returning a new string and as one appending to
 * an existing string.
 */
#include "core/json_text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using quirewell::core::append_json_escaped;
using quirewell::core::json_escape;

TEST(JsonText, EscapesQuotesBackslashesAndEveryControlCharacter) {
    EXPECT_EQ(json_escape(""), "");
    EXPECT_EQ(json_escape("plain \xC3\xA9 text/"), "plain \xC3\xA9 text/");
    EXPECT_EQ(json_escape("a\"b"), "a\\\"b");
    EXPECT_EQ(json_escape("a\"b\\c"), "a\\\"b\\\\c");
    EXPECT_EQ(json_escape("\n\r\t"), "\\n\\r\\t");
    // Newline, carriage return and tab get short escapes, while backspace and form feed take the
    // six-character form with lower-case hex digits.
    EXPECT_EQ(json_escape("\b\f"), "\\u0008\\u000c");
    // The explicit length keeps the leading NUL in the input. 0x7F passes through unescaped.
    EXPECT_EQ(json_escape(std::string("\x00\x01\x1f\x7f", 4)), "\\u0000\\u0001\\u001f\x7f");
    std::string out = "{";
    append_json_escaped(out, "k\"");
    EXPECT_EQ(out, "{k\\\"");
}

}  // namespace
