/*
 * Checks that the text hash is the SipHash of the text behind its byte length, written as four
 * little-endian bytes.
 */
#include "core/stable_hash.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace quirewell::core;

TEST(StableTextHash, FramesTheLength) {
    EXPECT_EQ(stable_text_hash(""), siphash13_zero_key(std::string_view("\0\0\0\0", 4)));
    // The explicit size of 7 counts four length bytes and three letters; without it the view would
    // end at the first NUL.
    EXPECT_EQ(stable_text_hash("abc"), siphash13_zero_key(std::string_view("\x03\0\0\0abc", 7)));
    EXPECT_NE(stable_text_hash("a"), stable_text_hash("b"));
    const std::string long_text(1000, 'x');
    // 1000 is 0x3E8, so the prefix is E8 03 00 00, which shows the byte order.
    EXPECT_EQ(stable_text_hash(long_text), siphash13_zero_key(std::string("\xe8\x03\0\0", 4) + long_text));
}

}  // namespace
