/*
 * Encoding and decoding of single code points are checked first, then the repair of malformed byte
 * strings. The encoder is run in a checked form, which substitutes U+FFFD, and an unchecked form,
 * which writes the bit pattern as it is. The decoder reports failure through a length of 0, and
 * the two lossy converters differ in how many replacements a cut-short sequence yields. The rows
 * cluster at the edges where the sequence length or the validity changes.
 */
#include "core/utf8.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace {

using namespace quirewell::core;

// Adapts a string view to the decoder's pointer-and-length form; the code point comes back through
// the reference and the number of bytes used as the result.
std::size_t decode(std::string_view bytes, std::uint32_t& cp) {
    return decode_utf8_scalar(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(), cp);
}

TEST(Utf8, EncodesEachLengthAndReplacesNonScalarValuesOnlyWhenChecked) {
    struct Case {
        std::uint32_t cp;
        std::string checked;
        std::string unchecked;
    };
    // The last three rows are where the two forms part: surrogates and values above 0x10FFFF.
    // Unchecked, 0xD800 splits into the bits 1101, 100000 and 000000, which gives ED A0 80.
    const Case cases[] = {
        {0x41, "A", "A"},
        {0x7F, "\x7F", "\x7F"},
        {0x80, "\xC2\x80", "\xC2\x80"},
        {0x7FF, "\xDF\xBF", "\xDF\xBF"},
        {0x800, "\xE0\xA0\x80", "\xE0\xA0\x80"},
        {0xFFFD, "\xEF\xBF\xBD", "\xEF\xBF\xBD"},
        {0x10000, "\xF0\x90\x80\x80", "\xF0\x90\x80\x80"},
        {0x10FFFF, "\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF"},
        {0xD800, "\xEF\xBF\xBD", "\xED\xA0\x80"},
        {0xDFFF, "\xEF\xBF\xBD", "\xED\xBF\xBF"},
        {0x110000, "\xEF\xBF\xBD", "\xF4\x90\x80\x80"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cp);
        // Both strings start with "x" so that an encoder that overwrote its target instead of
        // appending would fail.
        std::string checked = "x", unchecked = "x";
        append_utf8(checked, c.cp);
        append_utf8_unchecked(unchecked, c.cp);
        EXPECT_EQ(checked, "x" + c.checked);
        EXPECT_EQ(unchecked, "x" + c.unchecked);
    }
}

TEST(Utf8, StrictDecoderAcceptsOnlyWellFormedScalarSequences) {
    struct Case {
        std::string_view bytes;
        std::size_t length;
        std::uint32_t cp;
    };
    using namespace std::string_view_literals;
    // Only the first sequence counts: C3 A9 followed by "z" gives length 2, leaving the "z"
    // unread. Empty input gives 0 just as malformed input does, so a caller that must tell them
    // apart has to test the size itself.
    const Case cases[] = {
        {"A"sv, 1, 0x41},
        {"\xC3\xA9z"sv, 2, 0xE9},
        {"\xE2\x82\xAC"sv, 3, 0x20AC},
        {"\xF0\x9F\x98\x80"sv, 4, 0x1F600},
        {"\xF4\x8F\xBF\xBF"sv, 4, 0x10FFFF},
        {""sv, 0, 0},
        {"\x80"sv, 0, 0},              // lone continuation byte
        {"\xC0\x80"sv, 0, 0},          // overlong lead
        {"\xE0\x80\x80"sv, 0, 0},      // overlong three-byte form
        {"\xED\xA0\x80"sv, 0, 0},      // surrogate
        {"\xF4\x90\x80\x80"sv, 0, 0},  // above U+10FFFF
        {"\xF5\x80\x80\x80"sv, 0, 0},  // bad lead
        {"\xE2\x82"sv, 0, 0},          // truncated
        {"\xE2\x28\xA1"sv, 0, 0},      // bad continuation
    };
    for (const auto& c : cases) {
        // The bytes may not be valid UTF-8, so the trace prints them in escaped form.
        SCOPED_TRACE(testing::PrintToString(std::string(c.bytes)));
        std::uint32_t cp = 0;
        ASSERT_EQ(decode(c.bytes, cp), c.length);
        // After a failure nothing is expected of the output value, so callers should look at the
        // length before using it.
        if (c.length != 0) {
            EXPECT_EQ(cp, c.cp);
        }
    }
}

// The expected texts are what Python's bytes.decode("utf-8", "replace") gives for the same bytes.
TEST(Utf8, LossyMaximalSubpartsMatchesPythonReplace) {
    struct Case {
        std::string_view bytes, expected;
    };
    // A run of bytes that could still begin a valid sequence becomes one replacement, so E2 80
    // before "A" gives one. ED cannot be followed by A0, so in ED A0 80 the lead stands alone and
    // the two continuation bytes each get their own, three in all.
    const Case cases[] = {
        {"\x61\xe2\x80\x41", "\x61\xef\xbf\xbd\x41"},  // a cut-short sequence is one replacement
        {"\xe2\x80", "\xef\xbf\xbd"},
        {"\xed\xa0\x80\x78", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\x78"},  // a surrogate form: one per byte
        {"\xf0\x9f\x98", "\xef\xbf\xbd"},
        {"\xf4\x90\x80\x80", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},  // above U+10FFFF
        {"\xc0\xaf", "\xef\xbf\xbd\xef\xbf\xbd"},                                  // overlong
        {"\xe0\x80\xaf", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},
        {"\x6f\x6b\xc3\xa9", "\x6f\x6b\xc3\xa9"},
        {"\xff\xfe", "\xef\xbf\xbd\xef\xbf\xbd"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.bytes));
        EXPECT_EQ(utf8_lossy_maximal_subparts(c.bytes), c.expected);
    }
    // Here E2 and 80 are replaced separately, giving two replacements where the other converter
    // gives one, so the two functions are not interchangeable.
    EXPECT_EQ(utf8_lossy("\x61\xe2\x80\x41"), "\x61\xef\xbf\xbd\xef\xbf\xbd\x41");  // the byte-wise form differs
}

}  // namespace
