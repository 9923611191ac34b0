/*
 * Fixes the debug text of numbers, points, small records and strings, which other tests compare
 * letter by letter. Floats must print with the fewest digits that read back as the same value.
 */
#include "core/debug_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using namespace quirewell::core;

TEST(DebugText, Floats) {
    struct Case {
        float value;
        const char* text;
    };
    // Plain notation holds from 0.0001 up to below 1e16 and carries at least one decimal; outside
    // it an exponent is used, without an added ".0". The float nearest 123456789 is 123456792, but
    // 12345679 followed by a zero already identifies it.
    const Case cases[] = {
        {1.0f, "1.0"},
        {0.5f, "0.5"},
        {-2.0f, "-2.0"},
        {0.1f, "0.1"},
        {1.1f, "1.1"},
        {0.7f, "0.7"},
        {123456789.0f, "123456790.0"},
        {1e15f, "1000000000000000.0"},
        {1e16f, "1e16"},
        {3.4028235e38f, "3.4028235e38"},
        {1e-4f, "0.0001"},
        {1e-5f, "1e-5"},
        {1.5e-5f, "1.5e-5"},
        {-1.5e-5f, "-1.5e-5"},
        {0.0f, "0.0"},
        {-0.0f, "-0.0"},
        {std::numeric_limits<float>::infinity(), "inf"},
        {-std::numeric_limits<float>::infinity(), "-inf"},
        {std::numeric_limits<float>::quiet_NaN(), "NaN"},
        {std::numeric_limits<float>::denorm_min(), "1e-45"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(debug_text_f32(c.value), c.text);
    }
}

TEST(DebugText, PtTextAndRecords) {
    EXPECT_EQ(debug_text(Pt::from_int(12)), "Pt(I32F32(51539607552))");
    EXPECT_EQ(debug_text(pt_from_milli(-500)), "Pt(I32F32(-2147483648))");
    std::string out;
    append_debug(out, Size{Pt::from_int(1), Pt{}});
    EXPECT_EQ(out, "Size { width: Pt(I32F32(4294967296)), height: Pt(I32F32(0)) }");
    // append_debug adds to the string it is given, so the earlier text must go first.
    out.clear();
    append_debug(out, Color{1, 0.5f, 0});
    EXPECT_EQ(out, "Color { r: 1.0, g: 0.5, b: 0.0 }");
}

TEST(DebugText, StringEscapes) {
    std::string out;
    // The length is given because the text contains a zero byte, which would end it early. The
    // bytes c2 85 are one control character and become one escape, while the accented letter and
    // the single quote stay as they are.
    append_debug_str(out, std::string_view("a\"b\\c\n\t\r\0\x01\x7f\xc2\x85 \xc3\xa9'", 17));
    EXPECT_EQ(out, "\"a\\\"b\\\\c\\n\\t\\r\\0\\u{1}\\u{7f}\\u{85} \xc3\xa9'\"");
}

}  // namespace
