#include "svg_path/path_data.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "svg_path/svg_numbers.h"

namespace quirewell::svg_path {
namespace {

// A compact text of a path: "M 10 20;L 30 40;C ...;Z" with the floats printed to 4 decimals.
std::string text_of(const std::vector<SvgPathSeg>& segs) {
    std::string out;
    char buf[64];
    const auto add = [&](float v) {
        std::snprintf(buf, sizeof buf, " %.4g", double(v));
        out += buf;
    };
    for (const SvgPathSeg& s : segs) {
        if (!out.empty()) out += ';';
        if (const auto* m = std::get_if<MoveTo>(&s)) {
            out += 'M', add(m->x), add(m->y);
        } else if (const auto* l = std::get_if<LineTo>(&s)) {
            out += 'L', add(l->x), add(l->y);
        } else if (const auto* c = std::get_if<CurveTo>(&s)) {
            out += 'C';
            for (float v : {c->x1, c->y1, c->x2, c->y2, c->x, c->y}) add(v);
        } else {
            out += 'Z';
        }
    }
    return out;
}

TEST(SvgPathData, EdgeCases) {
    struct Case {
        std::string_view data;
        std::string_view expected;
    };
    const Case cases[] = {
        {"M10 20 30 40", "M 10 20;L 30 40"},
        {"m10 20 5 5", "M 10 20;L 15 25"},
        {"M0 0 L10 0 Z l5 5", "M 0 0;L 10 0;Z;L 5 5"},  // after Z the pen is back at the subpath start
        {"M0 0 H10 V10 h-5 v-5", "M 0 0;L 10 0;L 10 10;L 5 10;L 5 5"},
        {"M0,0L10-10", "M 0 0;L 10 -10"},
        {"M.5.5", "M 0.5 0.5"},
        {"M0 0 L10 10 20", "M 0 0;L 10 10"},  // the dangling 20 is dropped
        {"M0 0 Q10 0 10 10", "M 0 0;C 6.667 0 10 3.333 10 10"},
        {"M0 0 C0 10 10 10 10 0 S20 -10 20 0", "M 0 0;C 0 10 10 10 10 0;C 10 -10 20 -10 20 0"},
        {"M0 0 L10 0 S20 10 20 0", "M 0 0;L 10 0;C 10 0 20 10 20 0"},  // after a line, S starts at the pen
        {"M0 0 A0 10 0 0 1 20 0", "M 0 0;L 20 0"},
        {"M5 5 A10 10 0 0 1 5 5", "M 5 5;L 5 5"},  // equal end points give a line
        {"", ""},
        {"M10", ""},
        // Data may begin without a move: it starts from (0, 0).
        {"L1 1", "L 1 1"},
        {"l2 3 h1", "L 2 3;L 3 3"},
        // Unknown letters are stepped over, with their arguments.
        {"M0 0 X 5 5 L1 1", "M 0 0;L 1 1"},
        // Form feed is no separator: the number after it cannot be read, and the stray character is skipped.
        {"M0 0 L1\f1", "M 0 0"},
        // Stray characters and numbers after Z are stepped over.
        {"M0 0 L1 1 # L2 2", "M 0 0;L 1 1;L 2 2"},
        {"M0 0 Z 5 5 L1 1", "M 0 0;Z;L 1 1"},
        // Exponents, signs, and the number grammar's ends.
        {"M1e1 -2E-1", "M 10 -0.2"},
        {"M10-5", "M 10 -5"},
        {"M0.5.5", "M 0.5 0.5"},
        // "1e" is consumed and does not read: the M group is dropped; the lone 5 then starts a group that L ends.
        {"M1e 5 L1 1", "L 1 1"},
        // T reflects Q; T after T reflects the previous reflection.
        {"M0 0 Q5 5 10 0 T20 0", "M 0 0;C 3.333 3.333 6.667 3.333 10 0;C 13.33 -3.333 16.67 -3.333 20 0"},
        // T without a preceding quadratic uses the pen as its control point: a straight cubic.
        {"M0 0 T10 0", "M 0 0;C 0 0 3.333 0 10 0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.data));
        EXPECT_EQ(text_of(parse_svg_path_data(c.data)), c.expected);
    }
}

// S after Q, T or an arc reflects the second control point of the cubic that command emitted.
TEST(SvgPathData, SmoothCurvesReflectTheLastCubic) {
    for (std::string_view lead : {"M0 0 Q10 0 10 10", "M0 0 T10 10", "M0 0 A5 5 0 0 1 10 10"}) {
        SCOPED_TRACE(std::string(lead));
        const auto base = parse_svg_path_data(lead);
        const auto& last = std::get<CurveTo>(base.back());
        const auto segs = parse_svg_path_data(std::string(lead) + " S20 20 20 10");
        const auto& s = std::get<CurveTo>(segs.back());
        EXPECT_FLOAT_EQ(s.x1, 2.0f * 10.0f - last.x2);
        EXPECT_FLOAT_EQ(s.y1, 2.0f * 10.0f - last.y2);
    }
}

TEST(SvgPathData, ArcFlags) {
    // Flags are single characters: "1010" holds the flags 1 and 0, then 10.
    const auto compact = parse_svg_path_data("M0 0 a10 10 0 1010 10");
    const auto spaced = parse_svg_path_data("M0 0 a10 10 0 1 0 10 10");
    EXPECT_EQ(text_of(compact), text_of(spaced));
    // Any other flag text is a number: above 0.5 in magnitude is true. A flag text that starts with "0" or "1" is
    // that one character ("0.7" is the flag 0 followed by .7).
    const auto same = [](std::string_view a, std::string_view b) {
        EXPECT_EQ(text_of(parse_svg_path_data(a)), text_of(parse_svg_path_data(b))) << a;
    };
    same("M0 0 A10 10 0 .7 -3 20 0", "M0 0 A10 10 0 1 1 20 0");
    same("M0 0 A10 10 0 .2 -.4 20 0", "M0 0 A10 10 0 0 0 20 0");
    same("M0 0 A10 10 0 0.7 20 0", "M0 0 A10 10 0 0 1 20 0");
}

TEST(SvgPathData, ArcSegmentCounts) {
    struct Case {
        std::string_view data;
        std::size_t curves;
    };
    const Case cases[] = {
        {"M0 0 A10 10 0 0 1 20 0", 2},        // a half turn
        {"M10 0 A10 10 0 1 1 0 -10", 3},      // three quarters
        {"M10 0 A10 10 0 0 1 0 10", 1},       // a quarter
        {"M0 0 A1 1 0 0 1 10 0", 2},          // radii too small: scaled up to a half circle of radius 5
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.data));
        const auto segs = parse_svg_path_data(c.data);
        ASSERT_EQ(segs.size(), c.curves + 1);
    }
    const auto half = parse_svg_path_data("M0 0 A1 1 0 0 1 10 0");
    const auto& mid = std::get<CurveTo>(half[1]);
    EXPECT_NEAR(mid.x, 5.0f, 1e-4);
    EXPECT_NEAR(std::fabs(mid.y), 5.0f, 1e-4);
    // The sweep flag picks the side: sweep 1 meets (10, -10), sweep 0 (10, 10).
    EXPECT_NEAR(std::get<CurveTo>(parse_svg_path_data("M0 0 A10 10 0 0 1 20 0")[1]).y, -10.0f, 1e-4);
    EXPECT_NEAR(std::get<CurveTo>(parse_svg_path_data("M0 0 A10 10 0 0 0 20 0")[1]).y, 10.0f, 1e-4);
}

TEST(SvgPathData, ScanPathNumber) {
    struct Case {
        std::string_view text;
        std::optional<float> value;
        std::size_t cursor_after;
    };
    const Case cases[] = {
        {"  12.5,", 12.5f, 6}, {"-.5x", -0.5f, 3}, {"1e", std::nullopt, 2}, {"2e-", std::nullopt, 3},
        {"+", std::nullopt, 0}, {" .", std::nullopt, 1}, {"", std::nullopt, 0}, {" \t", std::nullopt, 2},
        {"7E+2", 700.0f, 4},    {"1e99", INFINITY, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text));
        std::size_t cursor = 0;
        const auto v = scan_path_number(c.text, cursor);
        EXPECT_EQ(v, c.value);
        EXPECT_EQ(cursor, c.cursor_after);
    }
}

TEST(SvgPathData, TransformSegments) {
    const std::vector<SvgPathSeg> segs{MoveTo{1, 1}, LineTo{2, 0}, CurveTo{0, 0, 1, 0, 1, 1}, Close{}};
    const auto out = transform_path_segments(segs, core::Matrix{2, 0, 0, 2, 1, 1});
    EXPECT_EQ(text_of(out), "M 3 3;L 5 1;C 1 1 3 1 3 3;Z");
    std::vector<SvgPathSeg> dest{MoveTo{0, 0}};
    append_path_segments(dest, std::vector<SvgPathSeg>(out));
    EXPECT_EQ(dest.size(), 5u);
}

// Ten megabytes of path data read in one pass, whatever it holds.
TEST(SvgPathData, HugeDataIsLinear) {
    std::string data = "M0 0";
    data.reserve(10'500'000);
    while (data.size() < 10'000'000) data += " L1.5 2.25 q1 1 2 2 a3 3 0 0 1 4 4 #";
    const auto segs = parse_svg_path_data(data);
    EXPECT_GT(segs.size(), 700'000u);
}

}  // namespace
}  // namespace quirewell::svg_path
