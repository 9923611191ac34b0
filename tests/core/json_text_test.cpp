#include "core/json_text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using quirewell::core::json_escape_short;

TEST(JsonText, EscapesQuotesBackslashesAndEveryControlCharacter) {
    EXPECT_EQ(json_escape_short(""), "");
    EXPECT_EQ(json_escape_short("plain \xC3\xA9 text/"), "plain \xC3\xA9 text/");
    EXPECT_EQ(json_escape_short("a\"b\\c"), "a\\\"b\\\\c");
    EXPECT_EQ(json_escape_short("\n\r\t\b\f"), "\\n\\r\\t\\b\\f");
    EXPECT_EQ(json_escape_short(std::string("\x00\x01\x1f\x7f", 4)), "\\u0000\\u0001\\u001f\x7f");
}

}  // namespace
